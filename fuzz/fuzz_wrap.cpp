// libFuzzer target: MessageLog::wrap on arbitrary text, the width taken from the first byte.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string fault = fuzz_checks::check_wrap(data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "fuzz_wrap: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
