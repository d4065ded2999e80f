// A server's log of finished games: no field can break a line, every line reads back, and many
// games ending at once each leave one whole line and no status behind.
#include "games_log.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "live_status.hpp"
#include "scenario.hpp"
#include "scratch_directory.hpp"
#include "server_status.hpp"
#include "text_lines.hpp"

namespace {
namespace fs = std::filesystem;

// The nul is added as a char of its own, since a string literal handed to std::string stops at its
// first nul. The text also holds a literal \x41 as four characters, which must read back as those
// four and not as "A".
const std::string hostile = std::string{"tab\there, line\nbreak, cr\r, esc \x1b[2J, nul "} + '\0' +
                            ", \\x41 backslash \\, del \x7f, \xc3\xa9, \xff";

// Name and cause are the fields the tests vary; in a line's fields the cause is at index 6 and the
// name at 10. The empty recording is written as "-".
score_table::Score score_of(const std::string& name, const std::string& cause) {
  return {.score = 1234,
          .ended = "2027-01-04T02:30:00Z",
          .floor = 3,
          .level = 2,
          .experience = 234,
          .turns = 812,
          .cause = cause,
          .seed = "0x0000000000000007",
          .story = "velkaran-2027-01-04-023000.txt",
          .recording = "",
          .name = name};
}

std::string read_file(const fs::path& path) {
  std::ifstream in{path, std::ios::binary};
  return {std::istreambuf_iterator<char>{in}, {}};
}

TEST(GamesLog, EscapedTextIsPrintableAsciiAndReadsBack) {
  // The 300 newlines come back in full, so escaping itself shortens nothing; the cut to
  // max_field_bytes belongs to line_of.
  for (const std::string& text : {std::string{}, std::string{"Goblin"}, hostile, std::string(300, '\n')}) {
    SCOPED_TRACE(games_log::escaped(text));
    const std::string escaped = games_log::escaped(text);
    EXPECT_TRUE(std::all_of(escaped.begin(), escaped.end(), [](char c) { return c >= 0x20 && c < 0x7f; }));
    EXPECT_EQ(games_log::unescaped(escaped), text);
  }
  // In turn: a backslash with nothing after it, an unknown escape, too few or wrong hex digits, a
  // capital X, and raw bytes that escaping would never leave in a field.
  for (const char* bad : {"\\", "a\\q", "\\x4", "\\xZZ", "\\x4G", "\\X41", "a\tb", "a\nb", "\xc3\xa9"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(games_log::unescaped(bad));
  }
}

TEST(GamesLog, ALineIsTheScoresFieldsNameAndVersionBoundedUnderPipeBuf) {
  const std::string line = games_log::line_of(score_of("alice", "Goblin"), "1.4.0");
  EXPECT_EQ(line,
            "1234\t2027-01-04T02:30:00Z\t3\t2\t234\t812\tGoblin\t0x0000000000000007\t"
            "velkaran-2027-01-04-023000.txt\t-\talice\t1.4.0\n");
  // Fields as hostile and as long as they come: still one line of twelve, under 4096 bytes.
  const std::string worst(100'000, '\n');
  score_table::Score s = score_of(worst, worst);
  s.ended = s.seed = s.story = s.recording = worst;
  const std::string long_line = games_log::line_of(s, worst);
  EXPECT_LT(long_line.size(), 4096u);
  EXPECT_EQ(std::count(long_line.begin(), long_line.end(), '\n'), 1);
  ASSERT_EQ(long_line.back(), '\n');
  // fields_of takes a line without its closing newline, so that byte is cut off first.
  const auto fields = games_log::fields_of(std::string_view{long_line}.substr(0, long_line.size() - 1));
  ASSERT_TRUE(fields);
  // The bound counts bytes before escaping: exactly max_field_bytes newlines read back, and the
  // cut splits no escape.
  EXPECT_EQ(fields->at(6), std::string(games_log::max_field_bytes, '\n'));
  const std::string hostile_line = games_log::line_of(score_of("bob", hostile), "v");
  const auto back = games_log::fields_of(std::string_view{hostile_line}.substr(0, hostile_line.size() - 1));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->at(6), hostile.substr(0, games_log::max_field_bytes));
  EXPECT_EQ(back->at(10), "bob");
  // Too few or too many fields are both refused. The first 40 bytes end two characters into the
  // cause, which leaves seven fields of the twelve.
  for (const std::string& bad :
       {std::string{}, hostile_line + "\textra", std::string{"1\t2"}, hostile_line.substr(0, 40)}) {
    EXPECT_FALSE(games_log::fields_of(bad)) << bad;
  }
}

TEST(GamesLog, AFolderThatTakesNoLineIsOneNote) {
  ScratchDirectory scratch;
  std::ostringstream notes;
  games_log::append("no-such-folder", score_of("a", "Goblin"), "1", notes);
  EXPECT_EQ(lines_of(notes.str()).size(), 1u) << notes.str();
  EXPECT_NE(notes.str().find("games.log"), std::string::npos);
}

// Fifty games end at the same moment, each in its own process: each shows its status, then
// appends a long line (a cause of 64 escaped bytes) and removes its status, as a game that dies
// does. Every line is whole, none is lost, and no status is left.
TEST(GamesLog, FiftyGamesEndingAtOnceLeaveFiftyWholeLinesAndNoStatus) {
  ScratchDirectory scratch;
  fs::create_directory("server");
  constexpr int games = 50;
  scenario::Scenario s{{"#####", "#@..#", "#####"}, {.seed = 3}};
  // The pipe is the starting signal. Nothing is written to it: each child blocks in read until
  // every copy of the write end is closed, so a child that kept its own copy open would wait
  // forever.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < games; ++i) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(go[1]);
      const std::string name = "p" + std::to_string(i);
      std::ostringstream notes;
      int status = 0;
      {
        // The inner block destroys the status before _exit, which runs no destructors and so also
        // keeps the child from removing the scratch directory it shares with the parent.
        LiveStatus live{"server", name, notes};
        live.playing(*s.engine, "recordings/" + name + ".rec");
        char byte = 0;
        (void)!::read(go[0], &byte, 1);  // released all at once: the write end closes
        // The name at the end of the cause falls beyond the bound, so all causes read back alike
        // and only the name field tells the games apart.
        games_log::append("server", score_of(name, std::string(200, '\x1b') + name), "1.4.0", notes);
        live.ended();
        // A failure seen in a child does not reach the parent's test results, so any note is
        // passed on as exit status 3.
        status = notes.str().empty() ? 0 : 3;
      }
      ::_exit(status);
    }
    children.push_back(child);
  }
  ::close(go[0]);
  // All fifty are playing before any ends.
  for (int tries = 0; live_games("server").size() < games && tries < 2000; ++tries) ::usleep(1000);
  // The wait gives up after 2000 tries of about a millisecond. This check does not stop the test,
  // so the children are still released and waited for.
  EXPECT_EQ(live_games("server").size(), static_cast<std::size_t>(games));
  ::close(go[1]);
  for (const pid_t child : children) {
    int status = -1;
    // Every child is reaped before the log is read, so no append is still under way.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << child << " status " << status;
  }
  const std::vector<std::string> lines = lines_of(read_file("server/games.log"));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(games));
  std::set<std::string> names;
  for (const std::string& line : lines) {
    const auto fields = games_log::fields_of(line);
    ASSERT_TRUE(fields) << line;
    EXPECT_EQ(fields->at(6), std::string(games_log::max_field_bytes, '\x1b')) << "the cause, bounded";
    EXPECT_EQ(fields->at(11), "1.4.0");
    names.insert(fields->at(10));
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(games)) << "each game's own line";
  EXPECT_TRUE(live_games("server").empty());
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator{"server"}) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"games.log"});
}

}  // namespace
