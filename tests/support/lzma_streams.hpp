#pragma once
// Compressed streams as other tools, or a hostile file, would write them: for the save-file and
// hostile-save tests and for the fuzz corpus. Each throws std::runtime_error if liblzma refuses.
#include <lzma.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lzma_streams {

// The bytes of a coder run over all of `input`; the coder is ended.
inline std::string run_coder(lzma_stream& strm, std::string_view input) {
  std::string out(lzma_stream_buffer_bound(input.size()) + 64, '\0');
  strm.next_in = reinterpret_cast<const std::uint8_t*>(input.data());
  strm.avail_in = input.size();
  strm.next_out = reinterpret_cast<std::uint8_t*>(out.data());
  strm.avail_out = out.size();
  const lzma_ret ret = lzma_code(&strm, LZMA_FINISH);
  out.resize(out.size() - strm.avail_out);
  lzma_end(&strm);
  if (ret != LZMA_STREAM_END) throw std::runtime_error("test encoder failed");
  return out;
}

// An LZMA-alone stream of `payload` whose header declares a `dictionary`-byte dictionary (it is
// written with a small one, which a decoder with the larger one reads as well).
inline std::string lzma_alone_declaring(std::string_view payload, std::uint32_t dictionary) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 0);
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&strm, &options) != LZMA_OK) throw std::runtime_error("test encoder failed");
  std::string stream = run_coder(strm, payload);
  for (int i = 0; i < 4; ++i) stream[1 + i] = static_cast<char>(dictionary >> (8 * i));
  return stream;
}

// The same for an XZ stream: its one block header names LZMA2 with `dictionary_code`, the
// filter's property byte (29 is 96 MiB), and carries the CRC32 to match.
inline std::string xz_declaring(std::string_view payload, std::uint8_t dictionary_code) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 0);
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_stream_encoder(&strm, filters, LZMA_CHECK_CRC64) != LZMA_OK) throw std::runtime_error("test encoder failed");
  std::string stream = run_coder(strm, payload);
  // After the 12-byte stream header: the block header's size, its flags (no sizes, one
  // filter), the filter's id 0x21 and property size 1, then the property.
  constexpr std::size_t block = 12;
  const std::size_t header_size = (static_cast<std::uint8_t>(stream[block]) + 1u) * 4u;
  if (stream[block + 1] != 0 || stream[block + 2] != 0x21 || stream[block + 3] != 1) {
    throw std::runtime_error("unexpected block header");
  }
  stream[block + 4] = static_cast<char>(dictionary_code);
  const std::uint32_t crc =
      lzma_crc32(reinterpret_cast<const std::uint8_t*>(stream.data() + block), header_size - 4, 0);
  for (int i = 0; i < 4; ++i) stream[block + header_size - 4 + i] = static_cast<char>(crc >> (8 * i));
  return stream;
}

}  // namespace lzma_streams
