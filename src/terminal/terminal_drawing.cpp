#include "terminal_drawing.hpp"

#include <algorithm>
#include <array>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "render_functions.hpp"
#include "terminal_cells.hpp"
#include "terminal_colors.hpp"

namespace {
// Line drawing where the locale cannot encode it: the terminal's own line-drawing set.
const cchar_t* line_drawing(int ch) {
  switch (ch) {
    case 0x2500: return WACS_HLINE;
    case 0x2502: return WACS_VLINE;
    case 0x250c: return WACS_ULCORNER;
    case 0x2510: return WACS_URCORNER;
    case 0x2514: return WACS_LLCORNER;
    case 0x2518: return WACS_LRCORNER;
    case 0x251c: return WACS_LTEE;
    case 0x2524: return WACS_RTEE;
    case 0x252c: return WACS_TTEE;
    case 0x2534: return WACS_BTEE;
    case 0x253c: return WACS_PLUS;
    case 0x2550: return WACS_D_HLINE;
    case 0x2551: return WACS_D_VLINE;
    case 0x2554: return WACS_D_ULCORNER;
    case 0x2557: return WACS_D_URCORNER;
    case 0x255a: return WACS_D_LLCORNER;
    case 0x255d: return WACS_D_LRCORNER;
    case 0x2588: return WACS_BLOCK;
    case 0x2591:
    case 0x2592:
    case 0x2593: return WACS_CKBOARD;
    default: return nullptr;
  }
}

attr_t curses_attributes(unsigned attributes) {
  attr_t curses = A_NORMAL;
  if (attributes & attribute_bold) curses |= A_BOLD;
  if (attributes & attribute_reverse) curses |= A_REVERSE;
  if (attributes & attribute_underline) curses |= A_UNDERLINE;
  return curses;
}
}  // namespace

void TerminalDrawing::draw_cell(int y, int x, const TCOD_ConsoleTile& tile) {
  const TerminalCell shown = terminal_cell(tile, session_.depth());
  attr_t attributes = curses_attributes(shown.attributes);
  int pair = 0;
  // ncurses recycles the pair used longest ago when all are taken: a frame never needs them all.
  if (session_.depth() != ColorDepth::none) pair = std::max(alloc_pair(shown.fg, shown.bg), 0);
  std::array<wchar_t, CCHARW_MAX> text{};
  const cchar_t* line = session_.utf8() || !window_draws_glyph(shown.ch) ? nullptr : line_drawing(shown.ch);
  if (line) {
    attr_t line_attributes = A_NORMAL;
    short unused_pair = 0;
    getcchar(line, text.data(), &line_attributes, &unused_pair, nullptr);
    attributes |= line_attributes;
  } else {
    text[0] = terminal_glyph(shown.ch, session_.utf8());
    text[1] = L'\0';
  }
  cchar_t cell;
  setcchar(&cell, text.data(), attributes, 0, &pair);
  // The last cell of the screen cannot move the cursor on: ncurses reports that, yet draws it.
  mvwadd_wch(stdscr, y, x, &cell);
}

void TerminalDrawing::draw_size_message(int rows, int cols) {
  if (rows <= 0 || cols <= 0) return;
  // The terminal's own size: ncurses may have been given less of it.
  const auto [terminal_cols, terminal_rows] = session_.terminal_size();
  const std::string size_now = std::to_string(terminal_cols) + " x " + std::to_string(terminal_rows);
  // Fewer rows than the console's show the map around what matters, down to a limit.
  const std::string size_needed =
      std::to_string(layout_.console_w()) + " x " + std::to_string(std::min(layout_.console_h(), fewest_terminal_rows));
  std::string text = "Velkaran needs a terminal of at least " + size_needed + "; this one is " + size_now + ".";
  if (static_cast<int>(text.size()) > cols) text = "Need " + size_needed + ", have " + size_now;
  draw_centred_line(rows / 2, cols, text);
  // The keys the game still takes: a player who cannot resize the terminal is not stuck.
  if (rows / 2 + 1 < rows) draw_centred_line(rows / 2 + 1, cols, "q or Escape quits.");
}

void TerminalDrawing::draw_centred_line(int row, int cols, const std::string& text) {
  // Drawn like everything else: from the cells of a console.
  const tcod::ConsolePtr line = tcod::new_console(cols, 1);
  static constexpr TCOD_ColorRGB white{255, 255, 255};
  static constexpr TCOD_ColorRGB black{0, 0, 0};
  for (TCOD_ConsoleTile& tile : *line) tile = {' ', {255, 255, 255, 255}, {0, 0, 0, 255}};
  print_text(*line, cols / 2, 0, text, &white, &black, TCOD_BKGND_SET, TCOD_CENTER);
  const int text_start = std::max(0, (cols - static_cast<int>(text.size())) / 2 - 1);
  const int text_end = std::min(cols, text_start + static_cast<int>(text.size()) + 2);
  for (int x = text_start; x < text_end; ++x) draw_cell(row, x, line->at(x, 0));
}

