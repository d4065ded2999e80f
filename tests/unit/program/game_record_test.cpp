// The story and the score a game leaves when it ends, and the table of the best games: what is
// written at a death, what the table keeps, and what a damaged or hostile table costs (nothing).
#include "game_record.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "scenario.hpp"
#include "score_table.hpp"
#include "scratch_directory.hpp"
#include "text_lines.hpp"

namespace {
namespace fs = std::filesystem;
using scenario::Scenario;

constexpr std::int64_t began = 1'797'400'000;  // 2026-12-16 05:46:40 UTC
// An hour, two minutes and five seconds later, so a game that began at 05:46:40 ends at 06:48:45,
// the time the expected score line spells out.
constexpr std::int64_t died = began + 3'725;

// Reads in binary, so bytes compare exactly as written. A file that cannot be opened reads as an
// empty string, which then shows up as a failed comparison and not as an error of its own.
std::string read_file(const fs::path& path) {
  std::ifstream in{path, std::ios::binary};
  return {std::istreambuf_iterator<char>{in}, {}};
}

// Counts as a story only a regular file with both the prefix and the extension, so the tables,
// saves and folders beside it are passed over. The directory gives its entries in no set order, so
// callers should rely on the number found and not on positions.
std::vector<fs::path> stories_in(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator{folder})
    if (entry.is_regular_file() && entry.path().filename().string().starts_with("velkaran-") &&
        entry.path().extension() == game_record::extension)
      found.push_back(entry.path());
  return found;
}

// A short fight: the player, in leather armour with a potion and a scroll, kills a kobold, then
// a goblin kills the player, who has one hit point left.
void play_to_death(Scenario& s) {
  // A fixed start keeps the clock out of the story, which has to match a stored text byte for
  // byte.
  s.engine->started = began;
  Item& armour = s.give(entity_factories::leather_armor());
  s.player().equipment.toggle_equip(armour, false);
  s.give(entity_factories::health_potion());
  s.give(entity_factories::confusion_scroll());
  // Column 2 of row 1 is the k, right beside the player at column 1. With one hit point left, a
  // single blow is enough.
  s.actor_at(2, 1).fighter.set_hp(1);
  s.press(Key::l);  // the kobold dies
  s.player().fighter.set_hp(1);
  // Passes turns until the goblin, which starts at column 4, has come close and struck. The limit
  // of ten keeps a fight that goes another way from looping forever; a caller that depends on the
  // death has to check for it.
  for (int turn = 0; turn < 10 && s.player().is_alive(); ++turn) s.press(Key::period);
}

// Builds a whole table entry from the fields the tests vary. The player's name is left unset, so
// the entry is one without a name, and the cause can be changed to tell apart two entries of equal
// score. The initializers have to stay in the order in which Score declares its fields.
score_table::Score score_of(std::int64_t score, const std::string& ended, const std::string& cause = "Imp") {
  return {.score = score,
          .ended = ended,
          .floor = 1,
          .level = 1,
          .experience = score,
          .turns = 10,
          .cause = cause,
          .seed = "0x0000000000000001",
          .story = "velkaran-x.txt",
          .recording = "-"};
}

// Checks one death from end to end: what the engine recorded, what the player is told, the story
// file against both a fresh rendering and the stored text, and the exact line in the score table.
TEST(GameRecord, ScriptedDeathWritesTheStoryAndTheScore) {
  ScratchDirectory scratch;
  // The seed is fixed because the fight, and with it the story, must come out the same on each
  // run.
  Scenario s{{"#######", "#@k.g.#", "#######"}, {.seed = 7}};
  play_to_death(s);
  ASSERT_FALSE(s.player().is_alive());
  EXPECT_EQ(s.engine->cause_of_death, "Goblin");
  EXPECT_EQ(s.engine->kills, (std::map<std::string, std::int64_t>{{"Kobold", 1}}));

  std::ostringstream notes;
  const game_record::GameRecords records{{.folder = ".", .scores_file = "scores.txt", .game_version = "1.2.3"}, notes};
  const game_record::Kept kept = records.write(*s.engine, {.game_version = "1.2.3", .ended = died});
  const std::string name = kept.story;
  EXPECT_EQ(notes.str(), "");
  // The player is told the files written, by the names they have here.
  EXPECT_EQ(game_record::told(kept), (std::vector<std::string>{
                                         "Your score, 35, is in scores.txt: velkaran --scores lists it.",
                                         "The story of your game is in " + name + ".",
                                     }));
  // Stops here when no story was written, since the checks below would otherwise read a file
  // without a name.
  ASSERT_FALSE(name.empty());
  const std::string story = read_file(name);
  // The file holds just what the story function returns for the same engine and details, so later
  // tests can check that function without writing a file.
  EXPECT_EQ(story, game_record::story(*s.engine, {.game_version = "1.2.3", .ended = died}));
  for (const std::string& line : lines_of(story)) EXPECT_LE(line.size(), game_record::max_columns) << line;

  // The stored text is found beside this source file and not in the scratch directory. A relative
  // path from the compiler would be looked up from the working directory, so the build has to pass
  // an absolute one.
  const auto golden = fs::path{__FILE__}.parent_path() / "golden" / "death_story.txt";
  const char* update = std::getenv("VELKARAN_UPDATE_GOLDEN");
  // Only the exact value 1 rewrites the stored text. The skip leaves the test at once, so the
  // score line below is not checked on that run.
  if (update && std::string{update} == "1") {
    std::ofstream{golden, std::ios::binary} << story;
    GTEST_SKIP() << "rewrote " << golden;
  }
  EXPECT_EQ(story, read_file(golden)) << "rewrite it with VELKARAN_UPDATE_GOLDEN=1 once the change is meant";

  // Ten fields parted by tabs: score, end time, floor, level, experience, turns, cause, seed,
  // story and recording, where a dash means no recording. The turn count is taken from the engine,
  // so only the other numbers are pinned here.
  const std::string expected_line = "35\t2026-12-16T06:48:45Z\t1\t1\t35\t" + std::to_string(s.engine->turn) +
                                    "\tGoblin\t" + seed_text(s.engine->seed.value) + "\t" + name + "\t-\n";
  EXPECT_EQ(read_file("scores.txt"), expected_line);
}

