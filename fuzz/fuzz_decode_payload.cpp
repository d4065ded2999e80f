// libFuzzer target: the bytes are a decompressed save payload, handed to SaveCodec::decode.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string fault = fuzz_checks::check_payload({reinterpret_cast<const char*>(data), size});
  if (!fault.empty()) {
    std::fprintf(stderr, "fuzz_decode_payload: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