// Where a menu runs past the rows shown: "PgUp: more" on the first of its rows, "PgDn: more" on
// the last, at the right edge.
void TerminalDrawing::draw_paging_marks(const ShownView& view) {
  static constexpr TCOD_ColorRGBA black{0, 0, 0, 255};
  static constexpr TCOD_ColorRGBA white{255, 255, 255, 255};
  const int band = static_cast<int>(view.rows.size()) - std::max(0, layout_.console_h() - map_area_rows);
  const auto mark = [&](int row, std::string_view text) {
    const int left = layout_.console_w() - static_cast<int>(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      const int x = left + static_cast<int>(i);
      draw_cell(layout_.origin_y() + row, layout_.origin_x() + x, TCOD_ConsoleTile{text[i], black, white});
      // The console's own cell goes back there when the mark goes.
      layout_.forget(row, x);
    }
  };
  if (band <= 0) return;
  if (view.more_above) mark(0, " PgUp: more ");
  if (view.more_below) mark(band - 1, " PgDn: more ");
}

// Only the cells that differ from what the terminal shows at their place reach ncurses, whose
// own comparison of its whole screen is then the only work a frame does for the rest.
void TerminalDrawing::draw_changed_cells(const TCOD_Console& console) {
  const std::vector<int>& rows = layout_.rows();
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    for (int x = 0; x < console.w; ++x) {
      const TCOD_ConsoleTile& tile = console.at(x, rows[static_cast<std::size_t>(row)]);
      if (layout_.changes(row, x, tile)) draw_cell(layout_.origin_y() + row, layout_.origin_x() + x, tile);
    }
  }
}

// The console centred on a terminal large enough for it; a shorter terminal shows some of its
// rows, a tall enough one all of them.
void TerminalDrawing::draw_shown_rows(const TCOD_Console& console, int rows, int cols) {
  ShownView view;
  std::vector<int> shown;
  if (rows < console.h) {
    view = shown_view(console, rows, view_scroll_, map_top_);
    view_scroll_ = view.scroll;
    map_top_ = view.map_top;
    shown = view.rows;
  } else {
    for (int y = 0; y < console.h; ++y) shown.push_back(y);
  }
  layout_.place((cols - console.w) / 2, std::max(0, (rows - console.h) / 2), std::move(shown));
  draw_changed_cells(console);
  paged_view_ = view.more_above || view.more_below;
  draw_paging_marks(view);
}

void TerminalDrawing::draw_frame(const TCOD_Console& console) {
  // Kept to be drawn again when the player pages a menu the terminal cannot show whole.
  if (&console != last_frame_.get()) {
    if (!last_frame_ || last_frame_->w != console.w || last_frame_->h != console.h)
      last_frame_ = tcod::new_console(console.w, console.h);
    std::copy(console.begin(), console.end(), last_frame_->begin());
  }
  layout_.set_console(console.w, console.h);
  int rows = 0;
  int cols = 0;
  getmaxyx(stdscr, rows, cols);
  const bool too_small_now = TerminalLayout::too_small_for(console.w, console.h, cols, rows);
  if (repaint_ || too_small_now != layout_.too_small()) {
    werase(stdscr);
    layout_.forget_all();
    // After a change of size the terminal may show anything: everything is sent again.
    if (repaint_) clearok(curscr, TRUE);
    repaint_ = false;
  }
  layout_.set_too_small(too_small_now);
  if (too_small_now) {
    layout_.forget_all();
    draw_size_message(rows, cols);
  } else {
    draw_shown_rows(console, rows, cols);
  }
  session_.update();
}

bool TerminalDrawing::scrolls_the_map(int console_rows) const { return getmaxy(stdscr) < console_rows; }

void TerminalDrawing::follow_frame(const TCOD_Console& console) {
  int rows = 0;
  int cols = 0;
  getmaxyx(stdscr, rows, cols);
  if (rows >= console.h || TerminalLayout::too_small_for(console.w, console.h, cols, rows)) return;
  map_top_ = shown_view(console, rows, 0, map_top_).map_top;
}

bool TerminalDrawing::page(const Event& key) {
  if (!paged_view_ || !last_frame_ || (key.mods & all_mods) != 0) return false;
  if (key.key != Key::page_up && key.key != Key::page_down) return false;
  // A page is the rows shown less two, so that each page shows the last lines of the one before.
  const int band = static_cast<int>(layout_.rows().size()) - std::max(0, layout_.console_h() - map_area_rows);
  const int step = std::max(1, band - 2);
  view_scroll_ += key.key == Key::page_down ? step : -step;
  draw_frame(*last_frame_);
  return true;
}

void TerminalDrawing::on_resize() {
  session_.follow_terminal_size();
  repaint_ = true;
  const auto [cols, rows] = session_.known_size();
  // The rows shown, and where, are known again once the next frame is drawn.
  layout_.resize(cols, rows);
}
