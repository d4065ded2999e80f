#pragma once
// The terminal front end's own state, shared by the files that make it up: the glue that
// starts it and takes the terminal's input (terminal_frontend.cpp), what the terminal can do
// (terminal_capabilities.cpp), drawing (terminal_drawing.cpp), and the signals and giving the
// terminal back (terminal_restore.cpp). Only those include it.
#include <libtcod/console.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// ncurses' function-like macros (erase(), move(), clear()...) would also rewrite member calls.
#ifndef NCURSES_NOMACROS
#define NCURSES_NOMACROS
#endif
#include <curses.h>

#include "terminal_colors.hpp"
#include "terminal_frontend.hpp"
#include "terminal_keys.hpp"
#include "terminal_restore.hpp"
#include "terminal_view.hpp"

struct TerminalFrontend::State {
  Options options;
  std::string terminal_type;
  std::string previous_locale;
  bool utf8 = false;
  FILE* out_file = nullptr;
  FILE* in_file = nullptr;
  SCREEN* screen = nullptr;
  std::optional<TerminalKeys> keys;
  ColorDepth depth = ColorDepth::none;
  bool own_entry = false;  // ncurses reads the game's rewrite of the terminal's entry
  bool mouse = false;
  bool mouse_motion = false;  // the terminal takes xterm's any-motion mode, which we ask for
  bool motion_requested = false;
  int signal_pipe[2] = {-1, -1};
  // The signals the loop hears of, with what handled them before; only those that would have
  // ended the game or are events are taken over, and they are given back at the end.
  std::vector<std::pair<int, struct sigaction>> previous_loop_actions;
  std::array<struct sigaction, terminal_detail::crash_signals.size()> previous_crash_actions{};
  struct sigaction previous_stop_action {};
  bool signals_installed = false;
  std::string restore_bytes;
  bool restored = false;

  // What was drawn: the console's size and place, and whether the terminal was too small.
  int console_w = 0;
  int console_h = 0;
  int origin_x = 0;
  int origin_y = 0;
  bool too_small = false;
  std::vector<int> console_rows;  // the console row each row from origin_y shows
  // The console cell each of those rows shows in each column, as last given to ncurses.
  std::vector<TCOD_ConsoleTile> drawn_cells;
  // A menu taller than a short terminal's rows is paged with Page Up and Page Down, which then
  // reach no screen: how far it is paged, whether some of it is out of sight, and the frame
  // drawn, to draw again when paged.
  int view_scroll = 0;
  int map_top = -1;  // the first map row shown around the player, -1 before any
  bool paged_view = false;
  tcod::ConsolePtr last_frame;
  bool repaint = true;
  std::pair<int, int> known_size{-1, -1};     // columns and rows of ncurses' screen, as last handled
  std::pair<int, int> terminal_size{-1, -1};  // what the terminal reports, perhaps more than that
  // Input left in ncurses' own queue when a wait took its share and stopped.
  bool more_input = false;
  bool input_open = true;
  std::pair<int, int> pointer{-1, -1};

  // terminal_frontend.cpp
  void start();
  void set_up_screen();
  void follow_terminal_size();

  // terminal_capabilities.cpp
  void choose_terminal();
  void set_up_colors();
  void set_up_mouse();

  // terminal_restore.cpp
  void keep_what_is_given_back();
  void install_signals();
  void prepare_crash_restore();
  void restore();
  void give_back_after_cut();
  void stop_flow_control();
  void take_over_stop();

  // terminal_drawing.cpp
  void draw_frame(const TCOD_Console& console);
  void draw_cell(int y, int x, const TCOD_ConsoleTile& tile);
  void draw_changed_cells(const TCOD_Console& console);
  void draw_size_message(int rows, int cols);
  void draw_centred_line(int row, int cols, const std::string& text);
  void draw_paging_marks(const ShownView& view);
  bool page(const Event& key);

  // terminal_frontend.cpp
  void take_signals(std::deque<Event>& events);
  void take_input(std::deque<Event>& events, short revents);
  void take_mouse(std::deque<Event>& events);
  void take_mouse_report(const MEVENT& report, std::deque<Event>& events);
  void on_resize(std::deque<Event>& events);
  std::pair<int, int> tile_at(int column, int row) const;
};
