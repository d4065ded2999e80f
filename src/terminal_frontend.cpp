#include "terminal_frontend.hpp"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// ncurses' function-like macros (erase(), move(), clear()...) would also rewrite member calls.
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iostream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "render_functions.hpp"
#include "terminal_keys.hpp"
#include "window_keys.hpp"

bool no_display_but_a_terminal(const char* display, const char* wayland_display, bool stdin_is_terminal,
                               bool stdout_is_terminal) {
  const bool has_display = (display && *display) || (wayland_display && *wayland_display);
  return !has_display && stdin_is_terminal && stdout_is_terminal;
}

namespace {
// Signals reach the loop through a pipe, so that the wait for input wakes for them and none is
// lost between two waits. Only one terminal front end exists at a time.
int signal_pipe_write = -1;
// Written whole by the crash handler: what gives the terminal back, prepared beforehand since
// nothing else is safe to call there.
std::string* crash_restore_bytes = nullptr;
int crash_restore_fd = -1;
termios crash_restore_modes{};
bool crash_restore_modes_valid = false;

// A change of size, the three that end a game like a close request, and the return from a
// stop (Ctrl+Z), after which the terminal has forgotten the mouse mode we asked for.
constexpr std::array<int, 5> EVENT_SIGNALS{SIGWINCH, SIGTERM, SIGINT, SIGHUP, SIGCONT};
// The signals that end the program at once; the terminal is restored before they do. The first
// four are faults, raised again by the instruction that caused them once the handler returns.
constexpr std::array<int, 6> CRASH_SIGNALS{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
constexpr std::size_t FAULTS = 4;
// What handled them before, put back by the crash handler so that it handles them once more.
std::array<struct sigaction, CRASH_SIGNALS.size()> crash_previous_actions{};

void on_event_signal(int signal_number) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signal_number);
  // A full pipe already holds more signals than the loop needs to see.
  [[maybe_unused]] const ssize_t written = ::write(signal_pipe_write, &byte, 1);
  errno = saved;
}

void on_crash_signal(int signal_number) {
  if (crash_restore_bytes && crash_restore_fd >= 0) {
    [[maybe_unused]] const ssize_t written =
        ::write(crash_restore_fd, crash_restore_bytes->data(), crash_restore_bytes->size());
    if (crash_restore_modes_valid) ::tcsetattr(crash_restore_fd, TCSANOW, &crash_restore_modes);
  }
  for (std::size_t i = 0; i < CRASH_SIGNALS.size(); ++i) {
    if (CRASH_SIGNALS[i] != signal_number) continue;
    // The handler from before (the default, or a sanitizer's) takes the signal again: a fault
    // recurs when its instruction runs again, the others are sent anew.
    ::sigaction(signal_number, &crash_previous_actions[i], nullptr);
    if (i >= FAULTS) ::raise(signal_number);
  }
}

// xterm's mode that reports every movement of the pointer, not only those with a button held.
constexpr std::string_view ANY_MOTION_ON = "\033[?1003h";
constexpr std::string_view ANY_MOTION_OFF = "\033[?1003l";

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool valid_string(const char* capability) { return capability != nullptr && capability != reinterpret_cast<char*>(-1); }

// Whether the terminal description loaded last takes 24-bit colours: terminfo's RGB, a flag
// in most entries, a number or a string in some.
bool loaded_entry_has_rgb() { return tigetflag("RGB") > 0 || tigetnum("RGB") > 0 || valid_string(tigetstr("RGB")); }

// Loads an entry only to look at it. Returns whether terminfo has it, and whether it has RGB.
std::pair<bool, bool> look_up_entry(const std::string& name, int fd) {
  int status = 0;
  if (setupterm(name.c_str(), fd, &status) != OK || status != 1) return {false, false};
  const bool rgb = loaded_entry_has_rgb();
  del_curterm(cur_term);
  return {true, rgb};
}

// The entry to use: $TERM's own, or its direct-colour companion when COLORTERM says that the
// terminal takes 24-bit colours and $TERM's entry does not say so.
std::string choose_terminal_type(const std::string& term, const std::string& colorterm, int fd) {
  const auto [known, rgb] = look_up_entry(term, fd);
  if (!known) throw std::runtime_error("the terminal type '" + term + "' (TERM) is unknown to terminfo");
  if (rgb || !colorterm_says_direct(colorterm.c_str())) return term;
  const std::string companion = direct_color_companion(term);
  const auto [companion_known, companion_rgb] = look_up_entry(companion, fd);
  return companion_known && companion_rgb ? companion : term;
}

