#pragma once
// What the terminal shows of the console, and where: the console's place on the terminal, the
// console row each of the terminal's rows shows, and the cells as last given to ncurses, so that
// a frame sends only the cells that changed and a mouse report is read as the cell it points at.
#include <libtcod/console.h>

#include <cstddef>
#include <utility>
#include <vector>

class TerminalLayout {
 public:
  // Whether a terminal of cols × rows is too small to show a console of console_w × console_h:
  // it needs the console's width, and its height or fewest_terminal_rows, whichever is less.
  static bool too_small_for(int console_w, int console_h, int cols, int rows);

  // The console about to be drawn, of console_w × console_h cells.
  void set_console(int console_w, int console_h);
  // A change of the terminal's size to cols × rows: nothing is known to be shown until the next
  // frame places the console again.
  void resize(int cols, int rows);
  void set_too_small(bool too_small) { too_small_ = too_small; }
  // The console at (x, y) of the terminal, its rows `rows` shown from there down.
  void place(int x, int y, std::vector<int> rows);

  // The console cell shown at the terminal's column and row; (-1, -1) off the console.
  std::pair<int, int> tile_at(int column, int row) const;

  // Whether the cell of the shown row `row`, column x, is other than `tile`; records it as shown.
  bool changes(int row, int x, const TCOD_ConsoleTile& tile);
  // The terminal may show anything at that cell, or at all of them: they are drawn again.
  void forget(int row, int x);
  void forget_all() { drawn_cells_.clear(); }

  bool too_small() const { return too_small_; }
  int console_w() const { return console_w_; }
  int console_h() const { return console_h_; }
  int origin_x() const { return origin_x_; }
  int origin_y() const { return origin_y_; }
  const std::vector<int>& rows() const { return rows_; }

 private:
  std::size_t cell_index(int row, int x);

  int console_w_ = 0;
  int console_h_ = 0;
  int origin_x_ = 0;
  int origin_y_ = 0;
  bool too_small_ = false;
  std::vector<int> rows_;  // the console row each row from origin_y_ shows
  // The console cell each of those rows shows in each column, as last given to ncurses.
  std::vector<TCOD_ConsoleTile> drawn_cells_;
};