TEST(GameRecord, ThePlayersNameIsInTheStoryAndTheScoreWhenThereIsOne) {
  ScratchDirectory scratch;
  Scenario s{{"#######", "#@k.g.#", "#######"}, {.seed = 7}};
  play_to_death(s);
  std::ostringstream notes;
  fs::create_directory("server");
  const game_record::GameRecords records{
      {.folder = ".", .scores_file = "scores.txt", .game_version = "1", .server_folder = "server"}, notes};
  const std::string name = records.write(*s.engine, {.game_version = "1", .ended = died, .player = "alice"}).story_file;
  EXPECT_EQ(notes.str(), "");
  const std::vector<std::string> story = lines_of(read_file(name));
  ASSERT_GE(story.size(), 3u);
  EXPECT_EQ(story[2], "Player:         alice");
  const std::string line = read_file("scores.txt");
  // The tab, the five letters and the newline make seven characters, so the name must be the very
  // last field. On a file shorter than that the subtraction wraps around and substr throws, which
  // also fails the test.
  EXPECT_EQ(line.substr(line.size() - 7), "\talice\n");
  EXPECT_EQ(score_table::read("scores.txt").at(0).name, "alice");
  // On a server, its log has the same fields and the version.
  const std::string logged = read_file("server/games.log");
  // The log line is the score line with its newline taken off, then a tab, the version and a new
  // newline: it ends in alice, tab, 1.
  EXPECT_EQ(logged, line.substr(0, line.size() - 1) + "\t1\n");
  // A game recorded before players had names tells no name.
  EXPECT_EQ(game_record::story(*s.engine, {.game_version = "1", .ended = died}).find("Player:"), std::string::npos);
}

