// --who: the live games, one a line; a clear line for none; a folder that cannot be read said so.
#include "who.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_directory.hpp"
#include "server_status.hpp"
#include "text_lines.hpp"

namespace {
namespace fs = std::filesystem;

// Each game carries this test process's own pid, so it names a process that is running while the
// test reads it. Two games sharing one pid must still be listed separately.
LiveGame game_of(const std::string& name, int floor, const std::string& since) {
  return {.name = name,
          .floor = floor,
          .level = 4,
          .turns = 1234,
          .since = since,
          .recording = "/r.rec",
          .pid = ::getpid()};
}

TEST(Who, ListsTheLiveGamesByNameOneALine) {
  ScratchDirectory scratch;
  server_status::write(".", game_of("zoe", 7, "2027-01-04T02:00:00Z"));
  // Written second but listed first, so the table does not follow writing order. The escape byte
  // in `since` must come out as the four visible characters \x1b; printed raw, the sequence would
  // act on the reader's terminal.
  server_status::write(".", game_of("Al-2", 1, "2027-01-04T01:00:00Z\x1b[2J"));
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(print_who(".", out, err), 0);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(lines_of(out.str()), (std::vector<std::string>{
                                     "name                  floor  level   turns  since",
                                     "Al-2                      1      4    1234  2027-01-04T01:00:00Z\\x1b[2J",
                                     "zoe                       7      4    1234  2027-01-04T02:00:00Z",
                                 }));
}

TEST(Who, NoGamesIsOneClearLineAndAFolderThatCannotBeReadAnother) {
  ScratchDirectory scratch;
  fs::create_directory("empty");
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(print_who("empty", out, err), 0);
  EXPECT_EQ(out.str(), "No games are being played.\n");
  std::ostringstream none;
  // The same `err` served the call on the empty folder, so the count of one line below also shows
  // that that call wrote no error.
  EXPECT_EQ(print_who("missing", none, err), 1);
  EXPECT_EQ(none.str(), "");
  EXPECT_EQ(lines_of(err.str()).size(), 1u);
  // Searching from position 0 backwards can match only at the very start, so this is a prefix
  // test. The reason after the colon is left unchecked.
  EXPECT_EQ(err.str().rfind("velkaran: cannot read the server folder missing: ", 0), 0u) << err.str();
}

}  // namespace
