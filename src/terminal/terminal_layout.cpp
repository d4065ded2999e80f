/*
 * Maps terminal places to console cells and remembers the tile last recorded at each place, so
 * that only changed cells need drawing. A frame needs set_console() and resize() before place(),
 * because resize() drops the rows the lookups work from.
 */
#include "terminal_layout.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "terminal_view.hpp"

namespace {
// What no console cell holds: a place on the terminal whose cell must be drawn again.
constexpr TCOD_ConsoleTile undrawn{INT_MIN, {0, 0, 0, 0}, {0, 0, 0, 0}};

bool same_tile(const TCOD_ConsoleTile& a, const TCOD_ConsoleTile& b) {
  return a.ch == b.ch && std::memcmp(&a.fg, &b.fg, sizeof a.fg) == 0 && std::memcmp(&a.bg, &b.bg, sizeof a.bg) == 0;
}
}  // namespace

bool TerminalLayout::too_small_for(int console_w, int console_h, int cols, int rows) {
  // A console shorter than the fewest rows needs only its own height.
  return cols < console_w || rows < std::min(console_h, fewest_terminal_rows);
}

void TerminalLayout::set_console(int console_w, int console_h) {
  console_w_ = console_w;
  console_h_ = console_h;
}

void TerminalLayout::resize(int cols, int rows) {
  too_small_ = too_small_for(console_w_, console_h_, cols, rows);
  rows_.clear();
}

void TerminalLayout::place(int x, int y, std::vector<int> rows) {
  // Remembered tiles belong to terminal places: a moved origin voids them, while scrolling to
  // other rows keeps them for comparison.
  if (x != origin_x_ || y != origin_y_) drawn_cells_.clear();
  origin_x_ = x;
  origin_y_ = y;
  rows_ = std::move(rows);
}

std::pair<int, int> TerminalLayout::tile_at(int column, int row) const {
  const int x = column - origin_x_;
  const int shown = row - origin_y_;
  // With origin (10, 2) and rows {0, 5}, column 12, row 3 gives {2, 5}.
  if (x < 0 || shown < 0 || x >= console_w_ || shown >= static_cast<int>(rows_.size())) return {-1, -1};
  return {x, rows_[static_cast<std::size_t>(shown)]};
}

// The cells shown are kept for the rows and width of the frame; any other frame starts anew.
std::size_t TerminalLayout::cell_index(int row, int x) {
  const std::size_t cells = rows_.size() * static_cast<std::size_t>(console_w_);
  if (drawn_cells_.size() != cells) drawn_cells_.assign(cells, undrawn);
  // The row counts from the origin: at width 80, row 2, x 5 gives 165.
  return static_cast<std::size_t>(row) * static_cast<std::size_t>(console_w_) + static_cast<std::size_t>(x);
}

bool TerminalLayout::changes(int row, int x, const TCOD_ConsoleTile& tile) {
  TCOD_ConsoleTile& shown = drawn_cells_[cell_index(row, x)];
  if (same_tile(shown, tile)) return false;
  // Recorded before anything is drawn, so the caller must draw the cell on true.
  shown = tile;
  return true;
}

void TerminalLayout::forget(int row, int x) { drawn_cells_[cell_index(row, x)] = undrawn; }
