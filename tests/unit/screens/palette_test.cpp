// The palettes: what each one shows for the colours the game draws, checked against the
// thresholds of readability (contrast) and of telling things apart (colour difference as a
// dichromat sees it), over every pair the game's tables can put on screen.
#include "palette.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "colour_metrics.hpp"
#include "components/fighter.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "tile_types.hpp"

namespace {
using color::Color;
using colour_metrics::Vision;

// The thresholds the README states.
constexpr double min_contrast = 4.5;
constexpr double min_difference = 12.0;

Color rgb(const TCOD_ColorRGBA& c) { return {c.r, c.g, c.b}; }
std::string text(Color c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// One pair the game can draw: a glyph or text colour on a background, in the game's own colours.
struct Pair {
  std::string what;
  Color fg;
  Color bg;
};

// What stands on a floor: the prototypes' colours, and the remains of a dead actor.
std::vector<std::pair<std::string, Color>> standing_colours() {
  std::vector<std::pair<std::string, Color>> colours;
  for (const Entity* prototype : entity_factories::prototypes())
    colours.emplace_back(prototype->name, prototype->color);
  colours.emplace_back("remains", corpse_color);
  return colours;
}

// Every glyph on every tile it can stand on (entities are drawn only where the player sees, so
// on lit tiles), every tile's own glyph lit and remembered, every text on its background.
std::vector<Pair> drawn_pairs() {
  std::vector<Pair> pairs;
  for (std::size_t kind = 0; kind < tile_types::kinds.size(); ++kind) {
    const tile_dt& tile = *tile_types::kinds[kind];
    const std::string tile_name = "tile kind " + std::to_string(kind);
    for (const graphic_dt* graphic : {&tile.light, &tile.dark})
      if (graphic->ch != ' ') pairs.push_back({tile_name + " glyph", rgb(graphic->fg), rgb(graphic->bg)});
    if (!tile.walkable) continue;
    for (const auto& [name, colour] : standing_colours())
      pairs.push_back({name + " on lit " + tile_name, colour, rgb(tile.light.bg)});
  }
  for (const color::Named& entry : color::entries) {
    if (entry.use == color::Use::message || entry.use == color::Use::text)
      pairs.push_back({std::string{entry.name} + " on black", entry.value, color::black});
    if (entry.use == color::Use::bar)
      pairs.push_back({std::string{"bar_text on "} + entry.name, color::bar_text, entry.value});
  }
  // The framed panels and popups (white on black) are covered by white above; the map cursor:
  pairs.push_back({"cursor", color::black, color::white});
  pairs.push_back({"a search's match", color::black, color::search_match});
  return pairs;
}

TEST(Palette, HighContrastReadsAtLeastFourAndAHalfToOneEverywhere) {
  const palette::Palette& palette = *palette::named("high-contrast");
  const std::vector<Pair> pairs = drawn_pairs();
  ASSERT_FALSE(pairs.empty());
  for (const Pair& pair : pairs) {
    const Color fg = palette.fg(pair.fg);
    const Color bg = palette.bg(pair.bg);
    EXPECT_GE(colour_metrics::contrast_ratio(fg, bg), min_contrast)
        << pair.what << ": " << text(fg) << " on " << text(bg);
  }
}

// What a player must tell apart, in the game's own colours, and whether both are backgrounds.
struct Apart {
  std::string what;
  Color first;
  Color second;
  bool background;
};

std::vector<Apart> must_stay_apart() {
  std::vector<Apart> apart;
  const auto add_all_pairs = [&](const std::vector<std::pair<std::string, Color>>& group) {
    for (std::size_t i = 0; i < group.size(); ++i)
      for (std::size_t j = i + 1; j < group.size(); ++j)
        apart.push_back({group[i].first + " / " + group[j].first, group[i].second, group[j].second, false});
  };
  // Each monster from the others and from the player; each item kind (of its own colour) from
  // the others. Both must also show on the lit floor they stand on.
  std::vector<std::pair<std::string, Color>> actors;
  std::vector<std::pair<std::string, Color>> items;
  for (const Entity* prototype : entity_factories::prototypes()) {
    auto& group = prototype->render_order == RenderOrder::ACTOR ? actors : items;
    const bool shared = std::any_of(group.begin(), group.end(), [&](const auto& seen) {
      return seen.second.r == prototype->color.r && seen.second.g == prototype->color.g &&
             seen.second.b == prototype->color.b;
    });
    if (!shared) group.emplace_back(prototype->name, prototype->color);
  }
  add_all_pairs(actors);
  add_all_pairs(items);
  std::vector<std::pair<std::string, Color>> messages;
  for (const color::Named& entry : color::entries)
    if (entry.meaningful) messages.emplace_back(entry.name, entry.value);
  add_all_pairs(messages);
  // Glyphs against their floor are checked in the test itself: the floor is a background.
  const tile_dt& floor = tile_types::floor;
  const tile_dt& wall = tile_types::wall;
  apart.push_back({"lit wall / lit floor", rgb(wall.light.bg), rgb(floor.light.bg), true});
  apart.push_back({"remembered wall / remembered floor", rgb(wall.dark.bg), rgb(floor.dark.bg), true});
  for (const tile_dt* kind : tile_types::kinds)
    apart.push_back({"lit / remembered, tile kind", rgb(kind->light.bg), rgb(kind->dark.bg), true});
  return apart;
}

TEST(Palette, ColourBlindPalettesKeepApartWhatMustBeToldApart) {
  const std::vector<std::pair<const char*, Vision>> palettes{
      {"protanopia", Vision::protanopia}, {"deuteranopia", Vision::deuteranopia}, {"tritanopia", Vision::tritanopia}};
  for (const auto& [name, vision] : palettes) {
    SCOPED_TRACE(name);
    const palette::Palette& palette = *palette::named(name);
    const auto shown = [&](Color c, bool background) { return background ? palette.bg(c) : palette.fg(c); };
    for (const Apart& pair : must_stay_apart()) {
      const double difference = colour_metrics::seen_difference(shown(pair.first, pair.background),
                                                                shown(pair.second, pair.background), vision);
      EXPECT_GE(difference, min_difference) << pair.what;
    }
    for (const auto& [thing, colour] : standing_colours()) {
      if (thing == "remains") continue;
      const double difference =
          colour_metrics::seen_difference(palette.fg(colour), palette.bg(rgb(tile_types::floor.light.bg)), vision);
      EXPECT_GE(difference, min_difference) << thing << " on the lit floor";
    }
  }
}

// The game's own palette is the one it always had: the named colours are today's triples, and the
// default palette shows every colour of every table exactly as drawn.
TEST(Palette, DefaultIsTheGamesOwnColours) {
  using Rgb = std::array<int, 3>;
  const std::vector<std::pair<const char*, Rgb>> today{{"white", {255, 255, 255}},
                                                       {"black", {0, 0, 0}},
                                                       {"red", {255, 0, 0}},
                                                       {"player_atk", {224, 224, 224}},
                                                       {"enemy_atk", {255, 192, 192}},
                                                       {"needs_target", {63, 255, 255}},
                                                       {"status_effect_applied", {63, 255, 63}},
                                                       {"descend", {159, 63, 255}},
                                                       {"player_die", {255, 48, 48}},
                                                       {"enemy_die", {255, 160, 48}},
                                                       {"invalid", {255, 255, 0}},
                                                       {"impossible", {128, 128, 128}},
                                                       {"error", {255, 64, 64}},
                                                       {"welcome_text", {32, 160, 255}},
                                                       {"health_recovered", {0, 255, 0}},
                                                       {"bar_text", {255, 255, 255}},
                                                       {"bar_filled", {0, 96, 0}},
                                                       {"bar_empty", {64, 16, 16}},
                                                       {"menu_title", {255, 255, 63}},
                                                       {"menu_text", {255, 255, 255}},
                                                       {"search_match", {255, 200, 0}}};
  ASSERT_EQ(today.size(), color::entries.size());
  for (std::size_t i = 0; i < today.size(); ++i) {
    EXPECT_STREQ(color::entries[i].name, today[i].first);
    const Color c = color::entries[i].value;
    EXPECT_EQ((Rgb{c.r, c.g, c.b}), today[i].second) << today[i].first;
  }

  // A console holding every colour the tables give, as glyph and as background, is shown unchanged.
  const palette::Palette& palette = palette::default_palette();
  EXPECT_EQ(palette.name, "default");
  std::vector<Color> colours;
  for (const Pair& pair : drawn_pairs()) colours.insert(colours.end(), {pair.fg, pair.bg});
  auto console = tcod::new_console(static_cast<int>(colours.size()), 1);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const Color c = colours[i];
    console->tiles[i] = {'x', {c.r, c.g, c.b, 255}, {c.r, c.g, c.b, 255}};
  }
  auto before = tcod::new_console(console->w, 1);
  std::copy(console->tiles, console->tiles + console->elements, before->tiles);
  palette::recolour(*console, palette);
  for (int i = 0; i < console->elements; ++i) EXPECT_EQ(console->tiles[i], before->tiles[i]) << "cell " << i;
}

TEST(Palette, RecolourChangesGlyphsAndBackgroundsSeparately) {
  // (0, 0, 100) is both the remembered stairs' glyph and the remembered wall: the two layers
  // are recoloured each by their own table.
  const palette::Palette& palette = *palette::named("high-contrast");
  auto console = tcod::new_console(1, 1);
  console->tiles[0] = {'>', {0, 0, 100, 255}, {0, 0, 100, 255}};
  palette::recolour(*console, palette);
  EXPECT_EQ(rgb(console->tiles[0].fg).r, palette.fg({0, 0, 100}).r);
  EXPECT_EQ(rgb(console->tiles[0].bg).r, palette.bg({0, 0, 100}).r);
  EXPECT_NE(console->tiles[0].fg, console->tiles[0].bg);
  EXPECT_EQ(console->tiles[0].ch, '>');
}

TEST(Palette, NamesAreLookedUpExactly) {
  EXPECT_EQ(palette::names(), "default, high-contrast, protanopia, deuteranopia, tritanopia");
  for (const char* name : {"default", "high-contrast", "protanopia", "deuteranopia", "tritanopia"})
    EXPECT_NE(palette::named(name), nullptr) << name;
  for (const char* name : {"", "High-Contrast", "highcontrast", "default "}) EXPECT_EQ(palette::named(name), nullptr);
}

// ---------------------------------------------------------------------------------------------
// The measures themselves, against published values.

TEST(ColourMetrics, ContrastRatioFollowsTheGuidelinesFormula) {
  EXPECT_NEAR(colour_metrics::contrast_ratio({0, 0, 0}, {255, 255, 255}), 21.0, 1e-9);
  EXPECT_NEAR(colour_metrics::contrast_ratio({255, 255, 255}, {255, 255, 255}), 1.0, 1e-9);
  // The example: white on the lit floor.
  EXPECT_NEAR(colour_metrics::contrast_ratio({255, 255, 255}, {200, 180, 50}), 2.1, 0.05);
  // Grey 118 on white is the well-known 4.54:1.
  EXPECT_NEAR(colour_metrics::contrast_ratio({118, 118, 118}, {255, 255, 255}), 4.54, 0.01);
}

TEST(ColourMetrics, Ciede2000MatchesSharmasTestData) {
  struct Case {
    colour_metrics::Lab first, second;
    double expected;
  };
  const std::vector<Case> cases{
      {{50, 2.6772, -79.7751}, {50, 0, -82.7485}, 2.0425},
      {{50, 0, 0}, {50, -1, 2}, 2.3669},
      {{50, 2.49, -0.001}, {50, -2.49, 0.0009}, 7.1792},
      {{50, 2.5, 0}, {73, 25, -18}, 27.1492},
      {{50, 2.5, 0}, {50, 3.1736, 0.5854}, 1.0},
      {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
      {{2.0776, 0.0795, -1.135}, {0.9033, -0.0636, -0.5514}, 0.9082},
  };
  for (const Case& c : cases) EXPECT_NEAR(colour_metrics::ciede2000(c.first, c.second), c.expected, 1e-4);
}

TEST(ColourMetrics, SimulatedDichromacyConfusesWhatItShould) {
  // Pure red and a matching dark olive look alike to a protanope, not to a tritanope; blue and
  // green differ for all three.
  const Color red{255, 0, 0};
  EXPECT_EQ(colour_metrics::simulated(red, Vision::normal).r, 255);
  const Color protan_red = colour_metrics::simulated(red, Vision::protanopia);
  EXPECT_LT(protan_red.r, 150);  // red loses most of its brightness without L cones
  EXPECT_GT(colour_metrics::seen_difference({255, 0, 0}, {0, 255, 0}, Vision::tritanopia), 30);
  EXPECT_LT(colour_metrics::seen_difference({255, 0, 0}, {0, 255, 0}, Vision::deuteranopia),
            colour_metrics::seen_difference({255, 0, 0}, {0, 255, 0}, Vision::normal) / 2);
  // White and black stay themselves: the matrices keep neutral greys.
  for (Vision v : {Vision::protanopia, Vision::deuteranopia, Vision::tritanopia}) {
    const Color w = colour_metrics::simulated({255, 255, 255}, v);
    EXPECT_GE(w.r + w.g + w.b, 3 * 250);
  }
}
}  // namespace
