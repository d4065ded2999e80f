#pragma once
// What the program writes to standard output and standard error once a close signal came.
// The terminal those streams go to may take nothing more (a stalled SSH client, output stopped
// with Ctrl+S): a write to it would keep the saved game's process alive until the output
// drained, or until the SIGKILL that follows a shutdown's SIGTERM. Once a front end has noted a
// close signal, every write to them gets a moment shared by all, and what the terminal has not
// taken by then is dropped. The game is saved before anything is written.
#include <chrono>
#include <ostream>
#include <streambuf>
#include <string_view>

namespace closing_output {
using Clock = std::chrono::steady_clock;

// How long everything written after a close signal may take, together.
inline constexpr std::chrono::milliseconds moment{300};

// A close signal came: safe to call inside a signal handler.
void note_close_signal() noexcept;
bool close_signal_came() noexcept;
// A front end starting: no close signal has come to it yet.
void forget_close_signal() noexcept;

// Writes all of `bytes` to `fd`, waiting as long as it takes; whether all went.
bool write_all(int fd, std::string_view bytes);
// Writes `bytes` to what `fd` names for as long as it takes them before `deadline`, never
// waiting longer; whether all went.
bool write_within(int fd, std::string_view bytes, Clock::time_point deadline);

// Writes straight to a descriptor, holding nothing back: as any write would until a close
// signal; from then on within the moment that began with the first write after it.
class SignalBoundedOutput : public std::streambuf {
 public:
  explicit SignalBoundedOutput(int fd) : fd_{fd} {}

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;

 private:
  int fd_;
};

// Points std::cout and std::cerr at descriptors 1 and 2 through SignalBoundedOutput for as long
// as it lives.
class BoundedStandardStreams {
 public:
  BoundedStandardStreams();
  ~BoundedStandardStreams();
  BoundedStandardStreams(const BoundedStandardStreams&) = delete;
  BoundedStandardStreams& operator=(const BoundedStandardStreams&) = delete;

 private:
  SignalBoundedOutput out_;
  SignalBoundedOutput err_;
  std::streambuf* previous_out_;
  std::streambuf* previous_err_;
};
}  // namespace closing_output
