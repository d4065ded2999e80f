#pragma once
// The curses screen the game draws on, and the terminal it was opened on: the terminfo entry
// chosen, the encoding, the colours and mouse reports the terminal takes, and its size.
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

// ncurses' function-like macros (erase(), move(), clear()...) would also rewrite member calls.
#ifndef NCURSES_NOMACROS
#define NCURSES_NOMACROS
#endif
#include <curses.h>

#include "terminal_colors.hpp"

class TerminalSession {
 public:
  // On the terminal of in_fd and out_fd; ncurses is given no more of it than largest (columns,
  // rows), from its top left corner.
  TerminalSession(int in_fd, int out_fd, std::pair<int, int> largest)
      : in_fd_{in_fd}, out_fd_{out_fd}, largest_{largest} {}

  // The terminal's names (by default TERM and COLORTERM), its encoding, and the terminfo entry
  // to use. Throws std::runtime_error where the terminal cannot be played in.
  void choose_terminal(std::optional<std::string> term, std::optional<std::string> colorterm);
  // Opens the curses screen on the terminal, with the colours and mouse reports it takes.
  void open();
  // Asks the terminal its size again; ncurses is given no more of it than the largest.
  void follow_terminal_size();
  // Whether ncurses' screen is of another size than the one last followed.
  bool size_changed() const;
  // Sends what was drawn to the terminal.
  void update();
  // A stop gave the terminal back behind ncurses' back: ncurses gives it back too, and its next
  // update takes the terminal again, whole.
  void after_stop();
  // The terminal forgot the mouse mode asked for: it is asked for again after the next update.
  void forget_motion_request() { motion_requested_ = false; }
  // What gives the terminal back where ncurses cannot: the mouse modes off, the attributes,
  // cursor, keypad and screen as they were.
  std::string give_back_bytes() const;
  // Gives the terminal back through ncurses and ends the screen, if one was opened: whether it was.
  bool close_screen();
  // Closes what was opened on the terminal, and puts the locale back.
  void close();

  const std::string& terminal_type() const { return terminal_type_; }
  bool utf8() const { return utf8_; }
  ColorDepth depth() const { return depth_; }
  bool mouse() const { return mouse_; }
  bool mouse_motion() const { return mouse_motion_; }
  std::pair<int, int> known_size() const { return known_size_; }
  std::pair<int, int> terminal_size() const { return terminal_size_; }

 private:
  void set_up_screen();
  void stop_flow_control();

  int in_fd_;
  int out_fd_;
  std::pair<int, int> largest_;
  std::string terminal_type_;
  std::string previous_locale_;
  bool utf8_ = false;
  FILE* out_file_ = nullptr;
  FILE* in_file_ = nullptr;
  SCREEN* screen_ = nullptr;
  ColorDepth depth_ = ColorDepth::none;
  bool own_entry_ = false;  // ncurses reads the game's rewrite of the terminal's entry
  bool mouse_ = false;
  bool mouse_motion_ = false;  // the terminal takes xterm's any-motion mode, which we ask for
  bool motion_requested_ = false;
  std::pair<int, int> known_size_{-1, -1};     // columns and rows of ncurses' screen, as last followed
  std::pair<int, int> terminal_size_{-1, -1};  // what the terminal reports, perhaps more than that
};
