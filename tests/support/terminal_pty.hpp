#pragma once
// A pseudo-terminal to run the terminal front end on: the test types into its master side as
// a terminal would, and a thread keeps reading what the game writes so that it never blocks.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

class Pty {
 public:
  Pty(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
    reader_ = std::thread{[this] { read_output(); }};
  }

  ~Pty() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) ::close(master_);
    ::close(slave_);
  }

  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int slave() const { return slave_; }

  // Sends bytes as the terminal would for a key or a mouse report.
  void type(std::string_view bytes) const {
    if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("cannot type into the pseudo-terminal");
  }

  // Changes the size, as a terminal window being resized does (the signal is the test's to send).
  void resize(int columns, int rows) const {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(master_, TIOCSWINSZ, &size);
  }

  // The terminal closing, as its window does.
  void hang_up() {
    stop_ = true;
    reader_.join();
    ::close(master_);
    master_ = -1;
  }

  // Everything written to the terminal so far, once it has been quiet for a moment.
  std::string output() const {
    std::size_t seen = 0;
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds{50});
      const std::lock_guard lock{mutex_};
      if (output_.size() == seen) return output_;
      seen = output_.size();
    }
  }

  void forget_output() {
    const std::lock_guard lock{mutex_};
    output_.clear();
  }

 private:
  void read_output() {
    char buffer[4096];
    while (!stop_) {
      pollfd watched{master_, POLLIN, 0};
      if (::poll(&watched, 1, 20) <= 0) continue;
      const ssize_t count = ::read(master_, buffer, sizeof buffer);
      if (count <= 0) continue;
      const std::lock_guard lock{mutex_};
      output_.append(buffer, static_cast<std::size_t>(count));
    }
  }

  int master_ = -1;
  int slave_ = -1;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  mutable std::mutex mutex_;
  std::string output_;
};
