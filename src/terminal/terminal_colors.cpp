#include "terminal_colors.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
int square(int x) { return x * x; }

int distance(TCOD_ColorRGB a, TCOD_ColorRGB b) { return square(a.r - b.r) + square(a.g - b.g) + square(a.b - b.b); }

// The six levels of each channel of xterm's colour cube.
constexpr std::array<int, 6> cube_levels{0, 95, 135, 175, 215, 255};

int nearest_cube_index(int channel) {
  int best = 0;
  for (int i = 1; i < 6; ++i)
    if (std::abs(cube_levels[i] - channel) < std::abs(cube_levels[best] - channel)) best = i;
  return best;
}

TCOD_ColorRGB rgb(int r, int g, int b) {
  return {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
}

// xterm's default values of the sixteen ANSI colours.
constexpr std::array<std::array<int, 3>, 16> ansi_colors{{
    {0, 0, 0},
    {205, 0, 0},
    {0, 205, 0},
    {205, 205, 0},
    {0, 0, 238},
    {205, 0, 205},
    {0, 205, 205},
    {229, 229, 229},
    {127, 127, 127},
    {255, 0, 0},
    {0, 255, 0},
    {255, 255, 0},
    {92, 92, 255},
    {255, 0, 255},
    {0, 255, 255},
    {255, 255, 255},
}};
}  // namespace

ColorDepth color_depth(bool has_colors, int colors) {
  if (!has_colors || colors < 8) return ColorDepth::none;
  if (colors >= 0x1000000) return ColorDepth::direct;
  if (colors >= 256) return ColorDepth::palette256;
  if (colors >= 16) return ColorDepth::basic16;
  return ColorDepth::basic8;
}

int nearest_of_256(TCOD_ColorRGB color) {
  const int r = nearest_cube_index(color.r);
  const int g = nearest_cube_index(color.g);
  const int b = nearest_cube_index(color.b);
  const int cube = 16 + 36 * r + 6 * g + b;
  const int cube_distance = distance(color, rgb(cube_levels[r], cube_levels[g], cube_levels[b]));
  // The grey ramp: 24 greys from 8 to 238 in steps of 10.
  const int average = (color.r + color.g + color.b) / 3;
  const int step = std::clamp((average - 8 + 5) / 10, 0, 23);
  const int grey = 8 + 10 * step;
  const int grey_distance = distance(color, rgb(grey, grey, grey));
  return grey_distance < cube_distance ? 232 + step : cube;
}

int nearest_basic(TCOD_ColorRGB color, int count) {
  int best = 0;
  for (int i = 1; i < count && i < 16; ++i) {
    if (distance(color, rgb(ansi_colors[i][0], ansi_colors[i][1], ansi_colors[i][2])) <
        distance(color, rgb(ansi_colors[best][0], ansi_colors[best][1], ansi_colors[best][2])))
      best = i;
  }
  return best;
}

namespace {
// The nearest colour is looked up once per colour and depth: a frame holds few colours, each in
// many cells. A slot keeps the last colour that fell in it.
int nearest_remembered(TCOD_ColorRGB color, ColorDepth depth) {
  struct Slot {
    std::uint32_t key = 0;  // the colour and depth, with a bit that marks the slot as used
    int number = 0;
  };
  constexpr std::size_t slots = 4096;
  thread_local std::array<Slot, slots> remembered{};
  const std::uint32_t key = (1u << 31) | static_cast<std::uint32_t>(depth) << 24 |
                            static_cast<std::uint32_t>(color.r) << 16 | static_cast<std::uint32_t>(color.g) << 8 |
                            color.b;
  Slot& slot = remembered[((key * 0x9e3779b1u) >> 20) % slots];
  if (slot.key == key) return slot.number;
  const int number = depth == ColorDepth::palette256 ? nearest_of_256(color)
                                                     : nearest_basic(color, depth == ColorDepth::basic16 ? 16 : 8);
  slot = {key, number};
  return number;
}
}  // namespace

int terminal_color(TCOD_ColorRGB color, ColorDepth depth) {
  switch (depth) {
    case ColorDepth::direct: return (color.r << 16) | (color.g << 8) | color.b;
    case ColorDepth::direct_low_indexed: {
      // Those blues are lifted by one step of green, the nearest colour sent as itself.
      const int green = (color.r == 0 && color.g == 0) ? 1 : color.g;
      return (color.r << 16) | (green << 8) | color.b;
    }
    case ColorDepth::palette256:
    case ColorDepth::basic16:
    case ColorDepth::basic8: return nearest_remembered(color, depth);
    case ColorDepth::none: break;
  }
  return 0;
}

bool colorterm_says_direct(const char* colorterm) {
  return colorterm && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0);
}

std::string direct_color_companion(std::string_view term) {
  for (const std::string_view suffix : {"-256color", "-88color", "-16color", "-color"}) {
    if (term.size() > suffix.size() && term.ends_with(suffix)) {
      term.remove_suffix(suffix.size());
      break;
    }
  }
  return std::string{term} + "-direct";
}

namespace {
// Where the conditional that `at` begins ("%?") has its last top-level "%e" (the branch taken
// when every test fails: "%? a %t A %e b %t B %e C %;" is an if, else-if chain) and its "%;".
struct Branches {
  std::size_t otherwise = std::string_view::npos;
  std::size_t end = std::string_view::npos;
};

Branches branches_of(std::string_view capability, std::size_t at) {
  Branches found;
  int depth = 0;
  for (std::size_t i = at + 2; i + 1 < capability.size(); ++i) {
    if (capability[i] != '%') continue;
    const char operation = capability[++i];
    if (operation == '?') {
      ++depth;
    } else if (operation == 'e' && depth == 0) {
      found.otherwise = i - 1;
    } else if (operation == ';') {
      if (depth == 0) {
        found.end = i - 1;
        return found;
      }
      --depth;
    }
  }
  return {};
}
}  // namespace

std::string direct_colors_only(std::string_view set_color) {
  // "%?%p1%{8}%<%t<indexed>%e<direct>%;": a number below 8 is sent as an indexed colour.
  // Each pass takes one such test away, and the text gets shorter.
  constexpr std::string_view test_start = "%?%p1%{";
  constexpr std::string_view test_end = "}%<%t";
  const std::size_t at = set_color.find(test_start);
  if (at == std::string_view::npos) return std::string{set_color};
  std::size_t digits = at + test_start.size();
  while (digits < set_color.size() && set_color[digits] >= '0' && set_color[digits] <= '9') ++digits;
  if (digits == at + test_start.size() || set_color.substr(digits, test_end.size()) != test_end)
    return std::string{set_color};
  const Branches branches = branches_of(set_color, at);
  if (branches.otherwise == std::string_view::npos || branches.end == std::string_view::npos)
    return std::string{set_color};
  std::string direct{set_color.substr(0, at)};
  direct += set_color.substr(branches.otherwise + 2, branches.end - branches.otherwise - 2);
  direct += set_color.substr(branches.end + 2);
  // The last branch may test again (below 256: xterm's palette).
  return direct_colors_only(direct);
}
