/*
 * Rewrites a terminal's terminfo entry and puts the result in a temporary directory that ncurses
 * can be pointed at. The entry goes from infocmp into a file, through a line-by-line filter, back
 * into the same file and then into tic, which compiles it beside its source. An object owns the
 * directory from its creation, so a failure at a later step removes it again. A second type sets
 * an environment variable for a scope, which is how the caller names the directory to ncurses.
 */
#include "terminal_entry.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

#include "terminal_colors.hpp"

extern char** environ;

namespace {
// The name of a capability on one line of infocmp -1's output ("\tcsr=\E[...,"), or nothing.
std::string_view capability_name(std::string_view line) {
  // Capabilities are indented; a line that starts in the first column, such as the one with the
  // entry's names, gives an empty name.
  if (line.empty() || (line.front() != '\t' && line.front() != ' ')) return {};
  line.remove_prefix(line.find_first_not_of(" \t"));
  // A boolean such as "\tam," ends at its comma, which gives "am".
  return line.substr(0, std::min(line.find_first_of("=#@,"), line.size()));
}

// The value of a string capability's line, without its name, '=' and the final ','.
std::string_view string_value(std::string_view line) {
  // The first '=' ends the name, as the value may hold more of them; the last ',' ends the value,
  // as commas inside it come earlier.
  const std::size_t equals = line.find('=');
  const std::size_t end = line.rfind(',');
  if (equals == std::string_view::npos || end == std::string_view::npos || end <= equals) return {};
  return line.substr(equals + 1, end - equals - 1);
}

// Whether the entry has 2^24 colours or more: its colours are sent as 24-bit values.
bool direct_colours(std::string_view source) {
  std::istringstream lines{std::string{source}};
  for (std::string line; std::getline(lines, line);) {
    if (capability_name(line) != "colors") continue;
    const std::size_t hash = line.find('#');
    if (hash == std::string::npos) return false;
    // Base 0 takes both decimal and hexadecimal, so "0x1000000" and "16777216" read the same;
    // parsing stops at the comma.
    const long long colors = std::strtoll(line.c_str() + hash + 1, nullptr, 0);
    return colors >= 0x1000000;
  }
  return false;
}

bool left_out(std::string_view name) {
  return std::find(std::begin(line_moving_capabilities), std::end(line_moving_capabilities), name) !=
         std::end(line_moving_capabilities);
}

// Runs a program with its standard output into `out` (or /dev/null) and its error output
// dropped; returns whether it ended with status 0.
bool run(const std::vector<std::string>& arguments, const std::filesystem::path* out) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out ? out->c_str() : "/dev/null",
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  // A signal can interrupt the wait while the child still runs, so only other errors give up.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in{path, std::ios::binary};
  if (!in) return std::nullopt;
  return std::string{std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}
}  // namespace

std::string entry_for_the_game(std::string_view source) {
  const bool direct = direct_colours(source);
  std::string rewritten;
  std::istringstream lines{std::string{source}};
  for (std::string line; std::getline(lines, line);) {
    const std::string_view name = capability_name(line);
    if (left_out(name)) continue;
    // `name` points into `line`: the new text is complete in a string of its own before the
    // assignment replaces what it was read from.
    if (direct && (name == "setaf" || name == "setab")) {
      line = "\t" + std::string{name} + "=" + direct_colors_only(string_value(line)) + ",";
    }
    rewritten += line;
    rewritten += '\n';
  }
  return rewritten;
}

std::optional<GameTerminfo> GameTerminfo::make(const std::string& term) {
  // A TMPDIR that names nothing, or anything else amiss, leaves ncurses the terminal's own entry.
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) return std::nullopt;
  try {
    return make_in(temporary, term);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<GameTerminfo> GameTerminfo::make_in(const std::filesystem::path& temporary, const std::string& term) {
  // mkdtemp() writes the name it chose over the X's, so `pattern` then holds the real path.
  std::string pattern = (temporary / "velkaran-terminfo-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return std::nullopt;
  GameTerminfo made{pattern};
  const std::filesystem::path source = made.directory_ / "entry.src";
  // TERM comes from outside: "--" keeps a value such as "-o..." from being read as an option.
  if (!run({"infocmp", "-x", "-1", "--", term}, &source)) return std::nullopt;
  const std::optional<std::string> text = read_file(source);
  if (!text || text->empty()) return std::nullopt;
  {
    // The block closes the file before tic opens it, and the flush shows a failed write, such as
    // on a full disk, in time to stop.
    std::ofstream out{source, std::ios::binary | std::ios::trunc};
    out << entry_for_the_game(*text);
    if (!out.flush()) return std::nullopt;
  }
  if (!run({"tic", "-x", "-o", made.directory_.string(), source.string()}, nullptr)) return std::nullopt;
  return made;
}

// A moved-from path may keep its text: without the clear, the destructor of `other` would delete
// the directory the new object owns.
GameTerminfo::GameTerminfo(GameTerminfo&& other) noexcept : directory_{std::move(other.directory_)} {
  other.directory_.clear();
}

GameTerminfo::~GameTerminfo() {
  if (directory_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

EnvironmentSetting::EnvironmentSetting(const char* name, const std::string& value) : name_{name} {
  // Copied before setenv(), which may invalidate getenv()'s pointer. A variable set to nothing is
  // kept as an empty string, apart from one that was not set, which the destructor unsets.
  if (const char* before = std::getenv(name)) previous_ = before;
  ::setenv(name, value.c_str(), 1);
}

EnvironmentSetting::~EnvironmentSetting() {
  if (previous_)
    ::setenv(name_.c_str(), previous_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}
