#pragma once
// The save file's container: one XZ stream, written atomically; and its reading back.
#include <cstddef>
#include <string>
#include <string_view>

namespace save_file {
// Decompressed payloads larger than this are refused, whatever the file claims.
inline constexpr std::size_t max_payload_size = 64u << 20;

// One XZ stream: LZMA2 preset 6, CRC64, single-threaded.
std::string compress(std::string_view payload);
// Accepts XZ and LZMA-alone, concatenated streams, and trailing garbage after at least one
// complete stream. Throws std::runtime_error on anything else.
std::string decompress(std::string_view data, std::size_t max_size = max_payload_size);

// Replaces `filename` with `bytes` so that a crash at any moment leaves the old file or the
// new one, whole: a temporary file in the same directory, flushed, then renamed over it.
void write_atomically(const std::string& filename, std::string_view bytes);
// The whole file; throws FileNotFound if it does not exist.
std::string read_all(const std::string& filename);
}  // namespace save_file
