// Console cells as the terminal shows them: the glyph the window draws (blank wherever the
// window's tile sheet has nothing), and the floor, its remembered parts, the unexplored dark,
// the player, monsters, items and the health bar kept apart at every colour depth.
#include <SDL2/SDL_pixels.h>
#include <gtest/gtest.h>
#include <libtcod/console.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "color.hpp"
#include "console_pixels.hpp"
#include "sdl_window.hpp"
#include "terminal_cells.hpp"
#include "terminal_colors.hpp"
#include "tile_types.hpp"

namespace {
// The locale's character widths decide what fits a cell: the tests run in UTF-8.
class Utf8Locale {
 public:
  Utf8Locale() : previous_{std::setlocale(LC_CTYPE, nullptr)} { std::setlocale(LC_CTYPE, "C.UTF-8"); }
  ~Utf8Locale() { std::setlocale(LC_CTYPE, previous_.c_str()); }

 private:
  std::string previous_;
};

// Whether the window, drawing `codepoint` white on black, colours any pixel of its cell.
class WindowCell {
 public:
  WindowCell()
      : sheet_{load_tile_sheet(VELKARAN_TILE_SHEET, 32, 8)},
        pixels_{*sheet_},
        format_{SDL_AllocFormat(SDL_PIXELFORMAT_ARGB8888)},
        console_{tcod::new_console(1, 1)},
        drawn_(static_cast<std::size_t>(pixels_.tile_width() * pixels_.tile_height())) {}
  ~WindowCell() { SDL_FreeFormat(format_); }
  WindowCell(const WindowCell&) = delete;
  WindowCell& operator=(const WindowCell&) = delete;

  bool draws(int codepoint) {
    console_->at(0, 0) = {codepoint, {255, 255, 255, 255}, {0, 0, 0, 255}};
    pixels_.draw(*console_, drawn_.data(), pixels_.tile_width() * 4, *format_);
    return std::any_of(drawn_.begin(), drawn_.end(), [&](std::uint32_t pixel) { return (pixel & 0xffffff) != 0; });
  }

