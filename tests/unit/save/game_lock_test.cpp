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

TEST(GameLock, WhatStandsWhereTheLockFileShouldBeIsNamed) {
  const ScratchDirectory scratch;
  struct Case {
    const char* what;
    void (*make)();
  };
  for (const Case c :
       {Case{"a directory", [] { std::filesystem::create_directory("savegame.sav.lock"); }},
        {"a FIFO", [] { ::mkfifo("savegame.sav.lock", 0644); }},
        {"a symbolic link", [] { std::filesystem::create_symlink("elsewhere", "savegame.sav.lock"); }}}) {
    SCOPED_TRACE(c.what);
    c.make();
    try {
      const GameLock lock{"savegame.sav"};
      ADD_FAILURE() << "not refused";
    } catch (const GameAlreadyRunning&) {
      ADD_FAILURE() << "taken for another game";
    } catch (const std::runtime_error& refused) {
      EXPECT_NE(std::string{refused.what()}.find("cannot take the lock savegame.sav.lock"), std::string::npos)
          << refused.what();
    }
    EXPECT_FALSE(std::filesystem::exists("elsewhere"));
    std::filesystem::remove("savegame.sav.lock");
  }
}
}  // namespace