TEST(GameRecord, TextsFromASaveStayPlainAndWithinTheColumns) {
  Scenario s{{"#@#"}};
  s.engine->started = began;
  // Three hundred letters overrun a line, and after them come an escape sequence, a tab, the UTF-8
  // form of the right-to-left override and a byte that is never valid in UTF-8.
  s.player().name = std::string(300, 'x') + "\x1b[2J\t\xe2\x80\xae\xff";
  s.engine->kills[std::string{"Ogre\nWith a line break"}] = 2;
  s.engine->message_log.add_message("A message \x1b]0;title\x07 with a control sequence");
  // The literal is in two pieces because a hex escape takes in each hex digit that follows:
  // joined, the 3 and the 1 would become part of the escape.
  s.engine->cause_of_death =
      "\x9b"
      "31m";
  const std::string story = game_record::story(*s.engine, {.game_version = "1", .ended = died});
  for (const std::string& line : lines_of(story)) {
    EXPECT_LE(line.size(), game_record::max_columns) << line;
    // Only printable ASCII passes. Where char is signed, a byte such as 0x9b is negative and fails
    // the first comparison; where it is unsigned, it fails the second. The cast makes the message
    // show 155 in both cases.
    for (const char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "a byte " << int(static_cast<unsigned char>(c));
  }
  EXPECT_NE(story.find("Ogre?With a line break: 2"), std::string::npos) << story;
}

TEST(ScoreTable, KeepsTheBestHundredInOrder) {
  std::vector<score_table::Score> table;
  // 37 and 100 share no factor, so the remainders run through 0 to 99 once each in mixed order:
  // 1000, 1037, 1074, 1011 and so on. The table is filled exactly, with 1000 as its lowest score.
  for (int i = 0; i < 100; ++i) score_table::insert(table, score_of(1000 + (i * 37) % 100, "2026-01-01T00:00:00Z"));
  const score_table::Score lowest = table.back();
  // 999 sorts below all hundred entries and so falls off the end.
  score_table::insert(table, score_of(lowest.score - 1, "2026-01-02T00:00:00Z"));
  ASSERT_EQ(table.size(), 100u);
  EXPECT_EQ(table.back().score, lowest.score);  // the new, worse game is not kept
  // A better game goes to the front and pushes out the 1000 at the end, so the size stays at a
  // hundred.
  score_table::insert(table, score_of(5000, "2026-01-03T00:00:00Z"));
  ASSERT_EQ(table.size(), 100u);
  EXPECT_EQ(table.front().score, 5000);
  for (std::size_t i = 1; i < table.size(); ++i) EXPECT_GE(table[i - 1].score, table[i].score);
  // Of equal scores, the game that ended first stays first; the text reads back as it was.
  score_table::insert(table, score_of(5000, "2026-01-04T00:00:00Z", "Goblin"));
  // The goblin's game ended a day after the other 5000, so it comes second.
  EXPECT_EQ(table[1].cause, "Goblin");
  const std::vector<score_table::Score> back = score_table::parse_table(score_table::table_text(table));
  EXPECT_EQ(score_table::table_text(back), score_table::table_text(table));
}

TEST(ScoreTable, LinesWithAndWithoutTheNameReadInOneTable) {
  score_table::Score named = score_of(200, "2026-01-02T00:00:00Z");
  named.name = "bob_2";
  const score_table::Score unnamed = score_of(100, "2026-01-01T00:00:00Z");
  const std::string old_line = score_table::line_of(unnamed);
  // Nine tabs part ten fields. A name would add a tenth tab, so an unnamed game must not end in an
  // empty eleventh field.
  EXPECT_EQ(std::count(old_line.begin(), old_line.end(), '\t'), 9) << "a game without a name: the ten old fields";
  const std::vector<score_table::Score> back =
      score_table::parse_table(score_table::line_of(named) + "\n" + old_line + "\n");
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].name, "bob_2");
  EXPECT_EQ(back[0].recording, "-");
  EXPECT_EQ(back[1].name, "");
  // Writing the table back keeps each line in its own form: the named one with eleven fields, the
  // other with ten.
  EXPECT_EQ(score_table::table_text(back), score_table::line_of(named) + "\n" + old_line + "\n");
}

TEST(ScoreTable, ScoresCommandPrintsTheTableBestFirst) {
  ScratchDirectory scratch;
  std::ostringstream notes;
  // Added out of order, so the printed order has to come from the table and not from the order of
  // adding.
  for (const int score : {120, 3400, 560})
    score_table::add("scores.txt", score_of(score, "2026-01-01T00:00:00Z"), notes);
  EXPECT_EQ(notes.str(), "");
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(score_table::print_scores("scores.txt", out, err), 0);
  const std::vector<std::string> lines = lines_of(out.str());
  // One heading line and three games.
  ASSERT_EQ(lines.size(), 4u) << out.str();
  EXPECT_NE(lines[1].find("3400"), std::string::npos);
  EXPECT_NE(lines[2].find("560"), std::string::npos);
  EXPECT_NE(lines[3].find("120"), std::string::npos);
  for (const std::string& line : lines) EXPECT_LE(line.size(), 80u);

  fs::remove("scores.txt");
  std::ostringstream empty;
  // A table that does not exist yet is no error: the command still returns 0 and says so in plain
  // words, unlike a damaged one, which returns 1.
  EXPECT_EQ(score_table::print_scores("scores.txt", empty, err), 0);
  EXPECT_EQ(empty.str(), "No games have ended yet.\n");
}

// What the file held before; "" for none.
struct BadTable {
  const char* what;
  std::string bytes;
};