 private:
  tcod::TilesetPtr sheet_;
  ConsolePixels pixels_;
  SDL_PixelFormat* format_;
  tcod::ConsolePtr console_;
  std::vector<std::uint32_t> drawn_;
};

TEST(TerminalCells, EveryCodePointIsBlankExactlyWhereTheWindowsTileSheetDrawsNothing) {
  const Utf8Locale locale;
  WindowCell window;
  int drawn = 0;
  for (int codepoint = 0; codepoint < 0x30000; ++codepoint) {
    const bool window_blank = !window.draws(codepoint);
    SCOPED_TRACE(codepoint);
    ASSERT_EQ(window_draws_glyph(codepoint), !window_blank);
    const wchar_t shown = terminal_glyph(codepoint, true);
    if (window_blank) {
      ASSERT_EQ(shown, L' ');
    } else {
      ASSERT_EQ(shown, static_cast<wchar_t>(codepoint));
      ++drawn;
    }
  }
  EXPECT_GT(drawn, 100) << "the sheet's letters, digits, punctuation and line drawing";
  // The health bar's cells, and a code point past the sheet, ask for nothing to be drawn.
  for (const int blank : {0, 1, 0xfffd, -3, 0x10ffff}) EXPECT_EQ(terminal_glyph(blank, true), L' ') << blank;
}

TEST(TerminalCells, WithoutUtf8OnlyAsciiIsWritten) {
  EXPECT_EQ(terminal_glyph('@', false), L'@');
  EXPECT_EQ(terminal_glyph(1, false), L' ');
  EXPECT_EQ(terminal_glyph(0x2500, false), replacement_glyph);  // the caller draws it as line drawing
  EXPECT_EQ(terminal_glyph(0x2195, false), replacement_glyph);  // an arrow of the sheet
}

TCOD_ConsoleTile with_glyph(graphic_dt graphic, int ch, TCOD_ColorRGB fg) {
  graphic.ch = ch;
  graphic.fg = {fg.r, fg.g, fg.b, 255};
  return graphic;
}

TCOD_ConsoleTile bar_cell(TCOD_ColorRGB background) {
  return {1, {255, 255, 255, 255}, {background.r, background.g, background.b, 255}};
}

// What the player sees of a cell: its character and colours and attributes.
using Look = std::tuple<wchar_t, int, int, unsigned>;

Look look(const TCOD_ConsoleTile& tile, ColorDepth depth) {
  const TerminalCell cell = terminal_cell(tile, depth);
  return {terminal_glyph(cell.ch, true), cell.fg, cell.bg, cell.attributes};
}

TEST(TerminalCells, FewColoursKeepTheFloorsTilesApart) {
  const Utf8Locale locale;
  const std::vector<std::pair<const char*, TCOD_ConsoleTile>> kinds{
      {"wall in view", tile_types::wall.light},   {"floor in view", tile_types::floor.light},
      {"remembered wall", tile_types::wall.dark}, {"remembered floor", tile_types::floor.dark},
      {"unexplored", tile_types::SHROUD},         {"bar filled", bar_cell(color::bar_filled)},
      {"bar empty", bar_cell(color::bar_empty)},
  };
  for (const ColorDepth depth : {ColorDepth::basic8, ColorDepth::basic16, ColorDepth::none}) {
    SCOPED_TRACE(static_cast<int>(depth));
    std::set<Look> looks;
    for (const auto& [name, tile] : kinds) {
      const Look seen = look(tile, depth);
      EXPECT_TRUE(looks.insert(seen).second) << name << " looks like another kind of cell";
    }
    // Glyphs on the floor stay visible: the player, an orc, a scroll in the floor's own yellow,
    // the stairs remembered in the dark floor's blue.
    const std::vector<TCOD_ConsoleTile> standing{
        with_glyph(tile_types::floor.light, '@', color::white),
        with_glyph(tile_types::floor.light, 'o', {63, 127, 63}),
        with_glyph(tile_types::floor.light, '~', {255, 255, 0}),
        tile_types::down_stairs.dark,
    };
    for (const TCOD_ConsoleTile& tile : standing) {
      const TerminalCell cell = terminal_cell(tile, depth);
      EXPECT_EQ(cell.ch, tile.ch) << "glyphs keep their place";
      if (depth != ColorDepth::none) {
        EXPECT_NE(cell.fg, cell.bg) << static_cast<char>(tile.ch);
      }
    }
    // The health bar's text stays where it is.
    EXPECT_EQ(terminal_cell(with_glyph(bar_cell(color::bar_filled), 'H', color::white), depth).ch, 'H');
  }
  // No colours: lit tiles are bold, a highlighted cell (the look cursor) reversed.
  EXPECT_EQ(terminal_cell(tile_types::wall.light, ColorDepth::none).attributes, attribute_bold);
  const TCOD_ConsoleTile cursor{' ', {0, 0, 0, 255}, {255, 255, 255, 255}};
  EXPECT_EQ(terminal_cell(cursor, ColorDepth::none).attributes, attribute_reverse);
}

TEST(TerminalCells, TheRicherDepthsShowTheConsoleAsItIs) {
  const TCOD_ConsoleTile cells[] = {tile_types::wall.light, tile_types::SHROUD, bar_cell(color::bar_filled),
                                    with_glyph(tile_types::floor.light, '@', color::white)};
  for (const ColorDepth depth : {ColorDepth::palette256, ColorDepth::direct}) {
    for (const TCOD_ConsoleTile& tile : cells) {
      const TerminalCell cell = terminal_cell(tile, depth);
      const TerminalCell expected{tile.ch, terminal_color({tile.fg.r, tile.fg.g, tile.fg.b}, depth),
                                  terminal_color({tile.bg.r, tile.bg.g, tile.bg.b}, depth), attribute_none};
      EXPECT_EQ(cell, expected);
    }
  }
}
}  // namespace
