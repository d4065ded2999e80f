#include "recording_follower.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "recording.hpp"

namespace {
constexpr std::size_t chunk_bytes = 64u << 10;
}  // namespace

RecordingFollower::RecordingFollower(std::filesystem::path path) : path_{std::move(path)} {
  const std::string shown = recording::shown_file_name(path_.string());
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) throw recording::RecordingError{"it cannot be opened (" + std::string{std::strerror(errno)} + ")"};
  struct stat status {};
  if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd_);
    throw recording::RecordingError{shown + " is not a regular file"};
  }
  device_ = status.st_dev;
  inode_ = status.st_ino;
  look();
}

RecordingFollower::~RecordingFollower() { ::close(fd_); }

bool RecordingFollower::look() {
  if (!gone_.empty()) return false;
  struct stat open_file {};
  struct stat named {};
  // The path must still name the file held open: a recording deleted, or another put in its place,
  // is not the game followed.
  const bool named_still = ::stat(path_.c_str(), &named) == 0;
  if (named_still && (named.st_dev != device_ || named.st_ino != inode_)) {
    gone_ = "the recording was replaced by another file";
    return false;
  }
  if (!named_still || ::fstat(fd_, &open_file) != 0 || open_file.st_nlink == 0) {
    gone_ = "the recording was deleted";
    return false;
  }
  const auto size = static_cast<std::size_t>(open_file.st_size);
  if (size < whole_) {
    gone_ = "the recording was cut short";
    return false;
  }
  if (size > recording::max_file_bytes) {
    gone_ =
        "the recording grew larger than any recording (" + std::to_string(recording::max_file_bytes >> 20) + " MiB)";
    return false;
  }
  // A line left unfinished may be cut back and written again, longer or shorter (the game does so
  // to a line a killed run left half written): what follows the whole lines is read afresh.
  const std::size_t before = whole_;
  if (size == scanned_) return false;
  scanned_ = whole_;
  if (lines_ == 0) first_line_.clear();
  scan(size);
  return whole_ > before;
}

// Reads from the end of the whole lines to `size`, counting the lines that end there.
void RecordingFollower::scan(std::size_t size) {
  std::array<char, chunk_bytes> buffer{};
  while (scanned_ < size) {
    const std::size_t wanted = std::min(buffer.size(), size - scanned_);
    const ssize_t got = ::pread(fd_, buffer.data(), wanted, static_cast<off_t>(scanned_));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;  // cut shorter since the size was taken: the next look sees it
    for (ssize_t i = 0; i < got; ++i) {
      const char c = buffer[static_cast<std::size_t>(i)];
      if (lines_ == 0 && first_line_.size() <= recording::max_header_bytes && c != '\n') first_line_.push_back(c);
      if (c != '\n') continue;
      whole_ = scanned_ + static_cast<std::size_t>(i) + 1;
      ++lines_;
    }
    scanned_ += static_cast<std::size_t>(got);
  }
}
