#pragma once
// A recording that another program is writing, followed as it grows: which of its bytes are whole
// lines so far, and whether the file is still the one followed. The game writes each line whole
// with one write(2), but a reader may look between two of them, or while the system has only part
// of one: the bytes after the last newline are not a line yet. The file is opened for reading
// only, and nothing is ever written to it.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>

class RecordingFollower {
 public:
  // Throws recording::RecordingError when `path` cannot be opened or is not a regular file.
  explicit RecordingFollower(std::filesystem::path path);
  ~RecordingFollower();
  RecordingFollower(const RecordingFollower&) = delete;
  RecordingFollower& operator=(const RecordingFollower&) = delete;

  // Looks at the file again: true when it holds more whole lines than at the last look. Once
  // the file has gone (deleted, replaced, cut shorter than the lines already seen, or grown past
  // any recording's size), gone() says how and nothing more is read.
  bool look();
  // The length of the file's whole lines: up to and with its last newline.
  std::size_t whole_bytes() const { return whole_; }
  // The whole lines seen.
  std::size_t whole_lines() const { return lines_; }
  // The first line, once it is whole (what tells a recording from another file).
  const std::string& first_line() const { return first_line_; }
  // Why the file can no longer be followed, or empty while it can.
  const std::string& gone() const { return gone_; }

 private:
  void scan(std::size_t size);

  std::filesystem::path path_;
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::size_t whole_ = 0;    // bytes in whole lines
  std::size_t scanned_ = 0;  // bytes looked at for newlines: whole lines and the start of a part line
  std::size_t lines_ = 0;
  std::string first_line_;
  std::string gone_;
};
