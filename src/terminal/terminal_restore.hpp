#pragma once
// The terminal's signals and giving the terminal back: the signals reach the loop through a
// pipe; a stop, a crash and the end of the game give the terminal back as it was; what the
// program writes while the game shows is held until then.
#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace terminal_detail {
// The faults, which end the program at once; the terminal is restored before they do. The
// instruction that caused one raises it again once the handler returns; SIGABRT is sent anew.
inline constexpr std::array<int, 5> crash_signals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Whether a terminal front end holds the signals now: only one exists at a time.
bool signals_taken();

// A change of size, or the return from a stop: no close request.
bool is_event_signal(int signal_number);

// Marks ncurses' writing to the terminal, for a close request to cut it short if it must.
class CursesWriting {
 public:
  explicit CursesWriting(FILE* out);
  ~CursesWriting();
  CursesWriting(const CursesWriting&) = delete;
  CursesWriting& operator=(const CursesWriting&) = delete;
};

// Whether a close request (a signal) came since the terminal front end started.
bool close_was_requested();

// After a close request, points `out` (ncurses' output) at /dev/null, so that nothing written
// there waits for a terminal that takes nothing more.
void cut_output_if_closing(FILE* out);
// Whether ncurses' output was cut short, during a frame or by the call above: what gives the
// terminal back then went nowhere.
bool output_was_cut();

// Holds what the program writes while the terminal shows the game, up to a limit.
class HeldOutput : public std::streambuf {
 public:
  explicit HeldOutput(std::size_t limit) : limit_{limit} {}

  void forward(std::ostream& out) const {
    out << text();
    out.flush();
  }
  std::string text() const {
    if (dropped_ == 0) return kept_;
    return kept_ + "velkaran: " + std::to_string(dropped_) + " more bytes of messages were dropped\n";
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
}  // namespace terminal_detail

// The signals a terminal front end takes over while it runs, and what it gives back: each
// signal's handler from before, the terminal's modes, and the bytes that give the terminal back
// on a stop or a crash. Only one holds the signals at a time.
class TerminalSignals {
 public:
  // What there is to give back: the modes of the terminal on in_fd before ncurses changes them,
  // and the handlers of the signals to be taken over, before ncurses installs its own.
  void keep_what_is_given_back(int in_fd);
  // `bytes` give the terminal on out_fd back on a stop or a crash, where nothing else is safe.
  void prepare_crash_restore(std::string bytes, int out_fd);
  // Takes the signals over; each that reaches the loop is then a byte on read_fd().
  void install();
  int read_fd() const { return pipe_[0]; }

  // What the signals that came since the last call ask of the loop.
  struct Heard {
    bool resized = false;         // a change of size, or the return from a stop
    bool quit = false;            // a close request
    bool back_from_stop = false;  // the terminal was given back, and is to be taken again
    bool continued = false;       // the terminal forgot the mouse mode asked for
  };
  Heard take_heard();

  // A close request cut ncurses' output short: the bytes that give the terminal back are sent
  // here, for as long as the terminal takes them within a moment.
  void give_back_after_cut();
  // Puts every handler back and lets the signals go.
  void give_back();

 private:
  void take_over_stop();

  int in_fd_ = -1;
  int out_fd_ = -1;
  int pipe_[2] = {-1, -1};
  // The signals the loop hears of, with what handled them before; only those that would have
  // ended the game or are events are taken over, and they are given back at the end.
  std::vector<std::pair<int, struct sigaction>> previous_loop_actions_;
  std::array<struct sigaction, terminal_detail::crash_signals.size()> previous_crash_actions_{};
  struct sigaction previous_stop_action_ {};
  bool kept_ = false;
  std::string restore_bytes_;
};