// Holds what the program writes while the terminal shows the game, up to a limit.
class HeldOutput : public std::streambuf {
 public:
  explicit HeldOutput(std::size_t limit) : limit_{limit} {}

  void forward(std::ostream& out) const {
    out << kept_;
    if (dropped_ > 0) out << "velkaran: " << dropped_ << " more bytes of messages were dropped\n";
    out.flush();
  }

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    xsputn(&c, 1);
    return ch;
  }

  std::streamsize xsputn(const char* text, std::streamsize count) override {
    const auto size = static_cast<std::size_t>(count);
    const std::size_t room = limit_ - std::min(limit_, kept_.size());
    kept_.append(text, std::min(room, size));
    dropped_ += size - std::min(room, size);
    return count;
  }

 private:
  std::size_t limit_;
  std::string kept_;
  std::size_t dropped_ = 0;
};

// Points a standard stream at another buffer for as long as it lives.
class Redirect {
 public:
  Redirect(std::ostream& stream, std::streambuf* buffer) : stream_{stream}, previous_{stream.rdbuf(buffer)} {}
  ~Redirect() { stream_.rdbuf(previous_); }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  std::ostream& stream_;
  std::streambuf* previous_;
};

// Light on dark or dark on light, for a terminal without colours.
int luminance(TCOD_ColorRGBA color) { return 299 * color.r + 587 * color.g + 114 * color.b; }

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
}  // namespace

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
  bool mouse = false;
  bool mouse_motion = false;  // the terminal reports in SGR form, where we ask for every movement
  bool motion_requested = false;
  int signal_pipe[2] = {-1, -1};
  std::array<struct sigaction, EVENT_SIGNALS.size()> previous_event_actions{};
  std::array<struct sigaction, CRASH_SIGNALS.size()> previous_crash_actions{};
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
  bool repaint = true;
  std::pair<int, int> known_size{-1, -1};  // columns and rows, as last handled
  // Input left in ncurses' own queue when a wait took its share and stopped.
  bool more_input = false;
  bool input_open = true;
  std::pair<int, int> pointer{-1, -1};

  void start();
  void set_up_screen();
  void set_up_colors();
  void set_up_mouse();
  void install_signals();
  void prepare_crash_restore();
  void restore();

  void draw_cell(int y, int x, const TCOD_ConsoleTile& tile);
  void draw_size_message(int rows, int cols);
  wchar_t glyph(int ch) const;

  void take_signals(std::deque<Event>& events);
  void take_input(std::deque<Event>& events, short revents);
  void take_mouse(std::deque<Event>& events);
  void take_mouse_report(const MEVENT& report, std::deque<Event>& events);
  void on_resize(std::deque<Event>& events);
  std::pair<int, int> tile_at(int column, int row) const;
};

TerminalFrontend::TerminalFrontend() : TerminalFrontend(Options{}) {}

TerminalFrontend::TerminalFrontend(const Options& options) : state_{std::make_unique<State>()} {
  state_->options = options;
  try {
    state_->start();
  } catch (...) {
    state_->restore();
    throw;
  }
}

TerminalFrontend::~TerminalFrontend() { restore(); }

void TerminalFrontend::restore() { state_->restore(); }

ColorDepth TerminalFrontend::color_depth() const { return state_->depth; }

const std::string& TerminalFrontend::terminal_type() const { return state_->terminal_type; }

bool TerminalFrontend::reports_mouse() const { return state_->mouse && state_->mouse_motion; }

