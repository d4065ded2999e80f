#include "game_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace {
// How often a lock is tried again when the file it was taken on was removed meanwhile (by the
// game that held it, on its way out): more than two games starting at the same moment need.
constexpr int lock_attempts = 8;

std::string reason(const std::string& path, const char* what) {
  return "cannot take the lock " + path + " that keeps a second game out of this directory: " + what;
}

[[noreturn]] void refuse_unusable(const std::string& path, const char* what) {
  throw GameAlreadyRunning("another game may be running in this directory: its lock " + path + " " + what +
                           ". Quit that game first, or play in another directory.");
}

// Opens the lock file, making it if need be. A file the player may not write to still takes a
// lock. Returns -1 where no lock file can be made (a folder the player cannot write to: nobody
// can save here either), noting why in `unlocked`. A lock file that is there but cannot be
// opened or is no regular file (another user's, a FIFO, a link) may be another game's: it
// keeps this one out, as a held lock does.
int open_lock_file(const std::string& path, std::string& unlocked) {
  // Never through a symbolic link, nor waiting on a FIFO someone left there.
  constexpr int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | flags, 0644);
  const int made_error = errno;
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) fd = ::open(path.c_str(), O_RDONLY | flags);
  if (fd < 0) {
    // Not there and not to be made: the reason is the making's.
    if (errno == ENOENT || errno == EROFS || errno == ENOSPC || errno == EDQUOT) {
      unlocked = "no lock file can be made (" + path + ": " + std::strerror(made_error) + ")";
      return -1;
    }
    if (errno == ELOOP) refuse_unusable(path, "is a symbolic link");
    refuse_unusable(path, (std::string{"cannot be opened: "} + std::strerror(errno)).c_str());
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    refuse_unusable(path, "is not a regular file");
  }
  return fd;
}

// Whether `fd` is still the file at `path`: the game that held the lock removes the file as it
// gives the lock up, so a lock won on a removed file keeps nobody out.
bool still_at_path(int fd, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

// The process number the holder wrote, when the file holds one and nothing else.
std::string holder_of(int fd) {
  char text[24] = {};
  const ssize_t count = ::pread(fd, text, sizeof text - 1, 0);
  if (count <= 0) return {};
  std::string_view digits{text, static_cast<std::size_t>(count)};
  if (digits.back() == '\n') digits.remove_suffix(1);
  if (digits.empty() || digits.size() > 10) return {};
  for (const char c : digits)
    if (!std::isdigit(static_cast<unsigned char>(c))) return {};
  return std::string{digits};
}

[[noreturn]] void refuse(int fd, const std::string& path) {
  const std::string holder = holder_of(fd);
  ::close(fd);
  const std::string who = holder.empty() ? "it" : "it (process " + holder + ")";
  throw GameAlreadyRunning("another game is running in this directory: " + who + " holds " + path +
                           ". Quit that game first, or play in another directory.");
}

void write_holder(int fd) {
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Only for the message a second game gives: a lock file we may not write to still locks.
  if (::ftruncate(fd, 0) != 0) return;
  [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
}
}  // namespace

GameLock::GameLock(const std::string& save_path) : path_{save_path + ".lock"} {
  for (int attempt = 0; attempt < lock_attempts; ++attempt) {
    const int fd = open_lock_file(path_, unlocked_);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) refuse(fd, path_);
      // A file system without locks: nothing to keep a second game out with.
      unlocked_ = "the file system of " + path_ + " takes no locks";
      ::close(fd);
      return;
    }
    if (still_at_path(fd, path_)) {
      fd_ = fd;
      write_holder(fd_);
      return;
    }
    ::close(fd);
  }
  throw GameAlreadyRunning(reason(path_, "it keeps being replaced"));
}

GameLock::~GameLock() {
  if (fd_ < 0) return;
  // Removed before it is given up, never after: a game waiting on this file then finds it gone
  // and makes a new one (see still_at_path).
  if (still_at_path(fd_, path_)) ::unlink(path_.c_str());
  ::close(fd_);
}
