// The console drawn by the processor for the window's software path: the same pixels as
// libtcod's own processor renderer gives, for glyphs with every kind of coverage and colours
// with every kind of alpha, and nothing but the background where the sheet has no tile.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <libtcod/console.h>
#include <libtcod/tileset.h>
#include <libtcod/tileset_render.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "console_pixels.hpp"

namespace {
constexpr int tile_width = 10;
constexpr int tile_height = 16;

struct SurfaceDeleter {
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// A sheet of glyphs 'A' to 'E': blank, opaque white, a tinted half-transparent pattern, a
// coloured opaque block and random pixels.
tcod::TilesetPtr glyph_sheet() {
  tcod::TilesetPtr sheet{TCOD_tileset_new(tile_width, tile_height)};
  std::mt19937 random{7};
  for (int glyph = 0; glyph < 5; ++glyph) {
    std::vector<TCOD_ColorRGBA> pixels(tile_width * tile_height);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      const auto byte = [&] { return static_cast<uint8_t>(random() & 0xff); };
      switch (glyph) {
        case 0: pixels[i] = {0, 0, 0, 0}; break;
        case 1: pixels[i] = {255, 255, 255, 255}; break;
        case 2: pixels[i] = {200, 255, 100, static_cast<uint8_t>(i % 3 == 0 ? 0 : i % 3 == 1 ? 128 : 255)}; break;
        case 3: pixels[i] = {40, 90, 250, 255}; break;
        default: pixels[i] = {byte(), byte(), byte(), byte()}; break;
      }
    }
    EXPECT_EQ(TCOD_tileset_set_tile_(sheet.get(), 'A' + glyph, pixels.data()), TCOD_E_OK);
  }
  return sheet;
}

TEST(ConsolePixels, DrawsWhatLibtcodsOwnProcessorRendererDraws) {
  const tcod::TilesetPtr sheet = glyph_sheet();
  tcod::ConsolePtr console = tcod::new_console(12, 7);
  std::mt19937 random{11};
  const auto byte = [&] { return static_cast<uint8_t>(random() & 0xff); };
  const int glyphs[] = {'A', 'B', 'C', 'D', 'E', ' ', 'Z', 0x2588, -5};
  for (int i = 0; i < console->elements; ++i) {
    const uint8_t fg_alpha = i % 4 == 0 ? 255 : i % 4 == 1 ? 0 : byte();
    console->tiles[i] = {glyphs[i % 9], {byte(), byte(), byte(), fg_alpha}, {byte(), byte(), byte(), 255}};
  }

  SDL_Surface* expected_raw = nullptr;
  ASSERT_EQ(TCOD_tileset_render_to_surface(sheet.get(), console.get(), nullptr, &expected_raw), TCOD_E_OK);
  const SurfacePtr expected{expected_raw};
  const SurfacePtr drawn{
      SDL_CreateRGBSurfaceWithFormat(0, 12 * tile_width, 7 * tile_height, 32, SDL_PIXELFORMAT_ARGB8888)};
  ASSERT_TRUE(drawn);
  const ConsolePixels pixels{*sheet};
  pixels.draw(*console, drawn->pixels, drawn->pitch, *drawn->format);

  int worst = 0;
  int tinted = 0;  // pixels where a glyph's colour showed, so that the comparison is not of backgrounds only
  for (int y = 0; y < drawn->h; ++y) {
    for (int x = 0; x < drawn->w; ++x) {
      SDL_Color want{};
      SDL_Color got{};
      const auto read = [&](const SDL_Surface& surface, SDL_Color& color) {
        const auto* row = static_cast<const Uint8*>(surface.pixels) + y * surface.pitch;
        Uint32 value = 0;
        std::memcpy(&value, row + x * 4, 4);
        SDL_GetRGBA(value, surface.format, &color.r, &color.g, &color.b, &color.a);
      };
      read(*expected, want);
      read(*drawn, got);
      const int difference = std::max({std::abs(want.r - got.r), std::abs(want.g - got.g), std::abs(want.b - got.b)});
      const auto* bg_cell = &console->at(x / tile_width, y / tile_height);
      if (want.r != bg_cell->bg.r || want.g != bg_cell->bg.g || want.b != bg_cell->bg.b) ++tinted;
      if (difference > worst) {
        worst = difference;
        SCOPED_TRACE(testing::Message() << "pixel (" << x << ", " << y << ")");
        // libtcod rounds the tint and the blend apart; the canvas rounds once: at most 2 apart,
        // where a wrong channel, blend or tile would be far more.
        EXPECT_LE(difference, 2) << "libtcod " << int(want.r) << "," << int(want.g) << "," << int(want.b) << " drawn "
                                 << int(got.r) << "," << int(got.g) << "," << int(got.b);
      }
    }
  }
  EXPECT_GT(tinted, drawn->w * drawn->h / 4);
}
}  // namespace
