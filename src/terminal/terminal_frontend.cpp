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

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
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

// While ncurses writes to the terminal (a frame, or giving the terminal back), the descriptor
// it writes to; else -1. A terminal that reads nothing more would hold that write, and with it
// the loop, forever: a close request then points the descriptor at /dev/null, so that the
// write ends and the game is saved. `output_cut` tells the restore that ncurses' last bytes went
// nowhere, and that it must give the terminal back by itself.
volatile sig_atomic_t curses_writing_fd = -1;
volatile sig_atomic_t output_cut = 0;
int null_fd = -1;
// The terminal, for a close request to start output that was stopped (by XOFF or tcflow).
int terminal_out_fd = -1;
// The terminal's modes while the game runs, put back by the return from a stop.
termios game_modes{};
bool game_modes_valid = false;

// A change of size, and the return from a stop (Ctrl+Z), after which the terminal has
// forgotten the mouse mode we asked for.
constexpr std::array<int, 2> EVENT_SIGNALS{SIGWINCH, SIGCONT};
// Every signal that ends the program by default and is no fault: each arrives as the close
// request, which saves a game in progress. The real-time signals are added to these.
constexpr std::array<int, 15> CLOSE_SIGNALS{SIGTERM, SIGINT,  SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,  SIGXCPU,
                                            SIGXFSZ, SIGPIPE, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
// The faults, which end the program at once; the terminal is restored before they do. The
// instruction that caused one raises it again once the handler returns; SIGABRT is sent anew.
constexpr std::array<int, 5> CRASH_SIGNALS{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t FAULTS = 4;
// What handled them before, put back by the crash handler so that it handles them once more.
std::array<struct sigaction, CRASH_SIGNALS.size()> crash_previous_actions{};

// The signals the loop hears of: the events, the close requests and the real-time signals.
std::vector<int> loop_signals() {
  std::vector<int> signals{EVENT_SIGNALS.begin(), EVENT_SIGNALS.end()};
  signals.insert(signals.end(), CLOSE_SIGNALS.begin(), CLOSE_SIGNALS.end());
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) signals.push_back(number);
  return signals;
}

bool is_event_signal(int signal_number) {
  return std::find(EVENT_SIGNALS.begin(), EVENT_SIGNALS.end(), signal_number) != EVENT_SIGNALS.end();
}

void on_loop_signal(int signal_number) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signal_number);
  // A full pipe already holds more signals than the loop needs to see.
  [[maybe_unused]] const ssize_t written = ::write(signal_pipe_write, &byte, 1);
  if (!is_event_signal(signal_number)) {
    // Output stopped by anything but the game is started again: the frame being written and the
    // restore must get through. A write that still cannot end is sent nowhere.
    if (terminal_out_fd >= 0) ::tcflow(terminal_out_fd, TCOON);
    const int writing = curses_writing_fd;
    if (writing >= 0 && null_fd >= 0 && ::dup2(null_fd, writing) >= 0) output_cut = 1;
  }
  errno = saved;
}

