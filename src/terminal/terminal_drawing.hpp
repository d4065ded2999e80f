#pragma once
// Drawing the console on the terminal: its cells as ncurses cells (glyphs, colours at the
// terminal's depth), a menu taller than a short terminal paged, and the line asking for a
// larger terminal where the console does not fit.
#include <libtcod/console.h>

#include <string>

#include "event.hpp"
#include "terminal_layout.hpp"
#include "terminal_session.hpp"
#include "terminal_view.hpp"

class TerminalDrawing {
 public:
  explicit TerminalDrawing(TerminalSession& session) : session_{session} {}

  void draw_frame(const TCOD_Console& console);
  // A frame the player saw that is not drawn here: the map will be placed as it would have been
  // after it, since where a short terminal shows it depends on the frames before.
  void follow_frame(const TCOD_Console& console);
  // Whether the terminal shows the map of a console of `console_rows` rows by scrolling it.
  bool scrolls_the_map(int console_rows) const;
  // Pages a menu taller than the terminal's rows with Page Up and Page Down and draws it again:
  // whether `key` did, in which case it reaches no screen.
  bool page(const Event& key);
  // The next tall screen starts at its top.
  void scroll_to_top() { view_scroll_ = 0; }
  // The terminal changed size: its size is asked again, and the next frame draws it whole.
  void on_resize();

  const TerminalLayout& layout() const { return layout_; }

 private:
  void draw_cell(int y, int x, const TCOD_ConsoleTile& tile);
  void draw_shown_rows(const TCOD_Console& console, int rows, int cols);
  void draw_changed_cells(const TCOD_Console& console);
  void draw_size_message(int rows, int cols);
  void draw_centred_line(int row, int cols, const std::string& text);
  void draw_paging_marks(const ShownView& view);

  TerminalSession& session_;
  TerminalLayout layout_;
  // A menu taller than a short terminal's rows is paged with Page Up and Page Down, which then
  // reach no screen: how far it is paged, whether some of it is out of sight, and the frame
  // drawn, to draw again when paged.
  int view_scroll_ = 0;
  int map_top_ = -1;  // the first map row shown around the player, -1 before any
  bool paged_view_ = false;
  tcod::ConsolePtr last_frame_;
  bool repaint_ = true;
};
