#pragma once
// The terminal's terminfo entry as the game has ncurses use it: without the capabilities that
// scroll the screen or insert and delete lines, and at direct colours sending every colour as
// itself. ncurses moves lines with those to save bytes where rows repeat (a corridor's), which
// sends far more than the cells that changed and shows the screen shifted until the rest
// arrives; the game's screens never scroll.
//
// ncurses has no call to leave those capabilities out, and its copy of the entry is not ours
// to change: the entry is written again, through terminfo's own tools (infocmp and tic), into a
// private directory ncurses reads it from, and the directory goes once ncurses has read it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The capabilities left out: ncurses cannot scroll or move lines without them.
inline constexpr std::string_view line_moving_capabilities[] = {"csr", "ri", "rin", "indn", "il", "il1", "dl", "dl1"};

// terminfo source (infocmp -1 form: one capability a line) rewritten for the game.
std::string entry_for_the_game(std::string_view source);

// A private terminfo directory holding `term`'s entry rewritten, for as long as it lives.
class GameTerminfo {
 public:
  // Nothing when the entry cannot be rewritten (terminfo's tools missing, an entry they cannot
  // read, no temporary folder to write in): ncurses then uses the terminal's own.
  static std::optional<GameTerminfo> make(const std::string& term);
  ~GameTerminfo();
  GameTerminfo(GameTerminfo&& other) noexcept;
  GameTerminfo& operator=(GameTerminfo&&) = delete;
  GameTerminfo(const GameTerminfo&) = delete;
  GameTerminfo& operator=(const GameTerminfo&) = delete;

  const std::filesystem::path& directory() const { return directory_; }

 private:
  static std::optional<GameTerminfo> make_in(const std::filesystem::path& temporary, const std::string& term);
  explicit GameTerminfo(std::filesystem::path directory) : directory_{std::move(directory)} {}
  std::filesystem::path directory_;
};

// Sets an environment variable for as long as it lives, and puts back what it was.
class EnvironmentSetting {
 public:
  EnvironmentSetting(const char* name, const std::string& value);
  ~EnvironmentSetting();
  EnvironmentSetting(const EnvironmentSetting&) = delete;
  EnvironmentSetting& operator=(const EnvironmentSetting&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};
