#pragma once
// The terminal the game was started from, as a front end beside the window: the console's
// cells drawn through ncursesw (which sends only the cells that changed), and the terminal's
// keys, mouse reports, size changes and signals turned into our own events.
//
// The console keeps its 80 × 50 cells, centred in a larger terminal. A terminal of fewer rows,
// down to 24, shows the status panel whole and as much of the map area as fits, around what
// matters on the screen drawn (terminal_view.hpp). A smaller one shows a line asking for the
// size the game needs, and the game waits until the terminal is large enough again, taking no
// input but q and Escape, which quit as a close request does.
// Every signal that would end the program and is no fault (SIGTERM, SIGINT, SIGHUP, SIGQUIT,
// SIGUSR1, SIGALRM, SIGPIPE, SIGXCPU...) arrives as the close request, which saves a game in
// progress; a stop (Ctrl+Z) gives the terminal back until the game goes on. The terminal is
// given back as it was (modes, cursor, colours, mouse reporting) when the front end goes, and
// also when the program crashes. Writing to the terminal never keeps a close request waiting:
// the terminal's flow control (Ctrl+S) is off while the game runs, and a frame the terminal
// will not take is cut short.
#include <libtcod/console.h>

#include <chrono>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "frontend.hpp"
#include "terminal_colors.hpp"

// Whether the game belongs in the terminal without being asked: no display to open a window
// on (neither DISPLAY nor WAYLAND_DISPLAY set to anything), and a terminal on both standard
// input and standard output.
bool no_display_but_a_terminal(const char* display, const char* wayland_display, bool stdin_is_terminal,
                               bool stdout_is_terminal);

class TerminalFrontend : public Frontend {
 public:
  // ncurses keeps three copies of its screen, and clears and compares all of it after a change
  // of size; past 32767 columns or rows it cannot hold one at all. Whatever the terminal
  // reports (up to 65535 × 65535), ncurses is given no more than this much of it, from its top
  // left corner: the console is centred in that, which is the whole terminal but for the
  // largest ones, and a frame or a resize costs what it does in a large terminal.
  static constexpr int max_screen_columns = 1024;
  static constexpr int max_screen_rows = 512;

  struct Options {
    int in_fd = 0;
    int out_fd = 1;
    std::optional<std::string> term;       // the terminfo entry; by default $TERM
    std::optional<std::string> colorterm;  // what the terminal says of its colours; by default $COLORTERM
  };

  // Takes over the terminal at once. Throws std::runtime_error, leaving the terminal as it
  // was, when it cannot (TERM unset, unknown to terminfo or a terminal that cannot move its
  // cursor, such as "dumb"; no terminal on the descriptors).
  TerminalFrontend();
  explicit TerminalFrontend(const Options& options);
  ~TerminalFrontend() override;
  TerminalFrontend(const TerminalFrontend&) = delete;
  TerminalFrontend& operator=(const TerminalFrontend&) = delete;

  void present(const TCOD_Console& console) override;
  std::deque<Event> wait_events() override;
  std::deque<Event> wait_events_for(std::chrono::milliseconds limit) override;
  // With 16 colours or fewer, walls and floors are told apart by glyphs and attributes chosen
  // from the game's own colours.
  bool shows_exact_colours() const override;
  bool follows_unshown_frames(int console_rows) const override;
  void follow_unshown(const TCOD_Console& console) override;

  // Gives the terminal back now; the destructor does it otherwise. Safe to call twice.
  void restore();

  ColorDepth color_depth() const;
  // The terminfo entry in use (a direct-colour companion of $TERM when COLORTERM asks for it).
  const std::string& terminal_type() const;
  // Whether the terminal reports the mouse, and its movements too.
  bool reports_mouse() const;

 private:
  std::deque<Event> wait(std::optional<std::chrono::milliseconds> limit);

  struct State;
  std::unique_ptr<State> state_;
};

// What runs in the terminal: the game's loop, given the terminal as its front end and the
// streams it writes its output and reports to; it returns the exit status.
using TerminalPlay = std::function<int(Frontend& terminal, std::ostream& out, std::ostream& err)>;

// Runs `play` in the terminal and returns its exit status. What the
// program writes to standard output and standard error while the terminal shows the game
// (std::cout and std::cerr, `out` and `err`) is held back and written to `out` and `err` once
// the terminal is restored, so that "Game saved." and failure reports are readable; a flood of
// reports is cut short rather than held without bound.
int play_in_terminal(const TerminalPlay& play, std::ostream& out, std::ostream& err);
