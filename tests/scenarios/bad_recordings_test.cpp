// Recordings nobody's game wrote, given to the real game as `velkaran --verify FILE`: each is
// refused with one clear line on stderr (or found to differ from the game it claims to be),
// within bounded time and memory, and is left as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "event.hpp"
#include "game_recorder.hpp"
#include "main_loop.hpp"
#include "random.hpp"
#include "recording.hpp"
#include "save_codec.hpp"
#include "save_file.hpp"
#include "scratch_directory.hpp"
#include "scripted_screen.hpp"
#include "setup_game.hpp"
#include "text_lines.hpp"
#include "version.hpp"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// alike here.
std::string read_file(const fs::path& path) {
  std::ifstream in{path, std::ios::binary};
  return {std::istreambuf_iterator<char>{in}, {}};
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before a child process opens it.
void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream{path, std::ios::binary | std::ios::trunc} << bytes;
}

std::string repeated(const std::string& text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// A real recording, made in the working directory the way the program makes one: a new game
// from the title menu, 70 turns of waiting and a few steps, then the window closed (which saves).
std::string small_recording(std::uint64_t seed) {
  std::vector<std::deque<Event>> script{{Event::key_down(Key::n)}};
  for (int i = 0; i < 70; ++i) script.push_back({Event::key_down(Key::period)});
  for (Key step : {Key::left, Key::up, Key::right, Key::down}) script.push_back({Event::key_down(step)});
  script.push_back({Event::mouse_motion(10, 10)});
  script.push_back({Event::quit()});
  scripted::FakeFrontend frontend{script};
  std::ostringstream notes;
  GameRecorder recorder{{.folder = "recordings",
                         .front_end = "test",
                         .game_version = VELKARAN_VERSION,
                         .records = nullptr,
                         .clock = nullptr},
                        notes};
  Random rng{1};
  const tcod::ConsolePtr console = tcod::new_console(80, 50);
  std::ostringstream out;
  std::ostringstream err;
  run_main_loop(frontend, *console, main_menu(rng, seed, &recorder), out, err, &recorder);
  recorder.finished();
  EXPECT_EQ(notes.str(), "");
  const std::string bytes = read_file(recorder.path());
  fs::remove_all("recordings");
  return bytes;
}

// The first game whose hero lives through the 70 turns, and its recording's lines.
std::string recording_with_a_checkpoint() {
  for (std::uint64_t seed = 1; seed < 50; ++seed) {
    const std::string bytes = small_recording(seed);
    // Two plain text searches decide: a {"state": object must be present and the word "removed"
    // must appear nowhere. The test looks up its own {"digest": line separately.
    if (bytes.find("{\"state\":") != std::string::npos && bytes.find("removed") == std::string::npos) {
      std::printf("  the game of seed %llu, %zu bytes\n", static_cast<unsigned long long>(seed), bytes.size());
      return bytes;
    }
  }
  throw std::runtime_error("no hero lived through 70 turns of waiting");
}

// What a name looks like from outside: its type, size, time of change, and for a small regular
// file its bytes.
std::string fingerprint(const std::string& name) {
  // lstat describes a link itself, so a link to /dev/zero is never followed and read.
  struct stat info {};
  // A fixed text instead of an error lets the missing-file case compare equal before and after,
  // and a run that created the file would show up.
  if (::lstat(name.c_str(), &info) != 0) return "<missing>";
  std::ostringstream out;
  out << (info.st_mode & S_IFMT) << ' ' << info.st_size << ' ' << info.st_mtim.tv_sec << '.' << info.st_mtim.tv_nsec;
  // Opening a FIFO for reading could block forever, hence the check for a regular file. From 64
  // MiB (67,108,864 bytes) up, only type, size and time are compared, which spares reading the 600
  // MiB case.
  if (S_ISREG(info.st_mode) && info.st_size < (64 << 20)) out << ' ' << read_file(name);
  return out.str();
}

// What one child run left behind. An exit with 3 gives status 3 and signal 0; a run stopped by the
// alarm gives status -1 and signal SIGALRM.
struct Verified {
  int status = -1;  // the exit status, or -1 when a signal ended it
  int signal = 0;
  std::string out;
  std::string err;
  double seconds = 0;
};

// `velkaran --verify FILE` in a child whose address space may not pass `memory` and that is
// killed after `seconds`: a verification that needs more of either shows as a failure of the
// test, not of the machine.
Verified in_child(const std::vector<std::string>& args, rlim_t memory, unsigned seconds) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open("verify.out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open("verify.err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves terabytes of address space for itself: its build (and the game's
    // built alike) gets only the time-out.
    const rlimit limit{memory, memory};
    ::setrlimit(RLIMIT_AS, &limit);
#else
    (void)memory;
#endif
    ::alarm(seconds);  // kept across exec
    std::vector<char*> argv{const_cast<char*>(VELKARAN_GAME)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(VELKARAN_GAME, argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  Verified run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.out = read_file("verify.out");
  run.err = read_file("verify.err");
  return run;
}

Verified verify_in_child(const std::string& file, rlim_t memory, unsigned seconds) {
  return in_child({"--verify", file}, memory, seconds);
}

constexpr int kCannotReplay = 3;
constexpr int kDiffers = 1;

TEST(BadRecordings, AreRefusedOrFoundToDifferWithinBoundsAndLeftAlone) {
  const ScratchDirectory scratch;
  const std::string good = recording_with_a_checkpoint();
  const std::vector<std::string> lines = lines_of(good);
  ASSERT_GE(lines.size(), 10u);
  std::size_t checkpoint = 0;
  std::size_t first_key = 0;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    if (!checkpoint && lines[i].rfind("{\"digest\":", 0) == 0) checkpoint = i;
    if (!first_key && lines[i] == R"(["k",".",0,"wait"])") first_key = i;
  }
  ASSERT_NE(checkpoint, 0u) << good;
  ASSERT_NE(first_key, 0u) << good;
  const std::string save_before = fingerprint(save_filename);
  ASSERT_NE(save_before, "<missing>");
  const std::string file = "bad.rec";
  const auto text = [&](std::string bytes) { return [&file, bytes] { write_file(file, bytes); }; };
  const auto with_line = [&](std::size_t at, const std::string& line) {
    std::vector<std::string> changed = lines;
    changed[at] = line;
    return text(joined(changed));
  };
  const auto with_inserted = [&](std::size_t at, const std::string& line) {
    std::vector<std::string> changed = lines;
    changed.insert(changed.begin() + static_cast<std::ptrdiff_t>(at), line);
    return text(joined(changed));
  };
  std::string lying = lines[checkpoint];
  const std::size_t digit = lying.find("0x") + 2;
  lying[digit] = lying[digit] == '0' ? '1' : '0';
  std::string other_game = lines[1];
  other_game.replace(other_game.find(VELKARAN_VERSION), std::string{VELKARAN_VERSION}.size(), "0.0.1");
  std::string continued = lines[1];
  continued.replace(continued.find("\"fixed\":"), 0, "\"continued\":\"0x0123456789abcdef\",");
  Random rng{3};

  struct Case {
    const char* what;
    std::function<void()> make;  // creates `file` in the working directory
    int status;
    std::string message_part;
  };
  const std::vector<Case> cases = {
      {"the recording as it was made", text(good), 0, ""},
      {"an empty file", text(""), kCannotReplay, "empty: not a recording"},
      {"not JSON", text("velkaran\nwas here\n"), kCannotReplay, "not a recording of this game"},
      {"a save file", text(save_file::compress(SaveCodec::encode(*new_game(rng)))), kCannotReplay,
       "not a recording of this game"},
      {"cut in the middle of a line", text(good.substr(0, good.find(lines[first_key + 3]) + 3)), kCannotReplay,
       "not JSON"},
      {"a header of another format version", with_line(0, R"({"format":"velkaran-recording","version":1})"),
       kCannotReplay, "another format version"},
      {"a start line from another game version", with_line(1, other_game), kCannotReplay,
       std::string{"recorded by velkaran 0.0.1; this is velkaran "} + VELKARAN_VERSION +
           ", which cannot replay it exactly"},
      {"an unknown line kind", with_inserted(3, R"({"teleport":3})"), kCannotReplay,
       "line 4: not a line of a recording"},
      {"a cell out of range", with_inserted(3, R"(["m",2147483648,0])"), kCannotReplay,
       "line 4: a number out of range"},
      {"modifiers out of range", with_inserted(3, R"(["k","a",8])"), kCannotReplay, "line 4: a number out of range"},
      {"a key the game has no name for", with_inserted(3, R"(["k","Volume Up",0])"), kCannotReplay,
       "line 4: not a key's name"},
      {"a command the game does not have", with_inserted(3, R"(["k","a",0,"fly"])"), kCannotReplay,
       "line 4: not a command's name"},
      {"a key as the first format version held it", with_inserted(3, "[97,0]"), kCannotReplay,
       "line 4: expected a text"},
      {"a 600 MiB sparse file",
       [&] {
         write_file(file, good);
         fs::resize_file(file, std::uintmax_t{600} << 20);
       },
       kCannotReplay, "larger than any recording"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, kCannotReplay, "not a regular file"},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file); }, kCannotReplay, "not a regular file"},
      {"a link to /dev/urandom", [&] { fs::create_symlink("/dev/urandom", file); }, kCannotReplay,
       "not a regular file"},
      {"a directory", [&] { fs::create_directory(file); }, kCannotReplay, "not a regular file"},
      {"a missing file", [] {}, kCannotReplay, "cannot open"},
      {"a first line of 100 MiB without a newline", text(std::string(100u << 20, '{')), kCannotReplay,
       "not a recording of this game"},
      {"a line of 100 MiB without a newline after the start",
       text(lines[0] + "\n" + lines[1] + "\n" + std::string(100u << 20, '[')), kCannotReplay,
       "line 3: a line too long"},
      // A long line of many small values would cost many times its bytes once parsed.
      {"a line of 70 MiB of nested brackets",
       text(lines[0] + "\n" + lines[1] + "\n" + std::string(70u << 20, '[') + "\n"), kCannotReplay,
       "line 3: not a line of a recording"},
      {"a line of 35 million numbers", text(lines[0] + "\n" + lines[1] + "\n[0" + repeated(",0", 35u << 20) + "]\n"),
       kCannotReplay, "line 3: not a line of a recording"},
      {"a start line holding 10 million numbers besides",
       text(lines[0] + "\n" + "{\"start\":{\"junk\":[0" + repeated(",0", 10'000'000) + "]," + lines[1].substr(10) +
            "\n"),
       kCannotReplay, "line 2: not a line of a recording"},
      {"a game continued from a save the recording never made", text(joined({lines[0], lines[1], continued})),
       kCannotReplay, "line 3: a game continued from a save the recording never made"},
      {"a start that continues a save it does not hold", text(joined({lines[0], continued})), kCannotReplay,
       "line 2: a recording starts with a new game"},
      {"a checkpoint that lies", with_line(checkpoint, lying), kDiffers, "at turn 50"},
      {"an edited key", with_line(first_key, R"(["k","h",0,"move_west"])"), kDiffers,
       "the replay differs from the recording"},
      // The command is what the game acts on: another key with the same command plays the same.
      {"another key of the same command", with_line(first_key, R"(["k","Keypad 5",0,"wait"])"), 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    fs::remove_all(file, ignored);
    c.make();
    const std::string before = fingerprint(file);
    const Verified run = verify_in_child(file, rlim_t{512} << 20, 60);
    ASSERT_EQ(run.signal, 0) << "killed by signal " << run.signal << "; stderr: " << run.err;
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status == 0) {
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.out.rfind("turns: ", 0), 0u) << run.out;
    } else {
      // One line, saying which file and why.
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
      const std::string opening = c.status == kCannotReplay ? "velkaran: cannot replay " + file + ": "
                                                            : "velkaran: " + file + ": the replay differs";
      EXPECT_EQ(run.err.rfind(opening, 0), 0u) << run.err;
      EXPECT_NE(run.err.find(c.message_part), std::string::npos) << run.err;
      EXPECT_LE(run.err.size(), 300u) << run.err;
    }
    EXPECT_EQ(fingerprint(file), before) << "the file was changed";
    EXPECT_EQ(fingerprint(save_filename), save_before) << "a replay wrote the save";
    // A recording cut in the middle of a line is what a kill leaves: --recover rebuilds from it.
    if (c.status != 0 && std::string_view{c.what} != "cut in the middle of a line") {
      // Nor does it rebuild a save, even over one it may replace: one line, and nothing written.
      const Verified recover = in_child({"--recover", file, "--force"}, rlim_t{512} << 20, 60);
      ASSERT_EQ(recover.signal, 0) << "killed by signal " << recover.signal << "; stderr: " << recover.err;
      EXPECT_EQ(recover.status, 1) << recover.err;
      EXPECT_EQ(recover.err.rfind("velkaran: --recover: cannot rebuild the save from " + file + ": ", 0), 0u)
          << recover.err;
      EXPECT_EQ(recover.err.find('\n'), recover.err.size() - 1) << recover.err;
      EXPECT_EQ(fingerprint(file), before) << "--recover changed the file";
      EXPECT_EQ(fingerprint(save_filename), save_before) << "--recover wrote the save";
    }
    std::printf("  %-56s %.2f s: %.100s\n", c.what, run.seconds, run.err.substr(0, run.err.find('\n')).c_str());
  }
}