// A stop (Ctrl+Z) gives the terminal back as a crash does (every mode the game turned on, the
// mouse's included, off), stops, and on the way back puts the game's modes back and tells the
// loop, which takes the terminal again through ncurses. Only calls that are safe here: ncurses'
// own handler of a stop calls ncurses from inside the signal, and knows nothing of the
// any-motion mouse mode.
void on_stop_signal(int signal_number) {
  const int saved = errno;
  if (crash_restore_bytes && crash_restore_fd >= 0) {
    [[maybe_unused]] const ssize_t written =
        ::write(crash_restore_fd, crash_restore_bytes->data(), crash_restore_bytes->size());
    if (crash_restore_modes_valid) ::tcsetattr(crash_restore_fd, TCSANOW, &crash_restore_modes);
  }
  struct sigaction stop {};
  struct sigaction ours {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(signal_number, &stop, &ours);
  sigset_t stopping;
  sigset_t blocked;
  sigemptyset(&stopping);
  sigaddset(&stopping, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &stopping, &blocked);
  // The game stops here until SIGCONT. A process group that no shell controls is not stopped
  // by the terminal's keys: then this returns at once.
  ::raise(signal_number);
  ::sigprocmask(SIG_SETMASK, &blocked, nullptr);
  ::sigaction(signal_number, &ours, nullptr);
  if (game_modes_valid && crash_restore_fd >= 0) ::tcsetattr(crash_restore_fd, TCSANOW, &game_modes);
  const auto byte = static_cast<unsigned char>(signal_number);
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

// Marks ncurses' writing to the terminal, for a close request to cut it short if it must.
class CursesWriting {
 public:
  explicit CursesWriting(FILE* out) { curses_writing_fd = out ? ::fileno(out) : -1; }
  ~CursesWriting() { curses_writing_fd = -1; }
  CursesWriting(const CursesWriting&) = delete;
  CursesWriting& operator=(const CursesWriting&) = delete;
};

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
  // The signals the loop hears of, with what handled them before; only those that would have
  // ended the game or are events are taken over, and they are given back at the end.
  std::vector<std::pair<int, struct sigaction>> previous_loop_actions;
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
  std::pair<int, int> known_size{-1, -1};     // columns and rows of ncurses' screen, as last handled
  std::pair<int, int> terminal_size{-1, -1};  // what the terminal reports, perhaps more than that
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
  void give_back_after_cut();
  void stop_flow_control();
  void take_over_stop();
  void follow_terminal_size();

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
  for (const int number : loop_signals()) {
    struct sigaction previous {};
    sigaction(number, nullptr, &previous);
    previous_loop_actions.emplace_back(number, previous);
  }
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
  // The size is asked of the terminal by follow_terminal_size(), which bounds it, never taken
  // from LINES and COLUMNS left in the environment by a shell that has since been resized:
  // ncurses starts at the terminfo entry's size.
  use_env(FALSE);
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
  stop_flow_control();
  follow_terminal_size();
}

// Ctrl+S (XOFF) would stop the terminal's output, and the game with it as it writes its next
// frame, until Ctrl+Q. A full-screen game has no use for that: with the terminal's flow control
// off, Ctrl+S and Ctrl+Q reach the game as keys (and do nothing there). ncurses puts the modes
// the terminal had before back at the end.
void TerminalFrontend::State::stop_flow_control() {
  const int fd = ::fileno(out_file);
  termios modes{};
  if (::tcgetattr(fd, &modes) != 0) return;
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON);
  if (::tcsetattr(fd, TCSANOW, &modes) == 0) def_prog_mode();
}

