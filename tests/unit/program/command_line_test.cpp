// The command line: what each option asks for, and the answers to --help, --version and a
// mistake, which need no window.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "version.hpp"

namespace {
using Request = CommandLine::Request;

// The arguments each in brackets, so that an empty one shows.
std::string bracketed(const std::vector<std::string>& args) {
  // Every argument brings its own leading space, so {"--seed", "0"} reads " [--seed] [0]" and an
  // empty list gives an empty string.
  std::string joined;
  for (const std::string& arg : args) joined += " [" + arg + "]";
  return joined;
}

// The rows also fix what happens when options meet: the later of --fullscreen and --windowed wins,
// --help wins over an earlier --version, and an unknown option after --help still turns the
// request bad.
TEST(CommandLine, EachOptionAsksForWhatItSays) {
  struct Case {
    std::vector<std::string> args;
    Request request;
    // Three states: unset when neither window option is given, true for --fullscreen, false for
    // --windowed. A plain bool could not tell the first from the last.
    std::optional<bool> fullscreen;
    // Empty for an accepted line. Otherwise the whole message, so rewording it in the parser means
    // changing it here too.
    std::string problem;
  };
  // What begins with a dash, even "--" alone or "-fullscreen", is reported as an unknown option;
  // text without one, the empty string included, is an unexpected argument.
  const std::vector<Case> cases{
      {{}, Request::play, {}, ""},
      {{"--fullscreen"}, Request::play, true, ""},
      {{"--windowed"}, Request::play, false, ""},
      {{"--fullscreen", "--windowed"}, Request::play, false, ""},
      {{"--windowed", "--fullscreen"}, Request::play, true, ""},
      {{"--help"}, Request::help, {}, ""},
      {{"-h"}, Request::help, {}, ""},
      {{"--version"}, Request::version, {}, ""},
      {{"--version", "--help"}, Request::help, {}, ""},
      {{"--fullscreen", "--version"}, Request::version, true, ""},
      {{"--bogus"}, Request::bad, {}, "unknown option '--bogus'"},
      {{"--help", "--bogus"}, Request::bad, {}, "unknown option '--bogus'"},
      {{"-fullscreen"}, Request::bad, {}, "unknown option '-fullscreen'"},
      {{"--fullscreen=yes"}, Request::bad, {}, "unknown option '--fullscreen=yes'"},
      {{"--"}, Request::bad, {}, "unknown option '--'"},
      {{"savegame.sav"}, Request::bad, {}, "unexpected argument 'savegame.sav'"},
      {{""}, Request::bad, {}, "unexpected argument ''"},
  };
  for (const Case& c : cases) {
    // A failed EXPECT does not stop the loop, so several rows can fail in one run; the trace tells
    // which arguments each failure belongs to.
    SCOPED_TRACE(bracketed(c.args));
    const CommandLine command = parse_command_line(c.args);
    EXPECT_EQ(command.request, c.request);
    // For a refused line the table's {} is only a filler, so the field is not compared.
    if (c.request != Request::bad) {
      EXPECT_EQ(command.fullscreen, c.fullscreen);
    }
    // Compared for accepted rows as well: they must leave no message behind.
    EXPECT_EQ(command.problem, c.problem);
  }
}

// A value may follow as the next argument or after an equals sign. The rows cover both forms, the
// limits of a seed, and which options may stand together.
TEST(CommandLine, SeedAndRecordingOptions) {
  struct Case {
    std::vector<std::string> args;
    Request request;
    // Optional, because 0 is a valid seed: the first row expects 0, while the rows for recordings
    // expect none at all.
    std::optional<std::uint64_t> seed;
    // Empty both when no recording is involved and when --recover or --watch is given without a
    // name; the request tells these apart.
    std::string recording;
    std::string problem;
  };
  // Begins with the quote that closes the refused value: a row supplies "not a seed: '-1" and this
  // completes the message.
  const std::string not_a_seed = "' (a number from 0 to 2^64 - 1, decimal or 0x hex)";
  // 18446744073709551615 is 2^64 - 1 and passes; one more is refused, as are signs, blanks and
  // exponents. Hex digits and the x may be in either case. --recover and --watch may stand without
  // a value, and then a following --force or --terminal is still read as an option, but an equals
  // sign with nothing after it is refused. A lone dash counts as a value for --verify.
  const std::vector<Case> cases{
      {{"--seed", "0"}, Request::play, 0, "", ""},
      {{"--seed=42"}, Request::play, 42, "", ""},
      {{"--seed", "18446744073709551615"}, Request::play, 0xffffffffffffffffULL, "", ""},
      {{"--seed", "0xDEADbeef"}, Request::play, 0xdeadbeefULL, "", ""},
      {{"--seed", "0XfFfFfFfFfFfFfFfF"}, Request::play, 0xffffffffffffffffULL, "", ""},
      {{"--terminal", "--seed", "7"}, Request::play, 7, "", ""},
      {{"--seed", "18446744073709551616"}, Request::bad, {}, "", "not a seed: '18446744073709551616" + not_a_seed},
      {{"--seed", "-1"}, Request::bad, {}, "", "not a seed: '-1" + not_a_seed},
      {{"--seed", "+1"}, Request::bad, {}, "", "not a seed: '+1" + not_a_seed},
      {{"--seed", " 1"}, Request::bad, {}, "", "not a seed: ' 1" + not_a_seed},
      {{"--seed", "1e3"}, Request::bad, {}, "", "not a seed: '1e3" + not_a_seed},
      {{"--seed", "0x"}, Request::bad, {}, "", "not a seed: '0x" + not_a_seed},
      {{"--seed", "0x1g"}, Request::bad, {}, "", "not a seed: '0x1g" + not_a_seed},
      {{"--seed="}, Request::bad, {}, "", "not a seed: '" + not_a_seed},
      {{"--seed"}, Request::bad, {}, "", "--seed needs a number (decimal, or hexadecimal after 0x)"},
      {{"--seeds=1"}, Request::bad, {}, "", "unknown option '--seeds=1'"},
      {{"--replay", "a.rec"}, Request::replay, {}, "a.rec", ""},
      {{"--replay=a.rec", "--terminal"}, Request::replay, {}, "a.rec", ""},
      {{"--verify", "-"}, Request::verify, {}, "-", ""},
      {{"--verify"}, Request::bad, {}, "", "--verify needs a recording"},
      {{"--replay="}, Request::bad, {}, "", "--replay needs a recording"},
      {{"--replay", "a", "--verify", "b"},
       Request::bad,
       {},
       "",
       "one recording at a time: --replay, --verify, --recover or --watch, once"},
      {{"--recover"}, Request::recover, {}, "", ""},
      {{"--recover", "--force"}, Request::recover, {}, "", ""},
      {{"--recover", "a.rec", "--force"}, Request::recover, {}, "a.rec", ""},
      {{"--recover=a.rec"}, Request::recover, {}, "a.rec", ""},
      {{"--recover="}, Request::bad, {}, "", "--recover= needs a recording"},
      {{"--recover", "a", "--verify", "b"},
       Request::bad,
       {},
       "",
       "one recording at a time: --replay, --verify, --recover or --watch, once"},
      {{"--watch", "game.rec", "--terminal"}, Request::watch, {}, "game.rec", ""},
      {{"--watch=alice"}, Request::watch, {}, "alice", ""},
      {{"--watch", "--terminal"}, Request::watch, {}, "", ""},  // no name: choose among the games played
      {{"--watch="}, Request::bad, {}, "", "--watch= needs a player's name or a recording"},
      {{"--watch", "a", "--replay", "b"},
       Request::bad,
       {},
       "",
       "one recording at a time: --replay, --verify, --recover or --watch, once"},
      {{"--watch", "a", "--seed", "1"}, Request::bad, {}, "", "--seed starts a new game; a recording has its own"},
      {{"--watch", "a", "--turn", "3"}, Request::bad, {}, "", "--turn goes with --replay: the turn a replay opens at"},
      {{"--force"}, Request::bad, {}, "", "--force goes with --recover"},
      {{"--verify", "a", "--force"}, Request::bad, {}, "", "--force goes with --recover"},
      {{"--replay", "a", "--seed", "1"}, Request::bad, {}, "", "--seed starts a new game; a recording has its own"},
      {{"--verify", "a", "--help"}, Request::help, {}, "a", ""},
      {{"--scores"}, Request::scores, {}, "", ""},
      {{"--scores", "--terminal"}, Request::scores, {}, "", ""},
      {{"--scores", "--verify", "a"}, Request::bad, {}, "", "--scores prints the table of scores and starts nothing"},
      {{"--scores", "--seed", "1"}, Request::bad, {}, "", "--scores prints the table of scores and starts nothing"},
      {{"--scores", "--help"}, Request::help, {}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(bracketed(c.args));
    const CommandLine command = parse_command_line(c.args);
    EXPECT_EQ(command.request, c.request);
    EXPECT_EQ(command.problem, c.problem);
    // Refused rows leave seed and recording at fillers, even where the arguments held one:
    // "--watch a --seed 1" lists neither. Comparing them would test something the table does not
    // state.
    if (c.request != Request::bad) {
      EXPECT_EQ(command.seed, c.seed);
      // The recording is kept even when another request wins: "--verify a --help" asks for help
      // and still expects "a".
      EXPECT_EQ(command.recording, c.recording);
    }
  }
}

// The length limit is tried on both sides: 0123456789abcdefghij has 20 characters and passes, the
// same with a k added has 21 and is refused. A dash is fine inside or at the end, but not in
// front.
TEST(CommandLine, NameIsLettersDigitsDashesAndUnderscoresUpToTwenty) {
  // Opens with the quote that closes the refused name, like the seed's text above.
  const std::string rule = "' (1 to 20 letters, digits, - or _, not starting with -)";
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> name;  // none: refused
    std::string problem;
  };
  // The argument after --name is taken as the name even if it looks like an option, so "--name
  // --terminal" complains about the name and not about a missing one. In the messages a tab and a
  // newline appear as a backslash and a letter, while the two bytes of an accented letter are
  // shown as they are.
  const std::vector<Case> cases{
      {{"--name", "alice"}, "alice", ""},
      {{"--name=Bob_the-2nd"}, "Bob_the-2nd", ""},
      {{"--name", "a"}, "a", ""},
      {{"--name", "_"}, "_", ""},
      {{"--name", "a-"}, "a-", ""},
      {{"--name", "0123456789abcdefghij"}, "0123456789abcdefghij", ""},
      {{"--name", "x", "--name", "y"}, "y", ""},
      {{"--name", "0123456789abcdefghijk"}, {}, "not a player name: '0123456789abcdefghijk" + rule},
      {{"--name="}, {}, "not a player name: '" + rule},
      {{"--name", "john.doe"}, {}, "not a player name: 'john.doe" + rule},
      {{"--name", "a b"}, {}, "not a player name: 'a b" + rule},
      {{"--name", "a/b"}, {}, "not a player name: 'a/b" + rule},
      {{"--name", "tab\there"}, {}, "not a player name: 'tab\\there" + rule},
      {{"--name", "\xc3\xa9mile"}, {}, "not a player name: '\xc3\xa9mile" + rule},
      {{"--name", "a\nb"}, {}, "not a player name: 'a\\nb" + rule},
      {{"--name", "-x"}, {}, "not a player name: '-x" + rule},
      {{"--name", "--terminal"}, {}, "not a player name: '--terminal" + rule},
      {{"--name"}, {}, "--name needs a name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(bracketed(c.args));
    const CommandLine command = parse_command_line(c.args);
    // The name doubles as the expected outcome: a row with one must be accepted as a game to play,
    // a row without one refused.
    EXPECT_EQ(command.request, c.name ? Request::play : Request::bad);
    EXPECT_EQ(command.problem, c.problem);
    if (c.name) {
      EXPECT_EQ(command.name, c.name);
    }
  }
  std::ostringstream out;
  std::ostringstream err;
  // answer writes to the streams it is given and returns the exit status, so the test can read
  // both without starting the program.
  EXPECT_EQ(answer(parse_command_line({"--name", "a.b"}), out, err), 2);
  EXPECT_EQ(err.str(), "velkaran: not a player name: 'a.b" + rule + "\n" + usage_text());
}

// --who needs a server folder, but only when it is the request that counts: with --help or
// --scores beside it the line is accepted without one.
TEST(CommandLine, FoldersAndWho) {
  struct Case {
    std::vector<std::string> args;
    Request request;
    // Kept apart from server_dir in every accepted row, so a folder stored under the wrong option
    // shows up as a mismatch.
    std::optional<std::string> data_dir;
    std::optional<std::string> server_dir;
    std::string problem;
  };
  const std::string needs_server = "--who needs --server-dir DIR, the folder the games write their status to";
  const std::vector<Case> cases{
      {{"--data-dir", "d"}, Request::play, "d", {}, ""},
      {{"--server-dir=/srv/v", "--terminal"}, Request::play, {}, "/srv/v", ""},
      {{"--data-dir", "d", "--replay", "a.rec"}, Request::replay, "d", {}, ""},
      {{"--data-dir", "d", "--scores"}, Request::scores, "d", {}, ""},
      {{"--data-dir"}, Request::bad, {}, {}, "--data-dir needs a folder"},
      {{"--data-dir="}, Request::bad, {}, {}, "--data-dir needs a folder"},
      {{"--server-dir"}, Request::bad, {}, {}, "--server-dir needs a folder"},
      {{"--who", "--server-dir", "s"}, Request::who, {}, "s", ""},
      {{"--server-dir", "s", "--who", "--terminal"}, Request::who, {}, "s", ""},
      {{"--who"}, Request::bad, {}, {}, needs_server},
      {{"--who", "--server-dir", "s", "--seed", "1"},
       Request::bad,
       {},
       {},
       "--who lists the games being played and starts nothing"},
      {{"--who", "--server-dir", "s", "--replay", "a"},
       Request::bad,
       {},
       {},
       "--who lists the games being played and starts nothing"},
      {{"--who", "--help"}, Request::help, {}, {}, ""},
      {{"--who", "--scores"}, Request::scores, {}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(bracketed(c.args));
    const CommandLine command = parse_command_line(c.args);
    EXPECT_EQ(command.request, c.request);
    EXPECT_EQ(command.problem, c.problem);
    // Ends this row only. Refused rows do not list the folders they were given: "--who
    // --server-dir s --seed 1" has {} for both.
    if (c.request == Request::bad) continue;
    EXPECT_EQ(command.data_dir, c.data_dir);
    EXPECT_EQ(command.server_dir, c.server_dir);
  }
}

// Unlike a seed, a turn has no hexadecimal form: 0x10 is refused. --turn may come before or after
// --replay, but is refused without it, also beside --verify.
TEST(CommandLine, TurnOpensAReplayThereAndIsADecimalTurn) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::int64_t> turn;  // nullopt with a problem: refused
    std::string problem;
  };
  const std::string not_a_turn = "' (a number from 0 to 2^63 - 1)";
  // 9223372036854775807 is 2^63 - 1, the largest std::int64_t, and passes; one more no longer fits
  // the type and must be refused, not wrapped or clipped.
  const std::vector<Case> cases{
      {{"--replay", "a.rec", "--turn", "0"}, 0, ""},
      {{"--turn=120", "--replay", "a.rec"}, 120, ""},
      {{"--replay", "a.rec", "--turn", "9223372036854775807"}, 9223372036854775807LL, ""},
      {{"--replay", "a.rec", "--turn", "9223372036854775808"}, {}, "not a turn: '9223372036854775808" + not_a_turn},
      {{"--replay", "a.rec", "--turn", "-1"}, {}, "not a turn: '-1" + not_a_turn},
      {{"--replay", "a.rec", "--turn", "0x10"}, {}, "not a turn: '0x10" + not_a_turn},
      {{"--replay", "a.rec", "--turn="}, {}, "not a turn: '" + not_a_turn},
      {{"--replay", "a.rec", "--turn"}, {}, "--turn needs a turn (a number from 0)"},
      {{"--turn", "5"}, {}, "--turn goes with --replay: the turn a replay opens at"},
      {{"--verify", "a.rec", "--turn", "5"}, {}, "--turn goes with --replay: the turn a replay opens at"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(bracketed(c.args));
    const CommandLine command = parse_command_line(c.args);
    // A turn is accepted only together with --replay, so a row that expects one also expects the
    // replay request.
    EXPECT_EQ(command.request, c.turn ? CommandLine::Request::replay : CommandLine::Request::bad);
    EXPECT_EQ(command.problem, c.problem);
    if (c.turn) {
      EXPECT_EQ(command.turn, c.turn);
    }
  }
}

// The last --renderer wins, and names match by exact case: "gpu" is known, "GPU" is not.
TEST(CommandLine, RendererNamesADrawingPathForThisRun) {
  struct Case {
    std::vector<std::string> args;
    std::optional<Renderer> renderer;  // nullopt with a problem: refused
    std::string problem;
  };
  const std::vector<Case> cases{
      {{}, std::nullopt, ""},
      {{"--renderer", "software"}, Renderer::software, ""},
      {{"--renderer", "gpu"}, Renderer::gpu, ""},
      {{"--renderer=gpu"}, Renderer::gpu, ""},
      {{"--renderer", "gpu", "--renderer", "software"}, Renderer::software, ""},
      {{"--renderer", "gpu", "--fullscreen"}, Renderer::gpu, ""},
      {{"--renderer", "opengl"}, std::nullopt, "unknown renderer 'opengl' (software or gpu)"},
      {{"--renderer", "GPU"}, std::nullopt, "unknown renderer 'GPU' (software or gpu)"},
      {{"--renderer="}, std::nullopt, "unknown renderer '' (software or gpu)"},
      {{"--renderer"}, std::nullopt, "--renderer needs a name (software or gpu)"},
      // The name is taken as a name, not as the next option.
      {{"--renderer", "--fullscreen"}, std::nullopt, "unknown renderer '--fullscreen' (software or gpu)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(bracketed(c.args));
    const CommandLine command = parse_command_line(c.args);
    EXPECT_EQ(command.problem, c.problem);
    // Decided by the message and not by the renderer, because the row without arguments has no
    // renderer either and is still accepted.
    EXPECT_EQ(command.request, c.problem.empty() ? Request::play : Request::bad);
    if (c.problem.empty()) {
      EXPECT_EQ(command.renderer, c.renderer);
    }
  }
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(answer(parse_command_line({"--renderer", "fast"}), out, err), 2);
  EXPECT_EQ(err.str(), "velkaran: unknown renderer 'fast' (software or gpu)\n" + usage_text());
}

TEST(CommandLine, PaletteNamesOneOfTheGamesPalettes) {
  // Part of the expected text both for an unknown name and for a missing one, so a palette added,
  // renamed or moved in the order changes this line too.
  const std::string names = "(default, high-contrast, protanopia, deuteranopia, tritanopia)";
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> palette;
    std::string problem;
  };
  const std::vector<Case> cases{
      {{}, std::nullopt, ""},
      {{"--palette", "high-contrast"}, "high-contrast", ""},
      {{"--palette=tritanopia", "--terminal"}, "tritanopia", ""},
      {{"--palette", "protanopia", "--palette", "default"}, "default", ""},
      {{"--palette", "High-Contrast"}, std::nullopt, "unknown palette 'High-Contrast' " + names},
      {{"--palette="}, std::nullopt, "unknown palette '' " + names},
      {{"--palette"}, std::nullopt, "--palette needs a name " + names},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(bracketed(c.args));
    const CommandLine command = parse_command_line(c.args);
    EXPECT_EQ(command.problem, c.problem);
    // As with the renderer, an unset palette alone does not mean refusal: the empty command line
    // has none and plays.
    EXPECT_EQ(command.request, c.problem.empty() ? Request::play : Request::bad);
    if (c.problem.empty()) {
      EXPECT_EQ(command.palette, c.palette);
    }
  }
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(answer(parse_command_line({"--palette", "sepia"}), out, err), 2);
  EXPECT_EQ(err.str(), "velkaran: unknown palette 'sepia' " + names + "\n" + usage_text());
  // Standard output stays empty on a mistake, so a program reading it through a pipe does not take
  // the usage for a result.
  EXPECT_EQ(out.str(), "");
}

TEST(CommandLine, HelpAndVersionGoToStandardOutputWithStatusZero) {
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(answer(parse_command_line({"--version"}), out, err), 0);
  // Built from VELKARAN_VERSION, so a new version number needs no change here.
  EXPECT_EQ(out.str(), std::string{"velkaran "} + VELKARAN_VERSION + "\n");
  EXPECT_EQ(err.str(), "");

  // The stream still holds the version line; without emptying it the next comparison would see
  // both answers. err was just found empty and needs no reset.
  out.str("");
  EXPECT_EQ(answer(parse_command_line({"--help"}), out, err), 0);
  EXPECT_EQ(out.str(), usage_text());
  EXPECT_EQ(err.str(), "");
  // What the player needs from it: the options, the files, the keys, the window's keys.
  for (const char* part : {"--fullscreen",  "--windowed", "--renderer",   "software",      "gpu",
                           "--help",        "--version",  "savegame.sav", "settings.json", "~/.local/share/velkaran",
                           "Alt+Enter",     "F11",        "Escape",       "Mouse",         "--palette",
                           "high-contrast", "keys.txt",   "F1",           "--name",        "--data-dir",
                           "--server-dir",  "--who",      "--watch",      "options",       "searches"}) {
    // Checks only that each part occurs somewhere, not where or in what order. There is no trace
    // here, so the streamed part names the missing one.
    EXPECT_NE(usage_text().find(part), std::string::npos) << part;
  }
  // It reads whole in a terminal of 80 columns.
  std::istringstream lines{usage_text()};
  // 80 passes and 81 fails. std::getline drops the newline, so it is not counted; size() counts
  // bytes, so a character outside ASCII would weigh more than the one column it takes.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80U) << line;
}

// The misspelled option is the input: one letter short of --fullscreen, it must be reported as
// typed and not taken for the real one.
TEST(CommandLine, AMistakeGetsTheUsageOnStandardErrorAndStatusTwo) {
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(answer(parse_command_line({"--fulscreen"}), out, err), 2);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "velkaran: unknown option '--fulscreen'\n" + usage_text());
}

// --palette, --seed and unknown options once echoed ESC, BEL, C1 bytes and newlines as they
// were: the message split over lines and the terminal obeyed what it held.
TEST(CommandLine, ValuesWithControlBytesAreQuotedEscapedOnOneLine) {
  struct Case {
    std::vector<std::string> args;
    // Only the start of the message. Rows ending in "' (" stop before the list of accepted values,
    // which the tests above compare in full.
    std::string problem;
  };
  for (const Case& c : std::vector<Case>{
           {{"--palette", "\x1b]0;owned\x07"}, "unknown palette '\\x1b]0;owned\\x07' ("},
           {{"--seed=1\n2"}, "not a seed: '1\\n2' ("},
           {{"--seed",
             "\xc2\x9b"
             "2J"},
            "not a seed: '\\u{9b}2J' ("},
           {{"--renderer", "gpu\r"}, "unknown renderer 'gpu\\r' ("},
           {{"--\x1b[2J"}, "unknown option '--\\x1b[2J'"},
           {{"file\x9b"}, "unexpected argument 'file\\x9b'"},
       }) {
    SCOPED_TRACE(bracketed(c.args));
    const CommandLine command = parse_command_line(c.args);
    EXPECT_EQ(command.request, Request::bad);
    // Cuts the message to the length of the expected start. A shorter message is compared whole
    // and fails, since substr from 0 does not throw.
    EXPECT_EQ(command.problem.substr(0, c.problem.size()), c.problem);
    std::ostringstream out;
    std::ostringstream err;
    answer(command, out, err);
    // The usage follows with newlines of its own, so only the message's line is examined. A raw
    // newline inside the value would end this line early and go unnoticed by the loop below; the
    // comparison of the message's start catches that.
    const std::string first_line = err.str().substr(0, err.str().find('\n'));
    // char may be signed, and then a byte such as 0xc3 would be negative and fail; the cast makes
    // it 195. Bytes from 0x80 up pass here, so for 9b it is the expected text above that proves
    // the escaping.
    for (const char byte : first_line) EXPECT_GE(static_cast<unsigned char>(byte), 0x20) << first_line;
  }
}

}  // namespace
