#include "data_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "text.hpp"

namespace data_folder {
namespace {
namespace fs = std::filesystem;

std::string shown(const fs::path& dir) { return escaped_excerpt(dir.string(), 256); }

// Each folder of `dir` that is missing, from the outermost, made private.
std::string create_missing(const fs::path& dir) {
  std::vector<fs::path> missing;
  std::error_code error;
  for (fs::path p = dir; !p.empty() && !fs::exists(p, error); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto p = missing.rbegin(); p != missing.rend(); ++p) {
    // Another game may be making the same folder at the same moment.
    if (::mkdir(p->c_str(), 0700) != 0 && errno != EEXIST)
      return "cannot create the data folder " + shown(dir) + ": " + std::strerror(errno);
  }
  return {};
}

fs::path absolute(const std::string& path) {
  std::error_code error;
  const fs::path made = fs::absolute(path, error);
  return error ? fs::path{path} : made;
}
}  // namespace

std::string enter(const fs::path& dir) {
  if (std::string problem = create_missing(dir); !problem.empty()) return problem;
  if (::chdir(dir.c_str()) != 0) return "cannot enter the data folder " + shown(dir) + ": " + std::strerror(errno);
  return {};
}

CommandLine anchored(CommandLine command) {
  if (!command.data_dir) return command;
  // A watch stays where it was started (it writes nothing), and may name a player, not a file.
  if (!command.recording.empty() && command.request != CommandLine::Request::watch)
    command.recording = absolute(command.recording).string();
  if (command.server_dir) command.server_dir = absolute(*command.server_dir).string();
  return command;
}

std::string tile_sheet_of(const CommandLine& command) {
  return command.data_dir ? absolute(tile_sheet).string() : std::string{tile_sheet};
}

}  // namespace data_folder