// A table that cannot be read whole is neither repaired nor overwritten: adding a score leaves its
// bytes alone and costs one note, and printing it fails.
TEST(ScoreTable, DamagedOrHostileTablesAreLeftAsTheyWere) {
  const std::string good = score_table::line_of(score_of(10, "2026-01-01T00:00:00Z")) + "\n";
  // Most cases bend the one good line, which starts with 10 and a tab. Dropping two characters
  // removes the score, dropping the last one removes the newline so that more fields can follow,
  // and the first twenty make a line that breaks off. The binary case gives its length because a
  // zero byte would otherwise end the string at once.
  const std::vector<BadTable> cases{
      {"a line of too few fields", good + "12\tnot enough\n"},
      {"a line of too many fields", good + good.substr(0, good.size() - 1) + "\tname\textra\n"},
      {"an empty name", good.substr(0, good.size() - 1) + "\t\n"},
      {"a number that is not one", "1x2" + good.substr(2)},
      {"a negative score", "-" + good},
      {"a last line cut short", good + good.substr(0, 20)},
      {"a control character", good.substr(0, 5) + "\x1b[2J" + good.substr(5)},
      {"more lines than a table keeps",
       [&] {
         // Each of the 101 lines is valid by itself; only their number is one over the hundred a
         // table keeps.
         std::string many;
         for (int i = 0; i < 101; ++i) many += good;
         return many;
       }()},
      {"too big to be a table", std::string(score_table::max_file_bytes + 1, 'x')},
      {"binary", std::string("\0\1\2\3\n", 5)},
  };
  for (const BadTable& bad : cases) {
    SCOPED_TRACE(bad.what);
    // A new directory for each case, so no table is left over from the one before.
    ScratchDirectory scratch;
    // The unnamed stream is closed at the end of this statement, so the bytes are on disk before
    // the table is read.
    std::ofstream{"scores.txt", std::ios::binary} << bad.bytes;
    std::ostringstream notes;
    score_table::add("scores.txt", score_of(99, "2026-02-01T00:00:00Z"), notes);
    EXPECT_EQ(read_file("scores.txt"), bad.bytes);
    EXPECT_EQ(lines_of(notes.str()).size(), 1u) << notes.str();
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(score_table::print_scores("scores.txt", out, err), 1);
    EXPECT_NE(err.str().find("cannot read the scores"), std::string::npos);
  }
}

// Failures to write the story and the score are independent: each costs one note and one line to
// the player, and neither touches the save.
TEST(GameRecord, UnwritableFolderOrScoresCostOneLineAndNoSave) {
  ScratchDirectory scratch;
  Scenario s{{"#######", "#@k.g.#", "#######"}, {.seed = 7}};
  play_to_death(s);
  std::ofstream{"savegame.sav", std::ios::binary} << "the save";

  // The folder is a file: nothing can be written in it.
  std::ofstream{"not-a-folder"} << "x";
  std::ostringstream notes;
  const game_record::GameRecords blocked{{.folder = "not-a-folder", .scores_file = "scores.txt", .game_version = "1"},
                                         notes};
  const game_record::Kept lost = blocked.write(*s.engine, {.game_version = "1", .ended = died});
  EXPECT_EQ(lost.story, "");
  EXPECT_EQ(lines_of(notes.str()).size(), 2u) << notes.str();  // the story, and the score
  // Told as lost, with the system's reason, never as kept.
  const std::vector<std::string> told = game_record::told(lost);
  ASSERT_EQ(told.size(), 2u);
  // Searching backwards from position 0 can match only at the start, so this checks the beginning
  // and leaves the system's reason free to vary.
  EXPECT_EQ(told[0].rfind("Your score, 35, could not be added to not-a-folder/scores.txt: ", 0), 0u) << told[0];
  EXPECT_EQ(told[1].rfind("The story of your game could not be written: ", 0), 0u) << told[1];
  for (const std::string& line : told) EXPECT_EQ(line.find("--scores"), std::string::npos) << line;

  // The table is a folder; a FIFO would block a reader: both are refused unread.
  fs::create_directory("scores.txt");
  ::mkfifo("fifo-scores", 0600);
  // Here the folder can be written and only the table cannot, so the story is kept and a single
  // note is left for the score.
  for (const char* table : {"scores.txt", "fifo-scores"}) {
    SCOPED_TRACE(table);
    std::ostringstream more;
    const game_record::GameRecords records{{.folder = ".", .scores_file = table, .game_version = "1"}, more};
    const game_record::Kept kept = records.write(*s.engine, {.game_version = "1", .ended = died});
    EXPECT_FALSE(kept.story.empty());  // the story is written
    EXPECT_EQ(lines_of(more.str()).size(), 1u) << more.str();
    EXPECT_EQ(game_record::told(kept)[0].rfind(std::string{"Your score, 35, could not be added to "} + table + ": ", 0),
              0u)
        << game_record::told(kept)[0];
    EXPECT_EQ(game_record::told(kept)[1], "The story of your game is in " + kept.story + ".");
  }
  // The folder in the table's place was not replaced by a new file.
  EXPECT_TRUE(fs::is_directory("scores.txt"));
  EXPECT_EQ(read_file("savegame.sav"), "the save");
  // The blocked write left no story here, so both come from the two passes of the loop.
  EXPECT_EQ(stories_in(".").size(), 2u);  // two stories of the same second: -2 keeps them apart
}

}  // namespace