void TerminalFrontend::State::start() {
  if (signal_pipe_write != -1) throw std::logic_error("the terminal is already in use by the game");
  if (!::isatty(options.in_fd) || !::isatty(options.out_fd))
    throw std::runtime_error("standard input and output must be a terminal to play in it");
  if (!options.term) {
    const char* term = std::getenv("TERM");
    if (!term || !*term) throw std::runtime_error("TERM is not set: cannot tell what the terminal understands");
    options.term = term;
  }
  if (!options.colorterm) {
    const char* colorterm = std::getenv("COLORTERM");
    options.colorterm = colorterm ? colorterm : "";
  }
  // Characters are written in the user's encoding; anything else only in ASCII.
  previous_locale = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "");
  utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

  terminal_type = choose_terminal_type(*options.term, *options.colorterm, options.out_fd);
  // The modes the terminal has before ncurses changes them, for the crash handler to put back.
  crash_restore_modes_valid = ::tcgetattr(options.in_fd, &crash_restore_modes) == 0;
  // The handlers ncurses installs for these are replaced by ours, and all go when we do.
  for (std::size_t i = 0; i < EVENT_SIGNALS.size(); ++i)
    sigaction(EVENT_SIGNALS[i], nullptr, &previous_event_actions[i]);
  for (std::size_t i = 0; i < CRASH_SIGNALS.size(); ++i)
    sigaction(CRASH_SIGNALS[i], nullptr, &previous_crash_actions[i]);
  sigaction(SIGTSTP, nullptr, &previous_stop_action);
  signals_installed = true;
  set_up_screen();
  set_up_colors();
  set_up_mouse();
  keys.emplace();
  prepare_crash_restore();
  install_signals();
}

void TerminalFrontend::State::set_up_screen() {
  // The size comes from the terminal itself, never from LINES and COLUMNS left in the
  // environment by a shell that has since been resized.
  use_tioctl(TRUE);
  const int out = ::dup(options.out_fd);
  const int in = ::dup(options.in_fd);
  out_file = out >= 0 ? ::fdopen(out, "w") : nullptr;
  in_file = in >= 0 ? ::fdopen(in, "r") : nullptr;
  if (!out_file || !in_file) {
    if (!out_file && out >= 0) ::close(out);
    if (!in_file && in >= 0) ::close(in);
    throw std::system_error(errno, std::generic_category(), "cannot open the terminal");
  }
  screen = newterm(terminal_type.c_str(), out_file, in_file);
  if (!screen) throw std::runtime_error("ncurses cannot use the terminal type '" + terminal_type + "'");
  set_term(screen);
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
  int rows = 0;
  int cols = 0;
  getmaxyx(stdscr, rows, cols);
  known_size = {cols, rows};
}

void TerminalFrontend::State::set_up_colors() {
  if (!has_colors() || start_color() != OK) {
    depth = ColorDepth::none;
    return;
  }
  // The margins round a console smaller than the terminal keep the terminal's own colours.
  use_default_colors();
  depth = ::color_depth(true, COLORS);
}

void TerminalFrontend::State::set_up_mouse() {
  const char* report = tigetstr("kmous");
  if (!valid_string(report)) return;
  // Presses and releases as they come: asked for clicks, ncurses would merge a press and its
  // release into one, and wait a moment to see whether a release follows.
  constexpr mmask_t wanted = BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON2_PRESSED | BUTTON2_RELEASED | BUTTON3_PRESSED |
                             BUTTON3_RELEASED | BUTTON4_PRESSED | BUTTON5_PRESSED | REPORT_MOUSE_POSITION;
  mouse = mousemask(wanted, nullptr) != 0;
  if (!mouse) return;
  mouseinterval(0);
  // ncurses asks xterm for presses and releases only; movements need the any-motion mode,
  // where the terminal reports in SGR form, which ncurses decodes.
  mouse_motion = std::strcmp(report, "\033[<") == 0;
}

void TerminalFrontend::State::prepare_crash_restore() {
  if (mouse_motion) restore_bytes += ANY_MOTION_OFF;
  const char* mouse_off = tigetstr("XM");
  if (valid_string(mouse_off)) {
    if (const char* off = tiparm(mouse_off, 0)) restore_bytes += off;
  }
  for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
    if (const char* sequence = tigetstr(name); valid_string(sequence)) restore_bytes += sequence;
  }
  crash_restore_bytes = &restore_bytes;
  crash_restore_fd = options.out_fd;
}

void TerminalFrontend::State::install_signals() {
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot make the signal pipe");
  signal_pipe_write = signal_pipe[1];
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = on_event_signal;
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < EVENT_SIGNALS.size(); ++i) {
    // A signal the game was started to ignore (nohup's hang-up) stays ignored.
    if (previous_event_actions[i].sa_handler == SIG_IGN) continue;
    sigaction(EVENT_SIGNALS[i], &action, nullptr);
  }
  struct sigaction crash {};
  sigemptyset(&crash.sa_mask);
  crash.sa_handler = on_crash_signal;
  crash.sa_flags = SA_NODEFER;
  crash_previous_actions = previous_crash_actions;
  for (const int signal_number : CRASH_SIGNALS) sigaction(signal_number, &crash, nullptr);
}

