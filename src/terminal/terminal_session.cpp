#include "terminal_session.hpp"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "closing_output.hpp"
#include "terminal_capabilities.hpp"
#include "terminal_entry.hpp"
#include "terminal_restore.hpp"
#include "text.hpp"

// After curses.h, which the session's header includes with its function-like macros off.
#include <term.h>

using closing_output::write_all;
using terminal_detail::any_motion_off;
using terminal_detail::any_motion_on;
using terminal_detail::CursesWriting;
using terminal_detail::valid_string;

void TerminalSession::choose_terminal(std::optional<std::string> term, std::optional<std::string> colorterm) {
  if (!term) {
    const char* from_environment = std::getenv("TERM");
    if (!from_environment || !*from_environment)
      throw std::runtime_error("TERM is not set: cannot tell what the terminal understands");
    term = from_environment;
  }
  if (!colorterm) {
    const char* from_environment = std::getenv("COLORTERM");
    colorterm = from_environment ? from_environment : "";
  }
  // Characters are written in the user's encoding; anything else only in ASCII.
  previous_locale_ = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "");
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  terminal_type_ = terminal_detail::choose_terminal_type(*term, *colorterm, out_fd_);
}

void TerminalSession::open() {
  set_up_screen();
  depth_ = terminal_detail::start_colors(own_entry_);
  const terminal_detail::MouseReports reports = terminal_detail::start_mouse();
  mouse_ = reports.mouse;
  mouse_motion_ = reports.motion;
}

void TerminalSession::set_up_screen() {
  const int out = ::dup(out_fd_);
  const int in = ::dup(in_fd_);
  out_file_ = out >= 0 ? ::fdopen(out, "w") : nullptr;
  in_file_ = in >= 0 ? ::fdopen(in, "r") : nullptr;
  if (!out_file_ || !in_file_) {
    if (!out_file_ && out >= 0) ::close(out);
    if (!in_file_ && in >= 0) ::close(in);
    throw std::system_error(errno, std::generic_category(), "cannot open the terminal");
  }
  {
    // The entry rewritten is read by newterm() alone: the directory goes right after.
    const std::optional<GameTerminfo> entry = GameTerminfo::make(terminal_type_);
    own_entry_ = entry.has_value();
    std::optional<EnvironmentSetting> reading;
    if (entry) reading.emplace("TERMINFO", entry->directory().string());
    // The size is asked of the terminal by follow_terminal_size(), which bounds it; ncurses
    // starts at 80 × 24, never at LINES and COLUMNS left in the environment by a shell that
    // has since been resized, nor at the entry's size, which some entries (the Linux
    // console's) leave out, nor at a size too large to keep.
    const EnvironmentSetting start_rows{"LINES", "24"};
    const EnvironmentSetting start_columns{"COLUMNS", "80"};
    screen_ = newterm(terminal_type_.c_str(), out_file_, in_file_);
  }
  if (!screen_)
    throw std::runtime_error("ncurses cannot use the terminal type '" + escaped_excerpt(terminal_type_, 64) + "'");
  set_term(screen_);
  cbreak();  // Ctrl+C still interrupts: SIGINT saves the game like a close request
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  leaveok(stdscr, TRUE);
  curs_set(0);
  // ncurses waits a whole second after an Escape for the rest of a sequence; a sequence comes
  // in one piece, so a short wait tells a lone Escape apart without a noticeable delay. A
  // player's own ESCDELAY is kept.
  if (!std::getenv("ESCDELAY")) set_escdelay(25);
  stop_flow_control();
  follow_terminal_size();
}

// Ctrl+S (XOFF) would stop the terminal's output, and the game with it as it writes its next
// frame, until Ctrl+Q; Ctrl+V would hold the next key back. A full-screen game has no use for
// either: with the terminal's flow control and its extended input keys off, Ctrl+S, Ctrl+Q and
// Ctrl+V reach the game as keys (and do nothing there). The keys that send signals stay: the
// game answers Ctrl+C and Ctrl+\ by saving, and Ctrl+Z by giving the terminal back. ncurses
// puts the modes the terminal had before back at the end.
void TerminalSession::stop_flow_control() {
  const int fd = ::fileno(out_file_);
  termios modes{};
  if (::tcgetattr(fd, &modes) != 0) return;
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  modes.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);
  if (::tcsetattr(fd, TCSANOW, &modes) == 0) def_prog_mode();
}

void TerminalSession::follow_terminal_size() {
  winsize size{};
  int rows = 0;
  int cols = 0;
  getmaxyx(stdscr, rows, cols);
  if (::ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    terminal_size_ = {size.ws_col, size.ws_row};
  else
    terminal_size_ = {cols, rows};
  const int wanted_cols = std::min(terminal_size_.first, largest_.first);
  const int wanted_rows = std::min(terminal_size_.second, largest_.second);
  if (is_term_resized(wanted_rows, wanted_cols)) resizeterm(wanted_rows, wanted_cols);
  getmaxyx(stdscr, rows, cols);
  known_size_ = {cols, rows};
}

bool TerminalSession::size_changed() const {
  int rows = 0;
  int cols = 0;
  getmaxyx(stdscr, rows, cols);
  return std::pair{cols, rows} != known_size_;
}

void TerminalSession::update() {
  wnoutrefresh(stdscr);
  const CursesWriting writing{out_file_};
  doupdate();
  // After ncurses' own request for mouse reports, which the first update sends and which would
  // otherwise replace this one.
  if (mouse_motion_ && !motion_requested_) motion_requested_ = write_all(::fileno(out_file_), any_motion_on);
}

void TerminalSession::after_stop() {
  const CursesWriting writing{out_file_};
  endwin();
  motion_requested_ = false;
}

std::string TerminalSession::give_back_bytes() const {
  std::string bytes;
  if (mouse_motion_) bytes += any_motion_off;
  const char* mouse_off = tigetstr("XM");
  if (valid_string(mouse_off)) {
    if (const char* off = tiparm(mouse_off, 0)) bytes += off;
  }
  for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
    if (const char* sequence = tigetstr(name); valid_string(sequence)) bytes += sequence;
  }
  return bytes;
}

bool TerminalSession::close_screen() {
  if (!screen_) return false;
  {
    // After a close request ncurses writes nowhere: what gives the terminal back is sent
    // afterwards, for as long as the terminal takes it.
    terminal_detail::cut_output_if_closing(out_file_);
    // ncurses' own output is all sent by now: this goes before its switching the mouse off.
    const CursesWriting writing{out_file_};
    if (mouse_motion_) write_all(::fileno(out_file_), any_motion_off);
    if (mouse_) mousemask(0, nullptr);
    endwin();
    std::fflush(out_file_);
  }
  delscreen(screen_);
  screen_ = nullptr;
  return true;
}

void TerminalSession::close() {
  if (out_file_) std::fclose(out_file_);
  if (in_file_) std::fclose(in_file_);
  out_file_ = in_file_ = nullptr;
  if (!previous_locale_.empty()) std::setlocale(LC_CTYPE, previous_locale_.c_str());
}
