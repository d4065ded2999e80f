// libFuzzer target: the bytes are a whole save file, loaded as load_game does (decompress, then
// decode) without the trip through the file system.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string fault = fuzz_checks::check_save_file({reinterpret_cast<const char*>(data), size});
  if (!fault.empty()) {
    std::fprintf(stderr, "fuzz_load_game: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
