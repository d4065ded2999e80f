// One game per directory: the lock beside the save keeps a second game out while the first
// runs, and nothing is left to keep one out once the first has gone, however it went.
#include "game_lock.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "scratch_directory.hpp"

namespace {
std::string what_refuses(const std::string& save) {
  try {
    const GameLock second{save};
  } catch (const GameAlreadyRunning& refused) {
    return refused.what();
  }
  return "(not refused)";
}

TEST(GameLock, ASecondGameIsRefusedUntilTheFirstHasGoneAndNothingIsLeft) {
  const ScratchDirectory scratch;
  {
    const GameLock first{"savegame.sav"};
    ASSERT_TRUE(first.held());
    EXPECT_EQ(first.path(), "savegame.sav.lock");
    const std::string refusal = what_refuses("savegame.sav");
    EXPECT_NE(refusal.find("another game is running in this directory"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("(process " + std::to_string(::getpid()) + ") holds savegame.sav.lock"), std::string::npos)
        << refusal;
    // A game of another save name is another game.
    EXPECT_TRUE(GameLock{"other.sav"}.held());
  }
  EXPECT_FALSE(std::filesystem::exists("savegame.sav.lock"));
  EXPECT_TRUE(GameLock{"savegame.sav"}.held());
}

TEST(GameLock, AKilledGamesLockIsTakenOver) {
  const ScratchDirectory scratch;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const GameLock held{"savegame.sav"};
    [[maybe_unused]] const ssize_t told = ::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_NE(what_refuses("savegame.sav"), "(not refused)");
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(ready[0]);
  ::close(ready[1]);
  // The file stays behind, naming a process that is gone; its lock went with it.
  ASSERT_TRUE(std::filesystem::exists("savegame.sav.lock"));
  const GameLock next{"savegame.sav"};
  EXPECT_TRUE(next.held());
  std::ifstream file{"savegame.sav.lock"};
  std::string holder;
  file >> holder;
  EXPECT_EQ(holder, std::to_string(::getpid()));
}

// A lock file that is there but cannot be used may be another game's: it keeps this one out.
TEST(GameLock, WhatStandsWhereTheLockFileShouldBeKeepsTheGameOut) {
  const ScratchDirectory scratch;
  struct Case {
    const char* what;
    void (*make)();
    const char* named;
  };
  for (const Case c :
       {Case{"a directory", [] { std::filesystem::create_directory("savegame.sav.lock"); }, "cannot be opened"},
        {"a FIFO", [] { ::mkfifo("savegame.sav.lock", 0644); }, "is not a regular file"},
        {"a symbolic link", [] { std::filesystem::create_symlink("elsewhere", "savegame.sav.lock"); },
         "is a symbolic link"}}) {
    SCOPED_TRACE(c.what);
    c.make();
    const std::string refused = what_refuses("savegame.sav");
    EXPECT_NE(refused.find("savegame.sav.lock " + std::string{c.named}), std::string::npos) << refused;
    EXPECT_NE(refused.find("Quit that game first"), std::string::npos) << refused;
    EXPECT_FALSE(std::filesystem::exists("elsewhere"));
    std::filesystem::remove("savegame.sav.lock");
  }
}

// What GameLock does in `folder` for an ordinary user (root, which may open anything, takes the
// rights of "nobody" in a child): "held", "unlocked: <why>", or "refused: <message>".
std::string lock_as_ordinary_user(const std::string& folder) {
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    std::string result;
    try {
      const GameLock lock{folder + "/savegame.sav"};
      result = lock.held() ? "held" : "unlocked: " + lock.unlocked();
    } catch (const GameAlreadyRunning& refused) {
      result = std::string{"refused: "} + refused.what();
    } catch (const std::exception& failed) {
      result = std::string{"failed: "} + failed.what();
    }
    [[maybe_unused]] const auto n = ::write(out[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string result;
  char buffer[1024];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) result.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? result : "child failed: " + std::to_string(status);
}

// A folder the player cannot write to once stopped the game ("No such file or directory"), and
// another user's lock file the player cannot open once let a second game start beside the first.
TEST(GameLock, AFolderThatCannotBeWrittenPlaysOnAndALockThatCannotBeOpenedIsHeld) {
  const ScratchDirectory scratch;
  const std::string folder = (std::filesystem::current_path() / "game").string();
  struct Case {
    const char* what;
    mode_t folder_mode;
    int lock_mode;  // -1: no lock file; else the mode of root's (or the test user's) lock file
    const char* result;
  };
  for (const Case c : {Case{"a folder without write permission", 0555, -1, "unlocked: no lock file can be made"},
                       {"another user's 0600 lock", 0777, 0600, "refused: another game may be running"},
                       {"a lock nobody may read", 0777, 0000, "refused: another game may be running"},
                       {"another user's readable lock", 0555, 0644, "held"}}) {
    SCOPED_TRACE(c.what);
    std::filesystem::create_directory(folder);
    if (c.lock_mode >= 0) {
      std::ofstream{folder + "/savegame.sav.lock"} << "1\n";
      ASSERT_EQ(::chmod((folder + "/savegame.sav.lock").c_str(), static_cast<mode_t>(c.lock_mode)), 0);
    }
    ASSERT_EQ(::chmod(std::filesystem::current_path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);
    const std::string result = lock_as_ordinary_user(folder);
    // Run by an ordinary user, the lock files are that user's own: only the folder is shown.
    if (::geteuid() == 0 || c.lock_mode < 0) {
      EXPECT_EQ(result.substr(0, std::string{c.result}.size()), c.result) << result;
    }
    if (c.lock_mode < 0) {
      EXPECT_NE(result.find("Permission denied"), std::string::npos) << result;
    }
    ::chmod(folder.c_str(), 0700);
    std::filesystem::remove_all(folder);
  }
}
}  // namespace
