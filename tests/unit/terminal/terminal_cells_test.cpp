// Console cells as the terminal shows them: the glyph the window draws (blank wherever the
// window's tile sheet has nothing), and the floor, its remembered parts, the unexplored dark,
// the player, monsters, items and the health bar kept apart at every colour depth.
#include <SDL2/SDL_pixels.h>
#include <gtest/gtest.h>
#include <libtcod/console.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

// What ncurses holds of the terminal, with its function-like macros off.
#define NCURSES_NOMACROS
#include <curses.h>

#include "color.hpp"
#include "console_pixels.hpp"
#include "engine.hpp"
#include "main_game_screen.hpp"
#include "random.hpp"
#include "screen.hpp"
#include "sdl_window.hpp"
#include "setup_game.hpp"
#include "terminal_cells.hpp"
#include "terminal_colors.hpp"
#include "terminal_entry.hpp"
#include "terminal_frontend.hpp"
#include "terminal_pty.hpp"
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

// The screens drawn in the window's console and through the terminal front end at direct
// colours: each cell of the terminal, as ncurses holds what it sent, has the console's glyph
// where the window draws one (a space where it draws none) and its colours exactly.
class TerminalScreen {
 public:
  TerminalScreen()
      : locale_{"LC_ALL", "C.UTF-8"}, pty_{80, 50}, terminal_{{pty_.slave(), pty_.slave(), "xterm-direct", ""}} {}

  bool direct() const { return terminal_.color_depth() == ColorDepth::direct; }

  void expect_shows(const TCOD_Console& console, WindowCell& window, const char* screen) {
    SCOPED_TRACE(screen);
    terminal_.present(console);
    int differing = 0;
    for (int y = 0; y < console.h; ++y) {
      for (int x = 0; x < console.w; ++x) {
        const TCOD_ConsoleTile& tile = console.at(x, y);
        cchar_t shown{};
        mvwin_wch(curscr, y, x, &shown);
        std::array<wchar_t, CCHARW_MAX + 1> text{};
        attr_t attributes = 0;
        short short_pair = 0;
        int pair = 0;
        getcchar(&shown, text.data(), &attributes, &short_pair, &pair);
        int fg = -2;
        int bg = -2;
        extended_pair_content(pair, &fg, &bg);
        const wchar_t glyph = window.draws(tile.ch) ? static_cast<wchar_t>(tile.ch) : L' ';
        const int want_fg = (tile.fg.r << 16) | (tile.fg.g << 8) | tile.fg.b;
        const int want_bg = (tile.bg.r << 16) | (tile.bg.g << 8) | tile.bg.b;
        if (text[0] != glyph || fg != want_fg || bg != want_bg) {
          if (++differing <= 5)
            ADD_FAILURE() << "cell (" << x << ", " << y << "): " << static_cast<int>(text[0]) << " in " << std::hex
                          << fg << " on " << bg << ", the window's " << static_cast<int>(glyph) << " in " << want_fg
                          << " on " << want_bg;
        }
      }
    }
    EXPECT_EQ(differing, 0);
  }

 private:
  EnvironmentSetting locale_;
  Pty pty_;
  TerminalFrontend terminal_;
};

void draw(BaseEventHandler& screen, TCOD_Console& console) {
  for (TCOD_ConsoleTile& tile : console) tile = {' ', {255, 255, 255, 255}, {0, 0, 0, 255}};
  screen.on_render(console);
}

// The front end waits for nothing here; a fault must fail the test, not hang it.
class Watchdog {
 public:
  Watchdog() { ::alarm(60); }
  ~Watchdog() { ::alarm(0); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
};

TEST(TerminalCells, TheGamesScreensAreTheWindowsCellsAtDirectColours) {
  const Watchdog watchdog;
  WindowCell window;
  TerminalScreen terminal;
  ASSERT_TRUE(terminal.direct());
  const tcod::ConsolePtr console = tcod::new_console(80, 50);
  Random rng{11};
  const std::shared_ptr<MainMenu> title = main_menu(rng);
  draw(*title, *console);
  terminal.expect_shows(*console, window, "the title");

  const std::shared_ptr<Engine> engine = new_game(rng);
  const HandlerPtr game = std::make_shared<MainGameEventHandler>(engine);
  draw(*game, *console);
  terminal.expect_shows(*console, window, "the game");
  const std::pair<Key, const char*> screens[] = {
      {Key::i, "the inventory"}, {Key::c, "the character"}, {Key::v, "the history"}, {Key::slash, "the look cursor"}};
  for (const auto& [key, name] : screens) {
    const HandlerPtr screen = game->handle_events(game->with_command(Event::key_down(key), key_bindings()));
    ASSERT_NE(screen, game) << name;
    draw(*screen, *console);
    terminal.expect_shows(*console, window, name);
  }
}
}  // namespace
