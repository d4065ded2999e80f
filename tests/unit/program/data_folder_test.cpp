// The player's folder: made private when missing, entered, refused in one line when it cannot be;
// and the command line's own paths keep meaning what they meant where it was typed.
#include "data_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "command_line.hpp"
#include "rules/scratch_directory.hpp"

namespace {
namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(DataFolder, AMissingFolderIsMadePrivateWithItsParentsAndEntered) {
  ScratchDirectory scratch;
  const fs::path top = fs::current_path();
  // A umask that would open the folder to everyone does not.
  const mode_t before = ::umask(0);
  const std::string problem = data_folder::enter(top / "a" / "b");
  ::umask(before);
  ASSERT_EQ(problem, "");
  EXPECT_EQ(fs::current_path(), top / "a" / "b");
  EXPECT_EQ(mode_of(top / "a"), 0700u);
  EXPECT_EQ(mode_of(top / "a" / "b"), 0700u);
  // One there already is entered as it is.
  fs::create_directory(top / "open");
  fs::permissions(top / "open", fs::perms::all);
  ASSERT_EQ(data_folder::enter(top / "open"), "");
  EXPECT_EQ(fs::current_path(), top / "open");
  EXPECT_EQ(mode_of(top / "open"), 0777u);
}

TEST(DataFolder, OneThatCannotBeIsOneLineAndNothingIsEntered) {
  ScratchDirectory scratch;
  const fs::path top = fs::current_path();
  std::ofstream{"a-file"} << "x";
  struct Case {
    fs::path dir;
    std::string problem;
  };
  for (const Case& c : {Case{top / "a-file", "cannot enter the data folder " + (top / "a-file").string() + ": "},
                        {top / "a-file" / "below", "cannot create the data folder "}}) {
    SCOPED_TRACE(c.dir);
    const std::string problem = data_folder::enter(c.dir);
    EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem);
    EXPECT_EQ(problem.find('\n'), std::string::npos);
    EXPECT_EQ(fs::current_path(), top);
  }
}

TEST(DataFolder, TheCommandsPathsAreAnchoredWhereItWasTyped) {
  ScratchDirectory scratch;
  const fs::path top = fs::current_path();
  CommandLine command = parse_command_line({"--data-dir", "d", "--replay", "r.rec", "--server-dir", "s"});
  const CommandLine anchored = data_folder::anchored(command);
  EXPECT_EQ(anchored.recording, (top / "r.rec").string());
  EXPECT_EQ(anchored.server_dir, (top / "s").string());
  EXPECT_EQ(data_folder::tile_sheet_of(anchored), (top / "res/font.png").string());
  // Without --data-dir the working directory stays: nothing changes, messages name the paths as typed.
  const CommandLine unmoved = data_folder::anchored(parse_command_line({"--replay", "r.rec", "--server-dir", "s"}));
  EXPECT_EQ(unmoved.recording, "r.rec");
  EXPECT_EQ(unmoved.server_dir, "s");
  EXPECT_EQ(data_folder::tile_sheet_of(unmoved), "res/font.png");
}

}  // namespace
