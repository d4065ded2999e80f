#include "save_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <lzma.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <utility>

#include "exceptions.hpp"

namespace save_file {
namespace {

// Output grows by this much per lzma_code() call; the input is always handed over whole.
constexpr std::size_t chunk_size = 64u << 10;
// A header asking for a bigger dictionary than this is refused instead of allocated.
constexpr std::uint64_t decoder_memory_limit = save_limits::max_decoder_bytes;
constexpr std::string_view xz_magic{
    "\xFD"
    "7zXZ\0",
    6};

// Owns an lzma_stream so that every exit path releases the coder's memory.
class LzmaStream {
 public:
  LzmaStream() = default;
  LzmaStream(const LzmaStream&) = delete;
  LzmaStream& operator=(const LzmaStream&) = delete;
  ~LzmaStream() { lzma_end(&strm_); }
  lzma_stream* get() { return &strm_; }

 private:
  lzma_stream strm_ = LZMA_STREAM_INIT;
};

// Owns a file descriptor; the writer closes explicitly to check the result, so this is
// only the safety net for early exits.
class Fd {
 public:
  explicit Fd(int fd) : fd_{fd} {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// ---- compression -------------------------------------------------------------------------

std::string encoder_failure(lzma_ret ret) {
  return "could not compress the save (liblzma error " + std::to_string(static_cast<int>(ret)) + ")";
}

// Runs an initialised encoder over all of `payload` and returns everything it writes.
std::string run_encoder(lzma_stream& strm, std::string_view payload) {
  std::string out;
  strm.next_in = reinterpret_cast<const std::uint8_t*>(payload.data());
  strm.avail_in = payload.size();
  for (;;) {
    const std::size_t used = out.size();
    out.resize(used + chunk_size);
    strm.next_out = reinterpret_cast<std::uint8_t*>(out.data() + used);
    strm.avail_out = chunk_size;
    const lzma_ret ret = lzma_code(&strm, LZMA_FINISH);
    out.resize(out.size() - strm.avail_out);
    if (ret == LZMA_STREAM_END) return out;
    if (ret != LZMA_OK) throw std::runtime_error(encoder_failure(ret));
  }
}

// ---- decompression -----------------------------------------------------------------------

// Why one stream could not be decoded, in words for the player.
std::string decoder_failure(lzma_ret ret) {
  switch (ret) {
    case LZMA_FORMAT_ERROR: return "the save file is not a compressed save (unknown format)";
    case LZMA_DATA_ERROR: return "the save file is corrupt (its compressed data is damaged)";
    case LZMA_OPTIONS_ERROR: return "the save file is corrupt (unsupported compression settings)";
    case LZMA_MEMLIMIT_ERROR:
      return "the save file is corrupt (it asks for too much memory to decompress, over " +
             std::to_string(decoder_memory_limit >> 20) + " MiB)";
    case LZMA_MEM_ERROR: return "there is not enough memory to decompress the save file";
    case LZMA_BUF_ERROR: return "the save file is truncated";
    default:
      return "the save file could not be decompressed (liblzma error " + std::to_string(static_cast<int>(ret)) + ")";
  }
}

constexpr const char* too_large = "the save file is too large when decompressed";

// XZ if the data starts with the XZ magic. A file cut inside the magic itself also counts,
// so that it is reported as truncated rather than as some unknown format.
bool looks_like_xz(std::string_view data) {
  const std::size_t n = std::min(data.size(), xz_magic.size());
  return n > 0 && data.substr(0, n) == xz_magic.substr(0, n);
}

// One stream decoded: its output and how many input bytes it took.
struct Decoded {
  std::string output;
  std::size_t consumed = 0;
};

// A stream that failed: the reason, and whether it broke a limit (the output cap, or the
// decoder's memory), which stays an error even after a complete stream, unlike junk.
struct DecodeFailure {
  std::string message;
  bool over_limit = false;
};

lzma_ret init_decoder(lzma_stream& strm, bool xz) {
  return xz ? lzma_stream_decoder(&strm, decoder_memory_limit, 0) : lzma_alone_decoder(&strm, decoder_memory_limit);
}

// Runs an initialised decoder over all of `data` until the stream ends, fails, or its output
// passes `budget`; the caller checks the output's size first.
lzma_ret run_decoder(lzma_stream& strm, std::string_view data, std::size_t budget, std::string& out) {
  strm.next_in = reinterpret_cast<const std::uint8_t*>(data.data());
  strm.avail_in = data.size();
  for (;;) {
    // Asking for at most one byte past the budget stops a decompression bomb right there.
    const std::size_t used = out.size();
    const std::size_t room = budget - used < chunk_size ? budget - used + 1 : chunk_size;
    // Grown by doubling, but never beyond what the budget can use.
    if (out.capacity() < used + room) out.reserve(std::min(std::max(2 * out.capacity(), used + room), budget + 1));
    out.resize(used + room);
    strm.next_out = reinterpret_cast<std::uint8_t*>(out.data() + used);
    strm.avail_out = room;
    const lzma_ret ret = lzma_code(&strm, LZMA_FINISH);
    out.resize(out.size() - strm.avail_out);
    if (ret != LZMA_OK || out.size() > budget) return ret;
    // Output space left over with all input used means the decoder is waiting for more.
    if (strm.avail_in == 0 && strm.avail_out > 0) return LZMA_BUF_ERROR;
  }
}

// Decodes the single stream at the start of `data`, producing at most `budget` bytes.
// liblzma emits most of a damaged stream before noticing the damage, so the output is kept
// only once the stream's end is reached.
std::optional<Decoded> decode_one_stream(std::string_view data, std::size_t budget, DecodeFailure& failure) {
  LzmaStream coder;
  lzma_stream& strm = *coder.get();
  lzma_ret ret = init_decoder(strm, looks_like_xz(data));
  Decoded result;
  if (ret == LZMA_OK) ret = run_decoder(strm, data, budget, result.output);
  if (result.output.size() > budget) {
    failure = {too_large, true};
    return std::nullopt;
  }
  if (ret != LZMA_STREAM_END) {
    failure = {decoder_failure(ret), ret == LZMA_MEMLIMIT_ERROR};
    return std::nullopt;
  }
  result.consumed = data.size() - strm.avail_in;
  return result;
}

// XZ allows zero bytes, in groups of four, after a stream.
std::size_t skip_stream_padding(std::string_view data, std::size_t pos) {
  while (data.size() - pos >= 4 && data.substr(pos, 4) == std::string_view{"\0\0\0\0", 4}) pos += 4;
  return pos;
}

// ---- files -------------------------------------------------------------------------------

[[noreturn]] void throw_write_failure(const std::string& filename, const char* step, int err) {
  throw std::runtime_error("cannot write " + filename + " (" + step + "): " + std::strerror(err));
}

constexpr std::string_view temporary_infix = ".tmp.";

std::string temporary_name(const std::string& filename) {
  return filename + std::string{temporary_infix} + std::to_string(::getpid());
}

// The directory a file name lies in, for opening and listing it.
std::string directory_of(const std::string& filename) {
  const std::size_t slash = filename.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : filename.substr(0, slash);
}

// Removes the temporaries that writers killed mid-save left beside `filename`: names of our own
// pattern whose process is gone. A live process's temporary is its business.
void clear_stale_temporaries(const std::string& filename) {
  const std::string dir = directory_of(filename);
  const std::string prefix = std::filesystem::path{filename}.filename().string() + std::string{temporary_infix};
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name{entry->d_name};
    if (name.substr(0, prefix.size()) != prefix) continue;
    const std::string_view digits = name.substr(prefix.size());
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const pid_t pid = static_cast<pid_t>(std::stol(std::string{digits}));
    if (pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) ::unlink((dir + "/" + std::string{name}).c_str());
  }
  ::closedir(listing);
}

// The permission bits the new save gets: the old save's, so that a save the player keeps
// private stays private; `first_mode` (private, for a save) for a first one.
mode_t mode_for(const std::string& filename, unsigned first_mode) {
  struct stat old {};
  if (::stat(filename.c_str(), &old) == 0 && S_ISREG(old.st_mode)) return old.st_mode & 07777;
  return static_cast<mode_t>(first_mode & 07777);
}

// Creates the temporary file. A leftover one under our own name can only come from an
// earlier process with the same pid that was killed mid-write, so it is replaced.
int create_temporary(const std::string& tmp, mode_t mode) {
  constexpr int flags = O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC;
  int fd = ::open(tmp.c_str(), flags, 0600);
  if (fd < 0 && errno == EEXIST && ::unlink(tmp.c_str()) == 0) fd = ::open(tmp.c_str(), flags, 0600);
  // Set after creation, so that the process's umask does not change it.
  if (fd >= 0 && ::fchmod(fd, mode) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    errno = err;
    return -1;
  }
  return fd;
}

// Writes all of `bytes`, resuming after short writes and interruptions. Returns 0 or errno.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Makes the rename itself durable. Best effort: some file systems refuse to fsync a
// directory, and by now the new file is in place either way.
void sync_directory_of(const std::string& filename) {
  const std::string dir = directory_of(filename);
  const Fd fd{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (fd.get() >= 0) ::fsync(fd.get());
}

// Fills, flushes and closes an open file; on failure throws.
void fill_and_close(const std::string& filename, Fd& fd, std::string_view bytes) {
  if (const int err = write_all(fd.get(), bytes)) throw_write_failure(filename, "write", err);
  if (::fsync(fd.get()) != 0) throw_write_failure(filename, "flush", errno);
  // close() can report a deferred write error (e.g. on network file systems).
  if (::close(fd.release()) != 0) throw_write_failure(filename, "close", errno);
}

bool lacks_permission(int err) { return err == EACCES || err == EPERM || err == EROFS; }

// When the directory cannot take a temporary file but the save itself is writable, the save
// is overwritten where it is: not crash-safe, but better than losing the game.
void write_in_place(const std::string& filename, std::string_view bytes, std::ostream& notes, int why) {
  Fd fd{::open(filename.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW)};
  if (fd.get() < 0) throw_write_failure(filename, "create a temporary file", why);
  notes << "cannot create a temporary file beside " << filename << " (" << std::strerror(why)
        << "); writing it in place instead" << std::endl;
  fill_and_close(filename, fd, bytes);
}

}  // namespace

std::string compress(std::string_view payload) {
  LzmaStream coder;
  const lzma_ret ret = lzma_easy_encoder(coder.get(), 6, LZMA_CHECK_CRC64);
  if (ret != LZMA_OK) throw std::runtime_error(encoder_failure(ret));
  return run_encoder(*coder.get(), payload);
}

std::string decompress(std::string_view data, std::size_t max_size) {
  if (data.empty()) throw std::runtime_error("the save file is empty");
  std::string out;
  std::size_t pos = 0;
  std::size_t streams = 0;
  while (pos < data.size()) {
    const std::string_view rest = data.substr(pos);
    DecodeFailure failure;
    std::optional<Decoded> stream = decode_one_stream(rest, max_size - out.size(), failure);
    if (!stream) {
      // Bytes after a complete stream that are no stream of their own are trailing junk.
      if (streams > 0 && !failure.over_limit) break;
      throw std::runtime_error(failure.message);
    }
    // Each stream costs a decoder's setup however little it holds, so their number is capped.
    if (++streams > save_limits::max_streams) {
      throw std::runtime_error("the save file holds more than " + std::to_string(save_limits::max_streams) +
                               " compressed streams");
    }
    if (out.empty()) {
      out = std::move(stream->output);
    } else {
      out += stream->output;
    }
    pos += stream->consumed;
    if (looks_like_xz(rest)) pos = skip_stream_padding(data, pos);
  }
  return out;
}

void write_atomically(const std::string& filename, std::string_view bytes, std::ostream& notes, InPlace in_place,
                      unsigned first_mode) {
  clear_stale_temporaries(filename);
  const std::string tmp = temporary_name(filename);
  Fd fd{create_temporary(tmp, mode_for(filename, first_mode))};
  if (fd.get() < 0) {
    const int err = errno;
    if (!lacks_permission(err) || in_place == InPlace::never) throw_write_failure(filename, "create", err);
    write_in_place(filename, bytes, notes, err);
    return;
  }
  try {
    fill_and_close(filename, fd, bytes);
    if (::rename(tmp.c_str(), filename.c_str()) != 0) throw_write_failure(filename, "rename", errno);
  } catch (...) {
    ::unlink(tmp.c_str());
    throw;
  }
  sync_directory_of(filename);
}

void write_atomically(const std::string& filename, std::string_view bytes) {
  write_atomically(filename, bytes, std::cerr);
}

std::string read_all(const std::string& filename, std::size_t max_size) {
  // Non-blocking, so that a FIFO under the save's name cannot hold the game in open().
  const Fd fd{::open(filename.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (fd.get() < 0) {
    if (errno == ENOENT) throw FileNotFound("No such file: " + filename);
    throw std::runtime_error("cannot open " + filename + ": " + std::strerror(errno));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw std::runtime_error("cannot read " + filename + ": " + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) throw std::runtime_error(filename + " is not a regular file");
  const auto too_large = [&] {
    return std::runtime_error(filename + " is too large for a save (over " + std::to_string(max_size >> 20) + " MiB)");
  };
  if (static_cast<std::uint64_t>(info.st_size) > max_size) throw too_large();
  std::string contents;
  std::array<char, chunk_size> buffer;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n == 0) return contents;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("cannot read " + filename + ": " + std::strerror(errno));
    }
    // The file may grow while it is read.
    if (contents.size() + static_cast<std::size_t>(n) > max_size) throw too_large();
    contents.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

}  // namespace save_file
