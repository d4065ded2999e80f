// A server's status files: written whole and readable by all, read back as written, and left out
// when they are not a live game's (stale, damaged, misnamed).
#include "server_status.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scratch_directory.hpp"

namespace {
namespace fs = std::filesystem;

// The pid defaults to the running test process, so a game made without one counts as live; tests
// pass another pid to make it stale or someone else's. The fixed floor, level, turns and time are
// also the text that the parse test searches for and replaces.
LiveGame game_of(const std::string& name, long pid = ::getpid()) {
  return {.name = name,
          .floor = 3,
          .level = 2,
          .turns = 812,
          .since = "2027-01-04T02:00:00Z",
          .recording = "/home/" + name + "/recordings/velkaran-2027-01-04-020000.rec",
          .pid = pid};
}

// The number of a process that has ended and been reaped.
long gone_pid() {
  const pid_t child = ::fork();
  // _exit ends the child at once, without running exit handlers or flushing buffers copied from
  // the test process.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  // Until waitpid has collected the child, it remains as a zombie that still holds its number and
  // could pass for a running process.
  return child;
}

std::vector<std::string> names_of(const std::vector<LiveGame>& games) {
  std::vector<std::string> names;
  for (const LiveGame& game : games) names.push_back(game.name);
  return names;
}

// Directory iteration has no set order, so the names are sorted to compare with a fixed list.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator{dir}) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ServerStatus, AGameWrittenReadsBackWholeAndOthersMayReadIt) {
  ScratchDirectory scratch;
  const LiveGame written = game_of("alice");
  server_status::write(".", written);
  EXPECT_EQ(listing("."), std::vector<std::string>{"alice.status"}) << "no temporary file left";
  struct stat st {};
  ASSERT_EQ(::stat("alice.status", &st), 0);
  // The mask drops the file type bits from st_mode, leaving the permissions: the owner writes,
  // everyone reads.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  const std::vector<LiveGame> live = live_games(".");
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(server_status::text_of(live[0]), server_status::text_of(written));
  EXPECT_EQ(live[0].recording, written.recording);
  EXPECT_EQ(live[0].turns, 812);
  // A floor change replaces it.
  LiveGame deeper = written;
  deeper.floor = 4;
  server_status::write(".", deeper);
  EXPECT_EQ(live_games(".").at(0).floor, 4);
}

TEST(ServerStatus, WhatIsNoStatusIsRefused) {
  const std::string good = server_status::text_of(game_of("bob", 4242));
  ASSERT_TRUE(server_status::parse(good));
  // Changes one place in a text known to parse, so a refusal can only come from that change. The
  // searched text must match what text_of writes exactly, with no space after a colon.
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // Among these are a name of 21 letters, a negative floor, a number given as a string, a missing
  // level and a fraction for turns.
  for (const std::string& bad :
       {std::string{}, std::string{"{"}, std::string{"[]"}, good.substr(0, good.size() / 2), with("\"bob\"", "\"b/b\""),
        with("\"bob\"", "\"\""), with("\"bob\"", "\"abcdefghijklmnopqrstu\""), with("\"floor\":3", "\"floor\":-3"),
        with("\"floor\":3", "\"floor\":\"3\""), with("\"level\":2,", ""), with("\"pid\":4242", "\"pid\":0"),
        with("\"turns\":812", "\"turns\":8.5"),
        with("\"since\":\"2027-01-04T02:00:00Z\"", "\"since\":\"" + std::string(40, '9') + "\""),
        with("\"recording\":\"", "\"recording\":\"" + std::string(5000, 'r'))}) {
    SCOPED_TRACE(bad.substr(0, 120));
    EXPECT_FALSE(server_status::parse(bad));
  }
}

TEST(ServerStatus, StaleDamagedAndMisnamedFilesAreNoLiveGames) {
  ScratchDirectory scratch;
  server_status::write(".", game_of("zed"));
  server_status::write(".", game_of("amy"));
  server_status::write(".", game_of("ghost", gone_pid()));
  std::ofstream{"damaged.status"} << "{\"name\": \"damaged\", ";
  // The copy is complete and its pid is alive, but the name inside is still amy, which does not
  // match the file's name.
  fs::copy_file("amy.status", "copy-of-amy.status");
  std::ofstream{"notes.txt"} << server_status::text_of(game_of("notes"));
  fs::create_directory("dir.status");
  ::mkfifo("fifo.status", 0644);  // a FIFO would block a reader that opened it
  // zed was written first, so this also checks that the games come sorted by name.
  EXPECT_EQ(names_of(live_games(".")), (std::vector<std::string>{"amy", "zed"}));
  EXPECT_TRUE(live_games("no-such-folder").empty());
}

TEST(ServerStatus, AGameRemovesItsOwnStatusAndNoOtherOfItsName) {
  ScratchDirectory scratch;
  // The name alone would match here; only the pid in the file tells remove that the game is not
  // the caller's.
  server_status::write(".", game_of("alice", 1));  // another process's game of that name
  server_status::remove(".", "alice", ::getpid());
  EXPECT_TRUE(fs::exists("alice.status"));
  server_status::write(".", game_of("alice"));
  server_status::remove(".", "alice", ::getpid());
  EXPECT_FALSE(fs::exists("alice.status"));
  server_status::remove(".", "alice", ::getpid());  // gone already: nothing to do
  EXPECT_TRUE(listing(".").empty());
}

}  // namespace
