#include "palette.hpp"

#include <algorithm>

namespace palette {
namespace {
bool same(color::Color a, color::Color b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

color::Color look_up(const std::vector<Recolour>& table, color::Color c) {
  const auto found =
      std::find_if(table.begin(), table.end(), [&](const Recolour& entry) { return same(entry.from, c); });
  return found == table.end() ? c : found->to;
}

// The game's own colours that the palettes change, by what they are. Kept here as triples,
// since a palette must name the colour the game draws, whichever table it came from.
namespace own {
constexpr color::Color kobold{84, 36, 0};
constexpr color::Color imp{139, 0, 0};
constexpr color::Color goblin{2, 64, 0};
constexpr color::Color corpse{191, 0, 0};
constexpr color::Color health_potion{127, 0, 255};
constexpr color::Color lightning_scroll{255, 255, 0};  // also palette invalid
constexpr color::Color confusion_scroll{207, 63, 255};
constexpr color::Color fireball_scroll{255, 0, 0};  // also palette red
constexpr color::Color weapon{0, 191, 255};
constexpr color::Color armour{139, 69, 19};
constexpr color::Color dark_stairs{0, 0, 100};
constexpr color::Color lit_floor{200, 180, 50};
constexpr color::Color dark_floor{50, 50, 150};
constexpr color::Color lit_wall{130, 110, 50};
constexpr color::Color dark_wall{0, 0, 100};
}  // namespace own

// Every glyph bright enough to read on a dark floor, the floors dark, the walls light: at least
// 4.5:1 for every glyph on every tile it can stand on and every text on its background.
Palette high_contrast() {
  return {"high-contrast",
          {
              {own::kobold, {230, 140, 60}},
              {own::imp, {255, 110, 110}},
              {own::goblin, {80, 230, 80}},
              {own::corpse, {255, 140, 140}},
              {own::health_potion, {190, 140, 255}},
              {own::confusion_scroll, {235, 140, 255}},
              {own::fireball_scroll, {255, 130, 60}},
              {own::armour, {210, 160, 110}},
              {own::dark_stairs, {170, 170, 200}},
          },
          {
              {own::lit_floor, {56, 48, 16}},
              {own::dark_floor, {16, 16, 48}},
              {own::lit_wall, {160, 140, 90}},
              {own::dark_wall, {60, 60, 110}},
          }};
}

// The colour-blind palettes move the colours a dichromat would confuse apart, each as little as
// it takes, so the game still looks like itself.
Palette protanopia() {
  return {"protanopia",
          {
              {own::kobold, {100, 47, 0}},
              {own::imp, {90, 10, 19}},
              {own::goblin, {49, 101, 49}},
              {own::lightning_scroll, {255, 255, 169}},
              {own::confusion_scroll, {207, 87, 254}},
              {own::armour, {116, 66, 41}},
              {color::player_atk, {217, 162, 188}},
              {color::enemy_atk, {250, 186, 188}},
              {color::needs_target, {60, 235, 255}},
              {color::status_effect_applied, {62, 255, 61}},
              {color::descend, {169, 59, 236}},
              {color::enemy_die, {207, 135, 69}},
              {color::welcome_text, {40, 161, 255}},
              {color::health_recovered, {37, 197, 0}},
          },
          {}};
}

Palette deuteranopia() {
  return {"deuteranopia",
          {
              {own::imp, {160, 7, 4}},
              {own::goblin, {8, 68, 45}},
              {own::fireball_scroll, {247, 0, 0}},
              {own::weapon, {9, 202, 255}},
              {color::player_atk, {252, 207, 253}},
              {color::enemy_atk, {238, 183, 187}},
              {color::needs_target, {33, 211, 250}},
              {color::status_effect_applied, {122, 255, 134}},
              {color::descend, {148, 96, 178}},
              {color::player_die, {239, 26, 40}},
              {color::enemy_die, {200, 152, 118}},
              {color::health_recovered, {34, 212, 0}},
          },
          {}};
}

Palette tritanopia() {
  return {"tritanopia",
          {
              {own::lightning_scroll, {249, 243, 10}},
              {color::player_atk, {196, 195, 186}},
              {color::enemy_atk, {255, 193, 195}},
              {color::status_effect_applied, {170, 252, 101}},
              {color::enemy_die, {255, 157, 30}},
              {color::health_recovered, {10, 217, 10}},
          },
          {
              {own::dark_floor, {49, 50, 154}},
          }};
}
}  // namespace

color::Color Palette::fg(color::Color c) const { return look_up(foreground, c); }
color::Color Palette::bg(color::Color c) const { return look_up(background, c); }

const std::vector<Palette>& all() {
  static const std::vector<Palette> palettes{
      {"default", {}, {}}, high_contrast(), protanopia(), deuteranopia(), tritanopia(),
  };
  return palettes;
}

const Palette& default_palette() { return all().front(); }

const Palette* named(std::string_view name) {
  for (const Palette& palette : all())
    if (palette.name == name) return &palette;
  return nullptr;
}

std::string names() {
  std::string text;
  for (const Palette& palette : all()) {
    if (!text.empty()) text += ", ";
    text += palette.name;
  }
  return text;
}

void recolour(TCOD_Console& console, const Palette& palette) {
  if (palette.is_default()) return;
  for (TCOD_ConsoleTile& cell : console) {
    const color::Color fg = palette.fg({cell.fg.r, cell.fg.g, cell.fg.b});
    const color::Color bg = palette.bg({cell.bg.r, cell.bg.g, cell.bg.b});
    cell.fg = {fg.r, fg.g, fg.b, cell.fg.a};
    cell.bg = {bg.r, bg.g, bg.b, cell.bg.a};
  }
}
}  // namespace palette
