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
#include <utility>
#include <vector>

#include "closing_output.hpp"

using terminal_detail::crash_signals;
using terminal_detail::is_event_signal;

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

void cut_output_if_closing(FILE* out) {
  if (close_requested && null_fd >= 0 && ::dup2(null_fd, ::fileno(out)) >= 0) output_cut = 1;
}

bool output_was_cut() { return output_cut != 0; }

}  // namespace terminal_detail

// What is given back at the end: the terminal's modes and the handlers of the signals taken over.
void TerminalSignals::keep_what_is_given_back(int in_fd) {
  in_fd_ = in_fd;
  // The modes the terminal has before ncurses changes them, for the crash handler to put back.
  crash_restore_modes_valid = ::tcgetattr(in_fd_, &crash_restore_modes) == 0;
  // The handlers ncurses installs for these are replaced by ours, and all go when we do.
  for (const int number : loop_signals()) {
    struct sigaction previous {};
    sigaction(number, nullptr, &previous);
    previous_loop_actions_.emplace_back(number, previous);
  }
  for (std::size_t i = 0; i < crash_signals.size(); ++i)
    sigaction(crash_signals[i], nullptr, &previous_crash_actions_[i]);
  sigaction(SIGTSTP, nullptr, &previous_stop_action_);
  kept_ = true;
}

void TerminalSignals::prepare_crash_restore(std::string bytes, int out_fd) {
  out_fd_ = out_fd;
  restore_bytes_ = std::move(bytes);
  crash_restore_bytes = &restore_bytes_;
  crash_restore_fd = out_fd_;
}

void TerminalSignals::install() {
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot make the signal pipe");
  signal_pipe_write = pipe_[1];
  close_requested = 0;
  closing_output::forget_close_signal();
  terminal_out_fd = out_fd_;
  null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = on_loop_signal;
  action.sa_flags = SA_RESTART;
  for (const auto& [number, previous] : previous_loop_actions_) {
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
  crash_previous_actions = previous_crash_actions_;
  for (const int signal_number : crash_signals) sigaction(signal_number, &crash, nullptr);
  take_over_stop();
}

// Where a stop (Ctrl+Z) would stop the game (nothing else handled it), ours takes it.
void TerminalSignals::take_over_stop() {
  if ((previous_stop_action_.sa_flags & SA_SIGINFO) || previous_stop_action_.sa_handler != SIG_DFL) return;
  game_modes_valid = ::tcgetattr(in_fd_, &game_modes) == 0;
  struct sigaction stop {};
  sigemptyset(&stop.sa_mask);
  stop.sa_handler = on_stop_signal;
  stop.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &stop, nullptr);
}

TerminalSignals::Heard TerminalSignals::take_heard() {
  Heard heard;
  unsigned char signals[64];
  for (;;) {
    const ssize_t count = ::read(pipe_[0], signals, sizeof signals);
    if (count <= 0) break;
    for (ssize_t i = 0; i < count; ++i) {
      if (signals[i] == SIGCONT) heard.continued = true;
      if (signals[i] == SIGTSTP) heard.back_from_stop = true;
      (is_event_signal(signals[i]) || signals[i] == SIGTSTP ? heard.resized : heard.quit) = true;
    }
  }
  return heard;
}

void TerminalSignals::give_back() {
  if (kept_) {
    for (const auto& [number, previous] : previous_loop_actions_) sigaction(number, &previous, nullptr);
    for (std::size_t i = 0; i < crash_signals.size(); ++i)
      sigaction(crash_signals[i], &previous_crash_actions_[i], nullptr);
    sigaction(SIGTSTP, &previous_stop_action_, nullptr);
  }
  game_modes_valid = false;
  terminal_out_fd = -1;
  output_cut = 0;
  if (null_fd >= 0) ::close(null_fd);
  null_fd = -1;
  if (crash_restore_bytes == &restore_bytes_) {
    crash_restore_bytes = nullptr;
    crash_restore_fd = -1;
    crash_restore_modes_valid = false;
  }
  if (pipe_[0] >= 0) ::close(pipe_[0]);
  if (pipe_[1] >= 0) ::close(pipe_[1]);
  if (signal_pipe_write == pipe_[1]) signal_pipe_write = -1;
  pipe_[0] = pipe_[1] = -1;
}

// CAN ends whatever control sequence the cut left half-written.
void TerminalSignals::give_back_after_cut() {
  closing_output::write_within(out_fd_, "\030" + restore_bytes_,
                               std::chrono::steady_clock::now() + std::chrono::milliseconds{300});
  if (crash_restore_modes_valid) ::tcsetattr(in_fd_, TCSANOW, &crash_restore_modes);
}