void TerminalFrontend::State::follow_terminal_size() {
  winsize size{};
  int rows = 0;
  int cols = 0;
  getmaxyx(stdscr, rows, cols);
  if (::ioctl(options.out_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    terminal_size = {size.ws_col, size.ws_row};
  else
    terminal_size = {cols, rows};
  const int wanted_cols = std::min(terminal_size.first, TerminalFrontend::MAX_SCREEN_COLUMNS);
  const int wanted_rows = std::min(terminal_size.second, TerminalFrontend::MAX_SCREEN_ROWS);
  if (is_term_resized(wanted_rows, wanted_cols)) resizeterm(wanted_rows, wanted_cols);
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
  terminal_out_fd = options.out_fd;
  null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = on_loop_signal;
  action.sa_flags = SA_RESTART;
  for (const auto& [number, previous] : previous_loop_actions) {
    // A signal the game was started to ignore (nohup's hang-up) stays ignored, and one that
    // something else handles (a profiler's SIGPROF) is left to it: only those that would end
    // the game are taken, and the events.
    if (previous.sa_handler == SIG_IGN) continue;
    if (!is_event_signal(number) && ((previous.sa_flags & SA_SIGINFO) || previous.sa_handler != SIG_DFL)) continue;
    sigaction(number, &action, nullptr);
  }
  struct sigaction crash {};
  sigemptyset(&crash.sa_mask);
  crash.sa_handler = on_crash_signal;
  crash.sa_flags = SA_NODEFER;
  crash_previous_actions = previous_crash_actions;
  for (const int signal_number : CRASH_SIGNALS) sigaction(signal_number, &crash, nullptr);
  take_over_stop();
}

// Where a stop (Ctrl+Z) would stop the game (nothing else handled it), ours takes it.
void TerminalFrontend::State::take_over_stop() {
  if ((previous_stop_action.sa_flags & SA_SIGINFO) || previous_stop_action.sa_handler != SIG_DFL) return;
  game_modes_valid = ::tcgetattr(options.in_fd, &game_modes) == 0;
  struct sigaction stop {};
  sigemptyset(&stop.sa_mask);
  stop.sa_handler = on_stop_signal;
  stop.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &stop, nullptr);
}

void TerminalFrontend::State::restore() {
  if (restored) return;
  restored = true;
  if (screen) {
    {
      // ncurses' own output is all sent by now: this goes before its switching the mouse off.
      const CursesWriting writing{out_file};
      if (mouse_motion) write_all(::fileno(out_file), ANY_MOTION_OFF);
      if (mouse) mousemask(0, nullptr);
      endwin();
      std::fflush(out_file);
    }
    delscreen(screen);
    screen = nullptr;
    if (output_cut) give_back_after_cut();
  }
  if (signals_installed) {
    for (const auto& [number, previous] : previous_loop_actions) sigaction(number, &previous, nullptr);
    for (std::size_t i = 0; i < CRASH_SIGNALS.size(); ++i)
      sigaction(CRASH_SIGNALS[i], &previous_crash_actions[i], nullptr);
    sigaction(SIGTSTP, &previous_stop_action, nullptr);
  }
  game_modes_valid = false;
  terminal_out_fd = -1;
  output_cut = 0;
  if (null_fd >= 0) ::close(null_fd);
  null_fd = -1;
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

// A close request cut ncurses' output short, so its last bytes (those that give the terminal
// back) went nowhere: they are sent here, on a descriptor of our own that does not block (the
// shell shares the terminal's), for as long as the terminal takes them within a second.
void TerminalFrontend::State::give_back_after_cut() {
  const std::string path = "/proc/self/fd/" + std::to_string(options.out_fd);
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    // CAN ends whatever control sequence the cut left half-written.
    std::string_view bytes = "\030";
    const std::string all = std::string{bytes} + restore_bytes;
    bytes = all;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{1};
    while (!bytes.empty()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      pollfd writable{fd, POLLOUT, 0};
      if (left <= 0 || ::poll(&writable, 1, static_cast<int>(left)) < 0) break;
      const ssize_t written = ::write(fd, bytes.data(), bytes.size());
      if (written > 0)
        bytes.remove_prefix(static_cast<std::size_t>(written));
      else if (written < 0 && errno != EAGAIN && errno != EINTR)
        break;
    }
    ::close(fd);
  }
  if (crash_restore_modes_valid) ::tcsetattr(options.in_fd, TCSANOW, &crash_restore_modes);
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
  // The terminal's own size: ncurses may have been given less of it.
  const std::string size_now = std::to_string(terminal_size.first) + " x " + std::to_string(terminal_size.second);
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
  const CursesWriting writing{s.out_file};
  doupdate();
  // After ncurses' own request for mouse reports, which the first update sends and which would
  // otherwise replace this one.
  if (s.mouse_motion && !s.motion_requested) s.motion_requested = write_all(::fileno(s.out_file), ANY_MOTION_ON);
}

std::pair<int, int> TerminalFrontend::State::tile_at(int column, int row) const {
  const int x = column - origin_x;
  const int y = row - origin_y;
  if (x < 0 || y < 0 || x >= console_w || y >= console_h) return {-1, -1};
  return {x, y};
}

void TerminalFrontend::State::on_resize(std::deque<Event>& events) {
  follow_terminal_size();
  repaint = true;
  const auto [cols, rows] = known_size;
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
  bool back_from_stop = false;
  unsigned char signals[64];
  for (;;) {
    const ssize_t count = ::read(signal_pipe[0], signals, sizeof signals);
    if (count <= 0) break;
    for (ssize_t i = 0; i < count; ++i) {
      if (signals[i] == SIGCONT) motion_requested = false;  // asked for again after the next update
      if (signals[i] == SIGTSTP) back_from_stop = true;
      (is_event_signal(signals[i]) || signals[i] == SIGTSTP ? resized : quit) = true;
    }
  }
  if (back_from_stop) {
    // The stop gave the terminal back behind ncurses' back: ncurses gives it back too (its
    // notion of the terminal's colours and modes then matches the terminal's), and its next
    // update takes the terminal again, whole.
    const CursesWriting writing{out_file};
    endwin();
    motion_requested = false;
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
        if (!too_small && !is_fullscreen_chord(input->event)) events.push_back(input->event);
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

int play_in_terminal(const TerminalPlay& play, std::ostream& out, std::ostream& err) {
  HeldOutput held_out{64 * 1024};
  HeldOutput held_err{256 * 1024};
  int status = 1;
  try {
    std::ostream loop_out{&held_out};
    std::ostream loop_err{&held_err};
    const Redirect standard_out{std::cout, &held_out};
    const Redirect standard_err{std::cerr, &held_err};
    TerminalFrontend terminal;
    status = play(terminal, loop_out, loop_err);
  } catch (...) {
    held_out.forward(out);
    held_err.forward(err);
    throw;
  }
  held_out.forward(out);
  held_err.forward(err);
  return status;
}