void TerminalFrontend::State::restore() {
  if (restored) return;
  restored = true;
  if (screen) {
    // ncurses' own output is all sent by now: this goes before its switching the mouse off.
    if (mouse_motion) write_all(options.out_fd, ANY_MOTION_OFF);
    if (mouse) mousemask(0, nullptr);
    endwin();
    std::fflush(out_file);
    delscreen(screen);
    screen = nullptr;
  }
  if (signals_installed) {
    for (std::size_t i = 0; i < EVENT_SIGNALS.size(); ++i)
      sigaction(EVENT_SIGNALS[i], &previous_event_actions[i], nullptr);
    for (std::size_t i = 0; i < CRASH_SIGNALS.size(); ++i)
      sigaction(CRASH_SIGNALS[i], &previous_crash_actions[i], nullptr);
    sigaction(SIGTSTP, &previous_stop_action, nullptr);
  }
  if (crash_restore_bytes == &restore_bytes) {
    crash_restore_bytes = nullptr;
    crash_restore_fd = -1;
    crash_restore_modes_valid = false;
  }
  if (signal_pipe[0] >= 0) ::close(signal_pipe[0]);
  if (signal_pipe[1] >= 0) ::close(signal_pipe[1]);
  if (signal_pipe_write == signal_pipe[1]) signal_pipe_write = -1;
  signal_pipe[0] = signal_pipe[1] = -1;
  if (out_file) std::fclose(out_file);
  if (in_file) std::fclose(in_file);
  out_file = in_file = nullptr;
  if (!previous_locale.empty()) std::setlocale(LC_CTYPE, previous_locale.c_str());
}

wchar_t TerminalFrontend::State::glyph(int ch) const {
  if (ch == 0) return L' ';
  if (utf8) {
    // A cell holds one column: characters of two columns or none would shift the rest.
    if (::wcwidth(static_cast<wchar_t>(ch)) == 1) return static_cast<wchar_t>(ch);
    return ::wcwidth(L'\uFFFD') == 1 ? L'\uFFFD' : L'?';
  }
  return ch >= 0x20 && ch < 0x7f ? static_cast<wchar_t>(ch) : L'?';
}

void TerminalFrontend::State::draw_cell(int y, int x, const TCOD_ConsoleTile& tile) {
  attr_t attributes = A_NORMAL;
  int pair = 0;
  if (depth == ColorDepth::none) {
    if (luminance(tile.bg) > luminance(tile.fg)) attributes |= A_REVERSE;
  } else {
    const TCOD_ColorRGB fg{tile.fg.r, tile.fg.g, tile.fg.b};
    const TCOD_ColorRGB bg{tile.bg.r, tile.bg.g, tile.bg.b};
    // ncurses recycles the pair used longest ago when all are taken: a frame never needs them all.
    pair = std::max(alloc_pair(terminal_color(fg, depth), terminal_color(bg, depth)), 0);
  }
  std::array<wchar_t, CCHARW_MAX> text{};
  const cchar_t* line = utf8 ? nullptr : line_drawing(tile.ch);
  if (line) {
    attr_t line_attributes = A_NORMAL;
    short unused_pair = 0;
    getcchar(line, text.data(), &line_attributes, &unused_pair, nullptr);
    attributes |= line_attributes;
  } else {
    text[0] = glyph(tile.ch);
    text[1] = L'\0';
  }
  cchar_t cell;
  setcchar(&cell, text.data(), attributes, 0, &pair);
  // The last cell of the screen cannot move the cursor on: ncurses reports that, yet draws it.
  mvwadd_wch(stdscr, y, x, &cell);
}

void TerminalFrontend::State::draw_size_message(int rows, int cols) {
  if (rows <= 0 || cols <= 0) return;
  const std::string size_now = std::to_string(cols) + " x " + std::to_string(rows);
  const std::string size_needed = std::to_string(console_w) + " x " + std::to_string(console_h);
  std::string text = "Velkaran needs a terminal of at least " + size_needed + "; this one is " + size_now + ".";
  if (static_cast<int>(text.size()) > cols) text = "Need " + size_needed + ", have " + size_now;
  // Drawn like everything else: from the cells of a console.
  const tcod::ConsolePtr line = tcod::new_console(cols, 1);
  static constexpr TCOD_ColorRGB white{255, 255, 255};
  static constexpr TCOD_ColorRGB black{0, 0, 0};
  for (TCOD_ConsoleTile& tile : *line) tile = {' ', {255, 255, 255, 255}, {0, 0, 0, 255}};
  print_text(*line, cols / 2, 0, text, &white, &black, TCOD_BKGND_SET, TCOD_CENTER);
  const int text_start = std::max(0, (cols - static_cast<int>(text.size())) / 2 - 1);
  const int text_end = std::min(cols, text_start + static_cast<int>(text.size()) + 2);
  for (int x = text_start; x < text_end; ++x) draw_cell(rows / 2, x, line->at(x, 0));
}

