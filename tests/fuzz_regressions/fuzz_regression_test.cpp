// Replays, in the ordinary build, every input the fuzzers once failed on (fuzz/regressions) and
// their seed corpus (fuzz/corpus), through the checks the fuzz targets apply. Recordings are
// written to a scratch file and verified as `velkaran --verify` does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "../../fuzz/fuzz_checks.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path kFuzzDir = fs::path{__FILE__}.parent_path().parent_path().parent_path() / "fuzz";

// The files of `dir`, sorted; none when it does not exist.
std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> files;
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::directory_iterator{dir}) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string read_file(const fs::path& path) {
  std::ifstream in{path, std::ios::binary};
  return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

std::string check_wrap_input(const std::string& bytes) {
  return fuzz_checks::check_wrap(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

TEST(FuzzRegressions, FuzzDirectoryIsFound) { ASSERT_TRUE(fs::is_directory(kFuzzDir / "corpus")) << kFuzzDir; }

// The seeds named seed* are real games: they must load, not merely be rejected quietly; those
// named hostile* must be refused. After a change to the save format, rewrite them with
// make_corpus (see fuzz/CMakeLists.txt). The kept regressions follow the same naming.
bool is_hostile(const fs::path& file) { return file.filename().string().rfind("hostile", 0) == 0; }

// The folder of the inputs kept for one fuzz target. Each replay fails when its folder is missing
// or empty, so that a replay of nothing cannot pass.
fs::path regressions(const char* corpus) { return kFuzzDir / "regressions" / corpus; }

TEST(FuzzRegressions, WrapInputs) {
  const std::vector<fs::path> texts = files_in(regressions("wrap"));
  ASSERT_FALSE(texts.empty()) << "no inputs in " << regressions("wrap");
  for (const fs::path& file : texts) {
    EXPECT_EQ(check_wrap_input(read_file(file)), "") << file;
  }
}

TEST(FuzzRegressions, PayloadInputs) {
  const std::vector<fs::path> payloads = files_in(regressions("decode_payload"));
  ASSERT_FALSE(payloads.empty()) << "no inputs in " << regressions("decode_payload");
  for (const fs::path& file : payloads) {
    const std::string bytes = read_file(file);
    if (is_hostile(file)) {
      Random rng{fuzz_checks::kSeed};
      EXPECT_THROW(SaveCodec::decode(bytes, rng), std::runtime_error) << file;
    }
    EXPECT_EQ(fuzz_checks::check_payload(bytes), "") << file;
  }
}

TEST(FuzzRegressions, SaveFileInputs) {
  const std::vector<fs::path> saves = files_in(regressions("load_game"));
  ASSERT_FALSE(saves.empty()) << "no inputs in " << regressions("load_game");
  for (const fs::path& file : saves) {
    const std::string bytes = read_file(file);
    if (is_hostile(file)) {
      Random rng{fuzz_checks::kSeed};
      EXPECT_THROW(SaveCodec::decode(save_file::decompress(bytes), rng), std::runtime_error) << file;
    }
    EXPECT_EQ(fuzz_checks::check_save_file(bytes), "") << file;
  }
}

// A bad recording is refused, or replays to a game that differs from the one it claims.
void expect_refused_or_differing(const std::string& bytes, const fs::path& file) {
  try {
    EXPECT_TRUE(fuzz_checks::verify_bytes(bytes).difference.has_value()) << file << " replays exactly";
  } catch (const recording::RecordingError&) {
  }
}

TEST(FuzzRegressions, RecordingInputs) {
  const std::vector<fs::path> recordings = files_in(regressions("replay"));
  ASSERT_FALSE(recordings.empty()) << "no inputs in " << regressions("replay");
  for (const fs::path& file : recordings) {
    const std::string bytes = read_file(file);
    if (is_hostile(file)) expect_refused_or_differing(bytes, file);
    EXPECT_EQ(fuzz_checks::check_recording(bytes), "") << file;
  }
}

TEST(FuzzCorpus, SeedSavesLoadOrAreRefusedAndPassTheChecks) {
  const std::vector<fs::path> saves = files_in(kFuzzDir / "corpus" / "load_game");
  ASSERT_FALSE(saves.empty());
  for (const fs::path& file : saves) {
    const std::string bytes = read_file(file);
    Random rng{fuzz_checks::kSeed};
    if (is_hostile(file)) {
      EXPECT_THROW(SaveCodec::decode(save_file::decompress(bytes), rng), std::runtime_error) << file;
    } else {
      EXPECT_NO_THROW(SaveCodec::decode(save_file::decompress(bytes), rng)) << file;
    }
    EXPECT_EQ(fuzz_checks::check_save_file(bytes), "") << file;
  }
}

TEST(FuzzCorpus, SeedPayloadsLoadOrAreRefusedAndPassTheChecks) {
  const std::vector<fs::path> payloads = files_in(kFuzzDir / "corpus" / "decode_payload");
  ASSERT_FALSE(payloads.empty());
  for (const fs::path& file : payloads) {
    const std::string bytes = read_file(file);
    Random rng{fuzz_checks::kSeed};
    if (is_hostile(file)) {
      EXPECT_THROW(SaveCodec::decode(bytes, rng), std::runtime_error) << file;
    } else {
      EXPECT_NO_THROW(SaveCodec::decode(bytes, rng)) << file;
    }
    EXPECT_EQ(fuzz_checks::check_payload(bytes), "") << file;
  }
}

// The seeds named seed* are games the bot played: they replay exactly. After a change to the
// game's rules they no longer do, and the fuzzer's runs would stop early: rewrite them with
// make_corpus (see fuzz/CMakeLists.txt).
TEST(FuzzCorpus, SeedRecordingsReplayExactlyOrAreRefusedAndPassTheChecks) {
  const std::vector<fs::path> recordings = files_in(kFuzzDir / "corpus" / "replay");
  ASSERT_FALSE(recordings.empty());
  for (const fs::path& file : recordings) {
    const std::string bytes = read_file(file);
    if (is_hostile(file)) {
      expect_refused_or_differing(bytes, file);
    } else {
      try {
        const ReplayOutcome outcome = fuzz_checks::verify_bytes(bytes);
        EXPECT_EQ(outcome.difference, std::nullopt) << file;
        EXPECT_GT(outcome.turns, 0) << file;
      } catch (const recording::RecordingError& e) {
        ADD_FAILURE() << file << ": " << e.what();
      }
    }
    EXPECT_EQ(fuzz_checks::check_recording(bytes), "") << file;
  }
}

TEST(FuzzCorpus, SeedTextsWrapFaithfully) {
  const std::vector<fs::path> texts = files_in(kFuzzDir / "corpus" / "wrap");
  ASSERT_FALSE(texts.empty());
  for (const fs::path& file : texts) EXPECT_EQ(check_wrap_input(read_file(file)), "") << file;
}

// The wrap check itself must see the faults it exists for.
TEST(FuzzWrapCheck, AcceptsAFaithfulWrapping) {
  EXPECT_EQ(fuzz_checks::check_wrapped_lines("a well-known\ttroll\r\nran", 6, {"a", "well-", "known", "troll", "ran"}),
            "");
  EXPECT_EQ(fuzz_checks::check_wrapped_lines("  x  ", 5, {"  x"}), "");
}

TEST(FuzzWrapCheck, RejectsOverlongLines) {
  // Six characters: "é" is one character of two bytes, "\xff" one invalid byte.
  EXPECT_NE(fuzz_checks::check_wrapped_lines("abcd\xc3\xa9\xff", 5, {"abcd\xc3\xa9\xff"}), "");
  EXPECT_EQ(fuzz_checks::check_wrapped_lines("abcd\xc3\xa9\xff", 6, {"abcd\xc3\xa9\xff"}), "");
}

TEST(FuzzWrapCheck, RejectsLostReorderedOrChangedWords) {
  EXPECT_NE(fuzz_checks::check_wrapped_lines("one two", 10, {"one"}), "");
  EXPECT_NE(fuzz_checks::check_wrapped_lines("one two", 10, {"two one"}), "");
  EXPECT_NE(fuzz_checks::check_wrapped_lines("one two", 10, {"one two x"}), "");
  EXPECT_NE(fuzz_checks::check_wrapped_lines("one two", 10, {"one twp"}), "");
}

TEST(FuzzWrapCheck, RejectsWordsSplitInsideALineOrRunTogether) {
  EXPECT_NE(fuzz_checks::check_wrapped_lines("onetwo", 10, {"one two"}), "");
  EXPECT_NE(fuzz_checks::check_wrapped_lines("one two", 10, {"onetwo"}), "");
  EXPECT_NE(fuzz_checks::check_wrapped_lines("one two", 10, {"one", "t", " wo"}), "");
  EXPECT_EQ(fuzz_checks::check_wrapped_lines("onetwo", 3, {"one", "two"}), "");
}

TEST(FuzzWrapCheck, RejectsTabsAndLineEndsInTheOutput) {
  EXPECT_NE(fuzz_checks::check_wrapped_lines("a\tb", 10, {"a\tb"}), "");
  EXPECT_NE(fuzz_checks::check_wrapped_lines("a\nb", 10, {"a\nb"}), "");
  EXPECT_NE(fuzz_checks::check_wrapped_lines("a\xe2\x80\xa8"
                                             "b",
                                             10,
                                             {"a\xe2\x80\xa8"
                                              "b"}),
            "");
}

}  // namespace
