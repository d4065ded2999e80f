// libFuzzer target: the bytes are a whole save file, loaded as load_game does (decompress, then
// decode) without the trip through the file system.
//
// Mutating compressed bytes almost never gives a stream that decompresses, so half of the
// mutations are made on the payload inside instead: decompress, mutate, compress again.
#include <lzma.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_checks.hpp"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace {
// Payloads bigger than this are left to the byte-level mutations.
constexpr std::size_t kMaxMutatedPayload = 1u << 20;

// A fast preset: the mutator runs for every input tried, and the loader reads any preset.
bool compress_fast(const std::string& payload, std::vector<std::uint8_t>& out) {
  out.resize(lzma_stream_buffer_bound(payload.size()));
  std::size_t written = 0;
  const lzma_ret ret =
      lzma_easy_buffer_encode(1, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t*>(payload.data()),
                              payload.size(), out.data(), &written, out.size());
  out.resize(written);
  return ret == LZMA_OK;
}
}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
  if (seed % 2 == 0) return LLVMFuzzerMutate(data, size, max_size);
  std::string payload;
  try {
    payload = save_file::decompress({reinterpret_cast<const char*>(data), size}, kMaxMutatedPayload);
  } catch (const std::exception&) {
    return LLVMFuzzerMutate(data, size, max_size);
  }
  const std::size_t used = payload.size();
  payload.resize(std::min(kMaxMutatedPayload, used + used / 4 + 256));
  payload.resize(LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(payload.data()), used, payload.size()));
  std::vector<std::uint8_t> compressed;
  if (!compress_fast(payload, compressed) || compressed.size() > max_size) {
    return LLVMFuzzerMutate(data, size, max_size);
  }
  std::memcpy(data, compressed.data(), compressed.size());
  return compressed.size();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string fault = fuzz_checks::check_save_file({reinterpret_cast<const char*>(data), size});
  if (!fault.empty()) {
    std::fprintf(stderr, "fuzz_load_game: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