// No byte that a terminal acts on: each control character (C0, DEL, C1) but the line's end.
bool only_printable(const std::string& text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if (c < 0x20 || c == 0x7f || (c == 0xc2 && next >= 0x80 && next <= 0x9f) || (c >= 0x80 && c <= 0x9f)) return false;
  }
  return text.empty() || static_cast<unsigned char>(text.back()) >= 0x20 || text.back() == '\n';
}

// A recording from "another version" was refused with its version field quoted raw, so that
// --verify wrote the recording's escape sequences (a new window title) to the terminal.
TEST(BadRecordings, WhatTheyHoldAndTheirNamesReachStderrEscaped) {
  const ScratchDirectory scratch;
  const std::string good = small_recording(1);
  const std::vector<std::string> lines = lines_of(good);
  ASSERT_GE(lines.size(), 3u);
  const auto with_field = [&](const std::string& field, const std::string& json_value) {
    std::vector<std::string> changed = lines;
    const std::size_t at = changed[1].find("\"" + field + "\":");
    const std::size_t end = changed[1].find_first_of(",}", changed[1].find(':', at) + 1);
    changed[1].replace(at, end - at, "\"" + field + "\":" + json_value);
    return joined(changed);
  };
  struct Case {
    const char* what;
    std::string file;
    std::string bytes;
    std::string shown;  // what stderr must hold instead of the raw bytes
  };
  const std::string title = "\\u001b]0;owned\\u0007";
  const std::vector<Case> cases = {
      {"a version that sets the window title", "v.rec", with_field("game", "\"" + title + "\""), "\\x1b]0;owned\\x07"},
      {"a version with a C1 CSI and a newline", "c1.rec", with_field("game", "\"1.0\\u009b2J\\nx\""),
       "1.0\\u{9b}2J\\nx"},
      {"a field no version has, named with an escape", "k.rec",
       with_field("by", "\"test\",\"\\u001b[31m\\n\":\"move_left\""), "unexpected field"},
      {"a file name of control bytes", "bad\x1b]0;t\x07\n\xc2\x9b.rec", "not a recording\n",
       "bad\\x1b]0;t\\x07\\n\\u{9b}.rec"},
      {"a missing file named with an escape", "gone\x1b[2J.rec", "", "gone\\x1b[2J.rec"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.bytes.empty()) write_file(c.file, c.bytes);
    const Verified run = verify_in_child(c.file, rlim_t{512} << 20, 60);
    EXPECT_EQ(run.status, kCannotReplay) << run.err;
    EXPECT_TRUE(only_printable(run.err)) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_NE(run.err.find(c.shown), std::string::npos) << run.err;
    std::error_code ignored;
    fs::remove(c.file, ignored);
  }
}

}  // namespace
