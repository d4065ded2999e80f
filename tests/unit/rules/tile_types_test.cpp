// The tile kinds, by value.
#include "tile_types.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "scene.hpp"

namespace {

// ---------------------------------------------------------------------------------------------
// The tile kinds, by value.

TEST(TileKinds, FlagsAndColoursAreTheDocumentedOnes) {
  using Rgb = std::array<int, 3>;
  // The expected look as plain values, with three channels a colour. A colour in a tile has a
  // fourth component as well, which same() does not compare.
  struct Graphic {
    int ch;
    Rgb fg, bg;
  };
  struct Case {
    const char* name;
    const tile_dt& tile;
    bool walkable, transparent;
    Graphic dark, light;
  };
  // The two sides have different types, so the glyph is compared first and the channels are then
  // copied into Rgb arrays, which compare element by element.
  const auto same = [](const graphic_dt& got, const Graphic& want) {
    return got.ch == want.ch && Rgb{got.fg.r, got.fg.g, got.fg.b} == want.fg &&
           Rgb{got.bg.r, got.bg.g, got.bg.b} == want.bg;
  };
  const std::vector<Case> cases{
      {"floor",
       tile_types::floor,
       true,
       true,
       {' ', {255, 255, 255}, {50, 50, 150}},
       {' ', {255, 255, 255}, {200, 180, 50}}},
      {"wall",
       tile_types::wall,
       false,
       false,
       {' ', {255, 255, 255}, {0, 0, 100}},
       {' ', {255, 255, 255}, {130, 110, 50}}},
      {"down_stairs",
       tile_types::down_stairs,
       true,
       true,
       {'>', {0, 0, 100}, {50, 50, 150}},
       {'>', {255, 255, 255}, {200, 180, 50}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.tile.walkable, c.walkable);
    EXPECT_EQ(c.tile.transparent, c.transparent);
    EXPECT_TRUE(same(c.tile.dark, c.dark));
    EXPECT_TRUE(same(c.tile.light, c.light));
  }
  // SHROUD is a single graphic, with no dark and light pair and no flags, so it is checked apart
  // from the table.
  EXPECT_TRUE(same(tile_types::SHROUD, {' ', {255, 255, 255}, {0, 0, 0}}));
}

}  // namespace
