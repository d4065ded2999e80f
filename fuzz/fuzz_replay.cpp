// libFuzzer target: the bytes are a whole recording file, replayed as `velkaran --verify` does.
// A refusal or an outcome (the game matched or differed) is fine; a crash, a leak, undefined
// behaviour, a hang or a growth past the fuzzer's memory limits is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string fault = fuzz_checks::check_recording({reinterpret_cast<const char*>(data), size});
  if (!fault.empty()) {
    std::fprintf(stderr, "fuzz_replay: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
