#pragma once
// One game per directory at a time: a game holds a lock on a file beside its save for as long
// as it runs, so that a second game started in the same directory is refused instead of
// silently replacing the first one's save when it quits.
//
// The lock is the kernel's (flock), held on an open file: it goes with the process, however
// the process ends, so a game that was killed leaves no lock behind, only perhaps the empty
// file, which the next game takes over. The file holds the holder's process number, for the
// message that refuses a second game. flock rather than fcntl's record locks: a record lock is
// dropped when any descriptor of the file is closed in the process, a flock only with its own.
#include <stdexcept>
#include <string>

// Raised when another game holds the lock.
class GameAlreadyRunning : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class GameLock {
 public:
  // Takes the lock on `save_path` + ".lock". Throws GameAlreadyRunning, saying so, when another
  // game holds it, or when a lock file is there that cannot be opened or is no regular file
  // (another user's, a FIFO): it may be another game's. Where no lock file can be made at all
  // (a directory the player cannot write to, where no save can be written either), the game
  // goes on without one, and `unlocked()` says why.
  explicit GameLock(const std::string& save_path);
  // Removes the file and gives the lock up.
  ~GameLock();
  GameLock(const GameLock&) = delete;
  GameLock& operator=(const GameLock&) = delete;

  // Whether this game holds the lock (false where no lock file could be made).
  bool held() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  // Why this game holds no lock (empty when it holds one).
  const std::string& unlocked() const { return unlocked_; }

 private:
  std::string path_;
  std::string unlocked_;
  int fd_ = -1;
};
