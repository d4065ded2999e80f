// A recording followed while another program writes it: whole lines only, and a file that stops
// being the one followed.
#include "recording_follower.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "recording.hpp"
#include "scratch_directory.hpp"

namespace {
namespace fs = std::filesystem;

void append(const fs::path& path, const std::string& bytes) {
  std::ofstream{path, std::ios::binary | std::ios::app} << bytes;
}

TEST(RecordingFollower, CountsOnlyWholeLinesAsTheFileGrows) {
  ScratchDirectory scratch;
  append("a.rec", "");
  RecordingFollower follower{"a.rec"};
  struct Step {
    const char* appended;
    bool more;  // look() says whole lines were added
    std::size_t lines;
    std::size_t whole_bytes;
  };
  for (const Step& step : {Step{"", false, 0, 0},
                           {"{\"format\"", false, 0, 0},  // a first line not yet whole
                           {":1}\n", true, 1, 13},
                           {"[\"k\"", false, 1, 13},
                           {"]\n[\"t\"]\n[\"q", true, 3, 25},
                           {"\"]", false, 3, 25},
                           {"\n", true, 4, 31}}) {
    SCOPED_TRACE(step.appended);
    append("a.rec", step.appended);
    EXPECT_EQ(follower.look(), step.more);
    EXPECT_EQ(follower.whole_lines(), step.lines);
    EXPECT_EQ(follower.whole_bytes(), step.whole_bytes);
    EXPECT_EQ(follower.gone(), "");
  }
  EXPECT_EQ(follower.first_line(), "{\"format\":1}");
}

// The game cuts a line a killed run left half written back to the last whole line before it
// appends: that is no loss, and the line written again is read afresh.
TEST(RecordingFollower, APartLineCutBackAndWrittenAgainIsReadAfresh) {
  ScratchDirectory scratch;
  append("a.rec", "{\"first\"");
  RecordingFollower follower{"a.rec"};
  fs::resize_file("a.rec", 0);
  append("a.rec", "{\"header\"}\n[\"k\",\"x\"");
  EXPECT_TRUE(follower.look());
  EXPECT_EQ(follower.first_line(), "{\"header\"}");
  fs::resize_file("a.rec", 11);
  append("a.rec", "[\"t\"]\n");
  EXPECT_TRUE(follower.look());
  EXPECT_EQ(follower.whole_lines(), 2u);
  EXPECT_EQ(follower.whole_bytes(), 17u);
  EXPECT_EQ(follower.gone(), "");
}

TEST(RecordingFollower, SaysWhenTheFileIsNoLongerTheRecordingFollowed) {
  struct Case {
    const char* what;
    void (*change)();
    const char* gone;
  };
  for (const Case& c : {
           Case{"deleted", [] { fs::remove("a.rec"); }, "the recording was deleted"},
           Case{"replaced", [] { append("b.rec", "{}\n[\"t\"]\n[\"t\"]\n"), fs::rename("b.rec", "a.rec"); },
                "the recording was replaced by another file"},
           Case{"cut into its whole lines", [] { fs::resize_file("a.rec", 5); }, "the recording was cut short"},
           Case{"grown too large", [] { fs::resize_file("a.rec", recording::max_file_bytes + 1); },
                "the recording grew larger than any recording (128 MiB)"},
       }) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    append("a.rec", "{}\n[\"t\"]\n");
    RecordingFollower follower{"a.rec"};
    c.change();
    EXPECT_FALSE(follower.look());
    EXPECT_EQ(follower.gone(), c.gone);
    // Gone for good: a file put back is not followed.
    append("a.rec", "{}\n[\"t\"]\n[\"t\"]\n[\"t\"]\n");
    EXPECT_FALSE(follower.look());
    EXPECT_EQ(follower.whole_lines(), 2u);
  }
}

TEST(RecordingFollower, RefusesWhatCannotBeOpenedOrIsNoFile) {
  ScratchDirectory scratch;
  fs::create_directory("folder");
  EXPECT_THROW(RecordingFollower{"missing.rec"}, recording::RecordingError);
  EXPECT_THROW(RecordingFollower{"folder"}, recording::RecordingError);
}
}  // namespace
