// The terminfo entry the game has ncurses use: the terminal's own, without the capabilities
// that move lines, and at direct colours sending every colour as itself; written through
// terminfo's own tools into a directory that goes with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "terminal_entry.hpp"

// terminfo's reader, with ncurses' function-like macros off.
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace {
TEST(TerminalEntry, TheLineMovingCapabilitiesAreLeftOutAndDirectColoursSentAsThemselves) {
  const std::string source =
      "#\tReconstructed via infocmp\n"
      "test-direct|a terminal,\n"
      "\tam,\n"
      "\tcolors#0x1000000,\n"
      "\tcsr=\\E[%i%p1%d;%p2%dr,\n"
      "\tcup=\\E[%i%p1%d;%p2%dH,\n"
      "\tdl=\\E[%p1%dM,\n\tdl1=\\E[M,\n\til=\\E[%p1%dL,\n\til1=\\E[L,\n"
      "\tind=\\n,\n\tindn=\\E[%p1%dS,\n\tri=\\EM,\n\trin=\\E[%p1%dT,\n"
      "\tsetaf=\\E[%?%p1%{8}%<%t3%p1%d%e38;2;%p1%dm%;,\n"
      "\tkdl1=\\E[M,\n";
  EXPECT_EQ(entry_for_the_game(source),
            "#\tReconstructed via infocmp\n"
            "test-direct|a terminal,\n"
            "\tam,\n"
            "\tcolors#0x1000000,\n"
            "\tcup=\\E[%i%p1%d;%p2%dH,\n"
            "\tind=\\n,\n"
            "\tsetaf=\\E[38;2;%p1%dm,\n"
            "\tkdl1=\\E[M,\n");
  // Below direct colours the indexed colours are the terminal's own: setaf stays.
  std::string palette = source;
  palette.replace(palette.find("0x1000000"), 9, "0x100");
  EXPECT_NE(entry_for_the_game(palette).find("setaf=\\E[%?%p1%{8}%<%t3"), std::string::npos);
}

// Loads `term` from terminfo as the program would, and gives back a capability.
std::optional<std::string> capability(const std::string& term, const char* name) {
  int status = 0;
  if (setupterm(term.c_str(), 1, &status) != OK || status != 1) return std::nullopt;
  const char* value = tigetstr(name);
  std::optional<std::string> found;
  if (value && value != reinterpret_cast<char*>(-1)) found = value;
  del_curterm(cur_term);
  return found;
}

TEST(TerminalEntry, NcursesReadsTheRewrittenEntryFromADirectoryThatGoesWithIt) {
  std::filesystem::path directory;
  {
    const std::optional<GameTerminfo> entry = GameTerminfo::make("xterm-direct");
    ASSERT_TRUE(entry) << "infocmp and tic rewrite xterm-direct";
    directory = entry->directory();
    const std::optional<std::string> cursor = capability("xterm-direct", "cup");
    const std::optional<std::string> mouse = capability("xterm-direct", "kmous");
    const EnvironmentSetting reading{"TERMINFO", entry->directory().string()};
    EXPECT_EQ(capability("xterm-direct", "csr"), std::nullopt);
    EXPECT_EQ(capability("xterm-direct", "ri"), std::nullopt);
    EXPECT_EQ(capability("xterm-direct", "cup"), cursor);
    EXPECT_EQ(capability("xterm-direct", "kmous"), mouse);
    EXPECT_EQ(capability("xterm-direct", "setaf").value_or("").find("%<"), std::string::npos);
    // xterm's extended names come through.
    EXPECT_TRUE(capability("xterm-direct", "kUP5"));
  }
  EXPECT_FALSE(std::filesystem::exists(directory));
  EXPECT_TRUE(capability("xterm-direct", "csr")) << "TERMINFO is put back";
  EXPECT_FALSE(GameTerminfo::make("no-such-terminal-anywhere"));
  // A value that would read as an option, and a temporary folder that is not there: no entry of
  // ours, and no failure.
  EXPECT_FALSE(GameTerminfo::make("-o/tmp/velkaran-not-written"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/velkaran-not-written"));
  {
    const EnvironmentSetting missing{"TMPDIR", "/nonexistent/velkaran"};
    EXPECT_FALSE(GameTerminfo::make("xterm-direct"));
  }
}
}  // namespace