void TerminalFrontend::present(const TCOD_Console& console) {
  State& s = *state_;
  if (s.restored) return;
  s.console_w = console.w;
  s.console_h = console.h;
  int rows = 0;
  int cols = 0;
  getmaxyx(stdscr, rows, cols);
  const bool too_small = cols < console.w || rows < console.h;
  if (s.repaint || too_small != s.too_small) {
    werase(stdscr);
    // After a change of size the terminal may show anything: everything is sent again.
    if (s.repaint) clearok(curscr, TRUE);
    s.repaint = false;
  }
  s.too_small = too_small;
  if (too_small) {
    s.draw_size_message(rows, cols);
  } else {
    s.origin_x = (cols - console.w) / 2;
    s.origin_y = (rows - console.h) / 2;
    for (int y = 0; y < console.h; ++y)
      for (int x = 0; x < console.w; ++x) s.draw_cell(s.origin_y + y, s.origin_x + x, console.at(x, y));
  }
  wnoutrefresh(stdscr);
  doupdate();
  // After ncurses' own request for mouse reports, which the first update sends and which would
  // otherwise replace this one.
  if (s.mouse_motion && !s.motion_requested) s.motion_requested = write_all(s.options.out_fd, ANY_MOTION_ON);
}

std::pair<int, int> TerminalFrontend::State::tile_at(int column, int row) const {
  const int x = column - origin_x;
  const int y = row - origin_y;
  if (x < 0 || y < 0 || x >= console_w || y >= console_h) return {-1, -1};
  return {x, y};
}

