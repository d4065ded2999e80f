#include "terminal_restore.hpp"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "closing_output.hpp"
#include "terminal_capabilities.hpp"
#include "terminal_frontend_state.hpp"

// After curses.h, which the state's header includes with its function-like macros off.
#include <term.h>

using closing_output::write_all;
using terminal_detail::any_motion_off;
using terminal_detail::crash_signals;
using terminal_detail::CursesWriting;
using terminal_detail::is_event_signal;
using terminal_detail::valid_string;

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
// A close request came: from then on nothing written to the terminal may wait for it (a
// terminal that takes nothing more would keep the saved game's process alive until killed).
volatile sig_atomic_t close_requested = 0;
int null_fd = -1;
// The terminal, for a close request to start output that was stopped (by XOFF or tcflow).
int terminal_out_fd = -1;
// The terminal's modes while the game runs, put back by the return from a stop.
termios game_modes{};
bool game_modes_valid = false;

// A change of size, and the return from a stop (Ctrl+Z), after which the terminal has
// forgotten the mouse mode we asked for.
constexpr std::array<int, 2> event_signals{SIGWINCH, SIGCONT};
// Every signal that ends the program by default and is no fault: each arrives as the close
// request, which saves a game in progress. The real-time signals are added to these.
constexpr std::array<int, 15> close_signals{SIGTERM, SIGINT,  SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,  SIGXCPU,
                                            SIGXFSZ, SIGPIPE, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
// The first of crash_signals are the faults; the rest are sent anew.
constexpr std::size_t fault_signals = 4;
// What handled them before, put back by the crash handler so that it handles them once more.
std::array<struct sigaction, crash_signals.size()> crash_previous_actions{};

// The signals the loop hears of: the events, the close requests and the real-time signals.
std::vector<int> loop_signals() {
  std::vector<int> signals{event_signals.begin(), event_signals.end()};
  signals.insert(signals.end(), close_signals.begin(), close_signals.end());
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) signals.push_back(number);
  return signals;
}

void on_loop_signal(int signal_number) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signal_number);
  // A full pipe already holds more signals than the loop needs to see.
  [[maybe_unused]] const ssize_t written = ::write(signal_pipe_write, &byte, 1);
  if (!is_event_signal(signal_number)) {
    close_requested = 1;
    closing_output::note_close_signal();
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
  for (std::size_t i = 0; i < crash_signals.size(); ++i) {
    if (crash_signals[i] != signal_number) continue;
    // The handler from before (the default, or a sanitizer's) takes the signal again: a fault
    // recurs when its instruction runs again, the others are sent anew.
    ::sigaction(signal_number, &crash_previous_actions[i], nullptr);
    if (i >= fault_signals) ::raise(signal_number);
  }
}
}  // namespace

namespace terminal_detail {
bool signals_taken() { return signal_pipe_write != -1; }

bool is_event_signal(int signal_number) {
  return std::find(event_signals.begin(), event_signals.end(), signal_number) != event_signals.end();
}

CursesWriting::CursesWriting(FILE* out) { curses_writing_fd = out ? ::fileno(out) : -1; }

CursesWriting::~CursesWriting() { curses_writing_fd = -1; }

bool close_was_requested() { return close_requested != 0; }

}  // namespace terminal_detail

// What is given back at the end: the terminal's modes and the handlers of the signals taken over.
void TerminalFrontend::State::keep_what_is_given_back() {
  // The modes the terminal has before ncurses changes them, for the crash handler to put back.
  crash_restore_modes_valid = ::tcgetattr(options.in_fd, &crash_restore_modes) == 0;
  // The handlers ncurses installs for these are replaced by ours, and all go when we do.
  for (const int number : loop_signals()) {
    struct sigaction previous {};
    sigaction(number, nullptr, &previous);
    previous_loop_actions.emplace_back(number, previous);
  }
  for (std::size_t i = 0; i < crash_signals.size(); ++i)
    sigaction(crash_signals[i], nullptr, &previous_crash_actions[i]);
  sigaction(SIGTSTP, nullptr, &previous_stop_action);
  signals_installed = true;
}

// Ctrl+S (XOFF) would stop the terminal's output, and the game with it as it writes its next
// frame, until Ctrl+Q; Ctrl+V would hold the next key back. A full-screen game has no use for
// either: with the terminal's flow control and its extended input keys off, Ctrl+S, Ctrl+Q and
// Ctrl+V reach the game as keys (and do nothing there). The keys that send signals stay: the
// game answers Ctrl+C and Ctrl+\ by saving, and Ctrl+Z by giving the terminal back. ncurses
// puts the modes the terminal had before back at the end.
void TerminalFrontend::State::stop_flow_control() {
  const int fd = ::fileno(out_file);
  termios modes{};
  if (::tcgetattr(fd, &modes) != 0) return;
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  modes.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);
  if (::tcsetattr(fd, TCSANOW, &modes) == 0) def_prog_mode();
}

void TerminalFrontend::State::prepare_crash_restore() {
  if (mouse_motion) restore_bytes += any_motion_off;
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
  close_requested = 0;
  closing_output::forget_close_signal();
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
  for (const int signal_number : crash_signals) sigaction(signal_number, &crash, nullptr);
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
      // After a close request ncurses writes nowhere: what gives the terminal back is sent
      // below, for as long as the terminal takes it.
      if (close_requested && null_fd >= 0 && ::dup2(null_fd, ::fileno(out_file)) >= 0) output_cut = 1;
      // ncurses' own output is all sent by now: this goes before its switching the mouse off.
      const CursesWriting writing{out_file};
      if (mouse_motion) write_all(::fileno(out_file), any_motion_off);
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
    for (std::size_t i = 0; i < crash_signals.size(); ++i)
      sigaction(crash_signals[i], &previous_crash_actions[i], nullptr);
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
// back) went nowhere: they are sent here, for as long as the terminal takes them within a
// moment. CAN ends whatever control sequence the cut left half-written.
void TerminalFrontend::State::give_back_after_cut() {
  closing_output::write_within(options.out_fd, "\030" + restore_bytes,
                               std::chrono::steady_clock::now() + std::chrono::milliseconds{300});
  if (crash_restore_modes_valid) ::tcsetattr(options.in_fd, TCSANOW, &crash_restore_modes);
}
