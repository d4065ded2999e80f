#pragma once
// The save file's container: one XZ stream, written atomically; and its reading back.
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

#include "save_limits.hpp"

// The one save file, in the working directory.
inline constexpr const char* save_filename = "savegame.sav";

namespace save_file {
// Decompressed payloads larger than this are refused, whatever the file claims.
inline constexpr std::size_t max_payload_size = save_limits::max_payload_bytes;

// One XZ stream: LZMA2 preset 6, CRC64, single-threaded.
std::string compress(std::string_view payload);
// Accepts XZ and LZMA-alone, up to save_limits::max_streams concatenated streams, and trailing
// garbage after at least one complete stream. A stream whose decoder would need more than
// save_limits::max_decoder_bytes is refused before it is decoded. Throws std::runtime_error on
// anything else.
std::string decompress(std::string_view data, std::size_t max_size = max_payload_size);

// Replaces `filename` with `bytes` so that a crash at any moment leaves the old file or the
// new one, whole: a temporary file in the same directory, flushed, then renamed over it. The
// new file keeps the old one's permission bits (0600 for a first save), and temporaries left
// by writers that were killed are cleared first. Where the directory refuses a temporary file
// but `filename` itself is writable, it is written in place, with a note to `notes`.
// A file that can be written again later (a table of scores) is never written in place: a crash
// then would lose what it held.
// `first_mode` is the permission bits of a file written for the first time: others may read a
// file meant for them (a server's status file), never a player's save.
enum class InPlace { when_needed, never };
void write_atomically(const std::string& filename, std::string_view bytes, std::ostream& notes,
                      InPlace in_place = InPlace::when_needed, unsigned first_mode = 0600);
void write_atomically(const std::string& filename, std::string_view bytes);  // notes to stderr
// The whole of a regular file of at most `max_size` bytes; throws FileNotFound if it does not
// exist, and refuses anything else (a FIFO, a device, a directory, a larger file) unread.
std::string read_all(const std::string& filename, std::size_t max_size = save_limits::max_file_bytes);
}  // namespace save_file