void TerminalFrontend::State::on_resize(std::deque<Event>& events) {
  winsize size{};
  if (::ioctl(options.out_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
      is_term_resized(size.ws_row, size.ws_col))
    resizeterm(size.ws_row, size.ws_col);
  repaint = true;
  int rows = 0;
  int cols = 0;
  getmaxyx(stdscr, rows, cols);
  known_size = {cols, rows};
  too_small = cols < console_w || rows < console_h;
  if (!too_small) {
    origin_x = (cols - console_w) / 2;
    origin_y = (rows - console_h) / 2;
  }
  // Nothing for the screens to do, but the loop draws again when it comes back.
  Event redraw{};
  redraw.type = EventType::window;
  events.push_back(redraw);
}

void TerminalFrontend::State::take_signals(std::deque<Event>& events) {
  bool resized = false;
  bool quit = false;
  unsigned char signals[64];
  for (;;) {
    const ssize_t count = ::read(signal_pipe[0], signals, sizeof signals);
    if (count <= 0) break;
    for (ssize_t i = 0; i < count; ++i) {
      if (signals[i] == SIGCONT) motion_requested = false;  // asked for again after the next update
      (signals[i] == SIGWINCH || signals[i] == SIGCONT ? resized : quit) = true;
    }
  }
  if (resized) on_resize(events);
  if (quit) events.push_back(Event::quit());
}

void TerminalFrontend::State::take_mouse(std::deque<Event>& events) {
  // One KEY_MOUSE can stand for several reports that came together; getmouse() hands them
  // out newest first, from a queue of a few.
  std::vector<MEVENT> reports;
  for (MEVENT report{}; reports.size() < 64 && getmouse(&report) == OK;) reports.push_back(report);
  if (too_small) return;
  for (auto report = reports.rbegin(); report != reports.rend(); ++report) take_mouse_report(*report, events);
}

void TerminalFrontend::State::take_mouse_report(const MEVENT& report, std::deque<Event>& events) {
  // Named variables, not a structured binding: clang before 16 cannot capture those.
  const std::pair<int, int> tile = tile_at(report.x, report.y);
  const int x = tile.first;
  const int y = tile.second;
  const auto moved_to = [&] {
    if (std::pair{x, y} != pointer) events.push_back(Event::mouse_motion(x, y));
    pointer = {x, y};
  };
  if (report.bstate & REPORT_MOUSE_POSITION) {
    moved_to();
    return;
  }
  constexpr std::array<std::pair<mmask_t, mmask_t>, 3> button_masks{{
      {BUTTON1_PRESSED, BUTTON1_RELEASED},
      {BUTTON2_PRESSED, BUTTON2_RELEASED},
      {BUTTON3_PRESSED, BUTTON3_RELEASED},
  }};
  for (std::size_t i = 0; i < button_masks.size(); ++i) {
    const int button = static_cast<int>(i) + 1;  // SDL's numbering: left, middle, right
    if (report.bstate & button_masks[i].first) {
      // A pointer only clicks where it stands: a terminal that reports no movements still
      // moves it there first, as a window would.
      moved_to();
      events.push_back(Event::mouse_button_down(x, y, button));
    }
    if (report.bstate & button_masks[i].second) {
      Event release = Event::mouse_button_down(x, y, button);
      release.type = EventType::mouse_button_up;
      events.push_back(release);
    }
  }
  if (report.bstate & (BUTTON4_PRESSED | BUTTON5_PRESSED)) {
    Event wheel{};
    wheel.type = EventType::mouse_wheel;
    events.push_back(wheel);
  }
}

void TerminalFrontend::State::take_input(std::deque<Event>& events, short revents) {
  // A share at a time: a flood of input (a paste) is taken over several passes, each drawn.
  constexpr int share = 256;
  int taken = 0;
  more_input = false;
  for (; taken < share; ++taken) {
    const std::optional<TerminalInput> input = keys->read();
    if (!input) break;
    switch (input->kind) {
      case TerminalInput::Kind::key:
        // The window's own keys switch fullscreen and reach no screen; a terminal has no
        // fullscreen of ours to switch, and the screens stay as they are in the window.
        if (!too_small && !WindowKeys::is_fullscreen_chord(input->event)) events.push_back(input->event);
        break;
      case TerminalInput::Kind::mouse: take_mouse(events); break;
      case TerminalInput::Kind::resize: {
        // ncurses reports the change of size our own resizeterm() made, too.
        int rows = 0;
        int cols = 0;
        getmaxyx(stdscr, rows, cols);
        if (std::pair{cols, rows} != known_size) on_resize(events);
        break;
      }
      case TerminalInput::Kind::ignored: break;
    }
  }
  more_input = taken == share;
  // The terminal has gone (its window closed, the connection dropped): nothing more will come.
  if (taken == 0 && (revents & (POLLHUP | POLLERR | POLLNVAL))) {
    input_open = false;
    events.push_back(Event::quit());
  }
}

std::deque<Event> TerminalFrontend::wait_events() {
  State& s = *state_;
  if (s.restored) throw std::logic_error("the terminal has been given back");
  std::deque<Event> events;
  while (events.empty()) {
    std::array<pollfd, 2> watched{{{s.signal_pipe[0], POLLIN, 0}, {s.options.in_fd, POLLIN, 0}}};
    const nfds_t count = s.input_open ? 2 : 1;
    // Blocks without a time-out: the game has nothing to do until something happens.
    const int ready = ::poll(watched.data(), count, s.more_input ? 0 : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "waiting for the terminal");
    }
    // Input first: what was typed before a change of size was typed at the screen it replaces.
    if (s.input_open && (s.more_input || watched[1].revents != 0)) s.take_input(events, watched[1].revents);
    if (watched[0].revents & POLLIN) s.take_signals(events);
  }
  return events;
}

int play_in_terminal(TCOD_Console& root_console, HandlerPtr first, std::ostream& out, std::ostream& err) {
  HeldOutput held_out{64 * 1024};
  HeldOutput held_err{256 * 1024};
  int status = 1;
  try {
    std::ostream loop_out{&held_out};
    std::ostream loop_err{&held_err};
    const Redirect standard_out{std::cout, &held_out};
    const Redirect standard_err{std::cerr, &held_err};
    TerminalFrontend terminal;
    status = run_main_loop(terminal, root_console, std::move(first), loop_out, loop_err);
  } catch (...) {
    held_out.forward(out);
    held_err.forward(err);
    throw;
  }
  held_out.forward(out);
  held_err.forward(err);
  return status;
}
