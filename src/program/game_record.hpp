#pragma once
// What is left of a game when it is over: its story, a plain-text file beside the save that a
// player can read or share, and its line in the table of scores (score_table.hpp). Both are
// made from the game as it is at the end, so that a replay of its recording, which rebuilds that
// game, makes the same story to the byte.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

class Engine;

namespace game_record {

// The stories' file names' ending, and their widest line.
inline constexpr const char* extension = ".txt";
inline constexpr std::size_t max_columns = 80;
// How many of the last messages a story quotes.
inline constexpr std::size_t last_messages = 20;

// How the game ended, and what the game itself does not hold.
struct Ending {
  std::string game_version;
  std::int64_t ended = 0;  // seconds since 1970
  bool given_up = false;   // for a new game, rather than by the player's death
  // False for a game given up whose seed neither its save nor a recording kept.
  bool seed_known = true;
  // The player's name; empty for a game recorded before players had names, whose story has
  // no line for it.
  std::string player{};
};

// The story, UTF-8 text of lines of at most max_columns columns, each ending in a newline.
// Texts that came from a save (names, messages) are shown only in printable ASCII, each other
// character as '?', so that no line can hide a control sequence or outgrow its columns.
std::string story(const Engine& engine, const Ending& ending);

// What the game reached: 1000 a floor below the first, 100 a level above the first, and the
// experience gained.
std::int64_t score(const Engine& engine);

// The cause a story and a score line give: the name of what dealt the fatal blow, or that the
// game was given up.
std::string cause_of_end(const Engine& engine, bool given_up);

// "2026-12-16 08:39:12 UTC" (what the story shows); "unknown" for 0.
std::string time_text(std::int64_t seconds);

// velkaran-2026-12-16-091540.txt: a file name in `folder` by the local date and time `seconds`
// (since 1970) fall on, which tells a player's files apart and sorts them in order; a name
// taken already gets -2, -3 and so on.
std::string dated_file_name(const std::string& folder, std::int64_t seconds, std::string_view extension);

// What the end of a game left on the disk, or why not.
struct Kept {
  std::int64_t score = 0;
  std::string scores;         // the table's file, as the player names it from the working directory
  std::string score_failure;  // empty when the score is in the table
  std::string story_file;     // the story's file name, empty when it was not written
  std::string story;          // the story's file, named as `scores` is
  std::string story_failure;
};

// What the player is told of it: the score and where the table is (and that --scores lists it),
// and the story's file; or what could not be written. Printable ASCII, one line each, in the
// words of the game's log.
std::vector<std::string> told(const Kept& kept);

// Writes the stories and the scores of the games that end, in `folder` (beside the save). A
// failure (a folder or file that cannot be written, a damaged table) is one line on `notes`:
// the game goes on.
class GameRecords {
 public:
  struct Options {
    std::string folder = ".";
    std::string scores_file = "scores.txt";  // in `folder`
    std::string game_version;
    // The folder a server's games share (--server-dir), whose games.log gets a line for each
    // game that ends (games_log.hpp); none when empty.
    std::string server_folder{};
  };
  GameRecords(Options options, std::ostream& notes);

  // The story of `engine`'s game, ended as `ending` says (its game_version is this one's), and
  // its score; and what became of them.
  Kept write(const Engine& engine, const Ending& ending) const;

  const Options& options() const { return options_; }

 private:
  void write_story(const std::string& text, std::int64_t ended, Kept& kept) const;
  // `name` in the folder, as a path from the working directory.
  std::string in_folder(const std::string& name) const;

  Options options_;
  std::ostream& notes_;
};

}  // namespace game_record
