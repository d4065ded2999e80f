// The console's colours in a terminal: exact where it takes direct colours, else the nearest
// it has.
#include <gtest/gtest.h>

#include <array>
#include <string>

// terminfo's evaluator of capabilities, with ncurses' function-like macros off.
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

#include "color.hpp"
#include "terminal_colors.hpp"

namespace {
int square(int x) { return x * x; }

// xterm's colour number `n` (16 to 255) as RGB.
std::array<int, 3> xterm_color(int n) {
  if (n >= 232) {
    const int grey = 8 + 10 * (n - 232);
    return {grey, grey, grey};
  }
  constexpr std::array<int, 6> levels{0, 95, 135, 175, 215, 255};
  const int i = n - 16;
  return {levels[i / 36], levels[(i / 6) % 6], levels[i % 6]};
}

int distance_to(TCOD_ColorRGB c, int n) {
  const auto [r, g, b] = xterm_color(n);
  return square(c.r - r) + square(c.g - g) + square(c.b - b);
}

TEST(TerminalColors, TheNearestOf256IsNoFurtherThanAnyOtherStandardColour) {
  for (int r = 0; r < 256; r += 15) {
    for (int g = 0; g < 256; g += 15) {
      for (int b = 0; b < 256; b += 15) {
        const TCOD_ColorRGB c{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
        const int chosen = nearest_of_256(c);
        ASSERT_GE(chosen, 16);
        ASSERT_LE(chosen, 255);
        int best = 16;
        for (int n = 17; n < 256; ++n)
          if (distance_to(c, n) < distance_to(c, best)) best = n;
        ASSERT_EQ(distance_to(c, chosen), distance_to(c, best)) << r << "," << g << "," << b;
      }
    }
  }
}

TEST(TerminalColors, PaletteColoursIn256) {
  struct Case {
    TCOD_ColorRGB color;
    int number;
  };
  for (const Case c : {Case{color::black, 16},
                       {color::white, 231},
                       {color::red, 196},
                       {color::impossible, 244},
                       {color::menu_title, 227},
                       {{0, 0, 100}, 17}}) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(nearest_of_256(c.color), c.number);
  }
}

TEST(TerminalColors, DirectColoursAreExact) {
  EXPECT_EQ(terminal_color({255, 255, 255}, ColorDepth::direct), 0xffffff);
  EXPECT_EQ(terminal_color({200, 180, 50}, ColorDepth::direct), 0xc8b432);
  EXPECT_EQ(terminal_color({1, 0, 0}, ColorDepth::direct), 0x010000);
  EXPECT_EQ(terminal_color({0, 0, 0}, ColorDepth::direct), 0);
  EXPECT_EQ(terminal_color({0, 0, 100}, ColorDepth::direct), 100);
  // An entry the game could not rewrite sends numbers below 256 as indexed colours: red and
  // green 0 are lifted one step of green, every other colour goes as it is.
  EXPECT_EQ(terminal_color({0, 0, 0}, ColorDepth::direct_low_indexed), 0x000100);
  EXPECT_EQ(terminal_color({0, 0, 100}, ColorDepth::direct_low_indexed), 0x000164);
  EXPECT_EQ(terminal_color({200, 180, 50}, ColorDepth::direct_low_indexed), 0xc8b432);
}

// terminfo's direct-colour capabilities send their lowest numbers as indexed colours; without
// that branch, ncurses' own evaluator sends black and the darkest blues as 24-bit colours.
TEST(TerminalColors, EveryNumberGoesOutAsTheColourItIs) {
  struct Case {
    const char* entry;
    const char* capability;
    int color;
    const char* sent;
  };
  const Case cases[] = {
      {"xterm-direct", "\033[%?%p1%{8}%<%t3%p1%d%e38:2::%p1%{65536}%/%d:%p1%{256}%/%{255}%&%d:%p1%{255}%&%d%;m", 0,
       "\033[38:2::0:0:0m"},
      {"vte-direct", "\033[%?%p1%{8}%<%t3%p1%d%e38;2;%p1%{65536}%/%d;%p1%{256}%/%{255}%&%d;%p1%{255}%&%d%;m", 5,
       "\033[38;2;0;0;5m"},
      {"xterm-direct256",
       "\033[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e%?%p1%{256}%<%t38;5;%p1%d%e38:2::%p1%{65536}%/"
       "%d:%p1%{256}%/"
       "%{255}%&%d:%p1%{255}%&%d%;%;m",
       200, "\033[38:2::0:0:200m"},
      // Already direct throughout, or nothing terminfo would write: kept as it is.
      {"direct only", "\033[38;2;%p1%{65536}%/%d;%p1%{256}%/%{255}%&%d;%p1%{255}%&%dm", 0x102030,
       "\033[38;2;16;32;48m"},
      {"unterminated", "\033[%?%p1%{8}%<%t3%p1%d%e38;2;%p1%dm", 3, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const std::string direct = direct_colors_only(c.capability);
    if (!c.sent) {
      EXPECT_EQ(direct, c.capability);
      continue;
    }
    EXPECT_EQ(std::string{tiparm(direct.c_str(), c.color)}, c.sent);
    // The other numbers go out as before.
    EXPECT_EQ(std::string{tiparm(direct.c_str(), 0xc8b432)}, std::string{tiparm(c.capability, 0xc8b432)});
  }
}

TEST(TerminalColors, EightAndSixteenColours) {
  struct Case {
    TCOD_ColorRGB color;
    int eight;
    int sixteen;
  };
  for (const Case c : {Case{color::black, 0, 0},
                       {color::white, 7, 15},
                       {color::red, 1, 9},
                       {color::health_recovered, 2, 10},
                       {{0, 0, 150}, 4, 4},
                       {{200, 180, 50}, 3, 3}}) {
    SCOPED_TRACE(testing::Message() << int{c.color.r} << "," << int{c.color.g} << "," << int{c.color.b});
    EXPECT_EQ(terminal_color(c.color, ColorDepth::basic8), c.eight);
    EXPECT_EQ(terminal_color(c.color, ColorDepth::basic16), c.sixteen);
  }
}

TEST(TerminalColors, DepthAndTheDirectColourCompanion) {
  EXPECT_EQ(color_depth(false, 256), ColorDepth::none);
  EXPECT_EQ(color_depth(true, 2), ColorDepth::none);
  EXPECT_EQ(color_depth(true, 8), ColorDepth::basic8);
  EXPECT_EQ(color_depth(true, 88), ColorDepth::basic16);
  EXPECT_EQ(color_depth(true, 256), ColorDepth::palette256);
  EXPECT_EQ(color_depth(true, 0x1000000), ColorDepth::direct);

  EXPECT_TRUE(colorterm_says_direct("truecolor"));
  EXPECT_TRUE(colorterm_says_direct("24bit"));
  EXPECT_FALSE(colorterm_says_direct("yes"));
  EXPECT_FALSE(colorterm_says_direct(nullptr));

  EXPECT_EQ(direct_color_companion("xterm-256color"), "xterm-direct");
  EXPECT_EQ(direct_color_companion("tmux-256color"), "tmux-direct");
  EXPECT_EQ(direct_color_companion("xterm-color"), "xterm-direct");
  EXPECT_EQ(direct_color_companion("xterm"), "xterm-direct");
  EXPECT_EQ(direct_color_companion("-256color"), "-256color-direct");
}
}  // namespace
