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
