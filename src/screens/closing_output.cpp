#include "closing_output.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <optional>
#include <string>

namespace closing_output {
namespace {
volatile std::sig_atomic_t close_signal = 0;

// The end of the moment shared by every write after the close signal: it begins with the
// first of them, so that the save, written before, does not use it up.
std::optional<Clock::time_point> deadline;

Clock::time_point shared_deadline() {
  if (!deadline) deadline = Clock::now() + moment;
  return *deadline;
}

// As write_all, but a close signal that comes while it waits (a write it interrupts, or one
// that came before) leaves what is left the shared moment.
bool write_unless_closing(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    if (close_signal_came()) return write_within(fd, bytes, shared_deadline());
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}
}  // namespace

void note_close_signal() noexcept { close_signal = 1; }

bool close_signal_came() noexcept { return close_signal != 0; }

void forget_close_signal() noexcept {
  close_signal = 0;
  deadline.reset();
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool write_within(int fd, std::string_view bytes, Clock::time_point deadline) {
  // A file takes what it is given at once (and may be one this user could not open again).
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) return write_all(fd, bytes);
  // A descriptor of our own, that does not block: the shell shares the terminal's.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const int own = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | O_APPEND);
  if (own < 0) return false;
  // Tried once even when the moment is over: a stream with room (a pipe read, beside a terminal
  // that took nothing) still takes its line.
  while (!bytes.empty()) {
    const ssize_t written = ::write(own, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno != EAGAIN && errno != EINTR) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd writable{own, POLLOUT, 0};
    if (left <= 0 || ::poll(&writable, 1, static_cast<int>(left)) < 0) break;
  }
  ::close(own);
  return bytes.empty();
}

SignalBoundedOutput::int_type SignalBoundedOutput::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  const char c = traits_type::to_char_type(ch);
  return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
}

std::streamsize SignalBoundedOutput::xsputn(const char* text, std::streamsize count) {
  const bool written = write_unless_closing(fd_, {text, static_cast<std::size_t>(count)});
  // What a close signal dropped is no failure of the stream: the next line gets its chance.
  return written || close_signal_came() ? count : 0;
}

BoundedStandardStreams::BoundedStandardStreams()
    : out_{STDOUT_FILENO},
      err_{STDERR_FILENO},
      previous_out_{(std::cout.flush(), std::cout.rdbuf(&out_))},
      previous_err_{(std::cerr.flush(), std::cerr.rdbuf(&err_))} {}

BoundedStandardStreams::~BoundedStandardStreams() {
  std::cout.rdbuf(previous_out_);
  std::cerr.rdbuf(previous_err_);
}
}  // namespace closing_output
