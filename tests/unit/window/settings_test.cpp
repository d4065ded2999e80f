// The window settings file: what a damaged file gives (a note, and the defaults), which state
// the window opens in, and when the file is written at the end of a run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_directory.hpp"
#include "settings.hpp"

namespace {
namespace fs = std::filesystem;

void write_file(const std::string& path, const std::string& text) { std::ofstream{path, std::ios::binary} << text; }

std::string read_file(const std::string& path) {
  std::ifstream in{path, std::ios::binary};
  return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

std::vector<std::string> directory_listing() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator{"."}) names.push_back(entry.path().filename().string());
  return names;
}

TEST(SettingsFile, WhatItWritesReadsBack) {
  ScratchDirectory dir;
  std::ostringstream notes;
  ASSERT_TRUE(write_settings(settings_filename, {3, true}, notes));
  const std::optional<StoredSettings> stored = read_settings(settings_filename, notes);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->scale, 3);
  EXPECT_EQ(stored->fullscreen, true);
  EXPECT_EQ(notes.str(), "");
  EXPECT_EQ(directory_listing(), std::vector<std::string>{settings_filename}) << "no temporary file left";
}

// The drawing path: the command line over the file over the default; a bad name in the file is
// noted and the default used; keeping the window's size keeps the file's renderer too.
TEST(SettingsFile, RendererComesFromTheCommandLineThenTheFileThenTheDefault) {
  struct Case {
    std::optional<std::string> file;
    std::optional<Renderer> command_line;
    Renderer expected;
    std::string noted;
  };
  const std::vector<Case> cases{
      {{}, {}, default_renderer, ""},
      {"{\"renderer\": \"gpu\"}", {}, Renderer::gpu, ""},
      {"{\"renderer\": \"software\"}", {}, Renderer::software, ""},
      {"{\"renderer\": \"gpu\"}", Renderer::software, Renderer::software, ""},
      {{}, Renderer::gpu, Renderer::gpu, ""},
      {"{\"renderer\": \"vulkan\", \"scale\": 2}", {}, default_renderer, "ignoring \"renderer\": \"vulkan\""},
      {"{\"renderer\": 1}", {}, default_renderer, "ignoring \"renderer\": 1 is not software or gpu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.value_or("(no file)"));
    ScratchDirectory dir;
    if (c.file) write_file(settings_filename, *c.file);
    std::ostringstream notes;
    const WindowSettingsFile settings{settings_filename, std::nullopt, notes};
    EXPECT_EQ(settings.renderer(c.command_line), c.expected);
    if (c.noted.empty()) {
      EXPECT_EQ(notes.str(), "");
    } else {
      EXPECT_NE(notes.str().find(c.noted), std::string::npos) << notes.str();
    }
  }

  ScratchDirectory dir;
  write_file(settings_filename, "{\"renderer\": \"gpu\"}");
  std::ostringstream notes;
  WindowSettingsFile settings{settings_filename, std::nullopt, notes};
  settings.opening(2);
  ASSERT_TRUE(settings.keep({1, true}, notes));
  const std::optional<StoredSettings> kept = read_settings(settings_filename, notes);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->renderer, Renderer::gpu);
  EXPECT_EQ(kept->fullscreen, true);
}

// A walk's pace: the file's when it is a whole number of milliseconds in range, else the default
// with one note; the window's size and a new palette, when written, keep it.
TEST(SettingsFile, WalkPaceComesFromTheFileAndIsKeptBesideTheOthers) {
  struct Case {
    std::optional<std::string> file;
    int expected;
    std::string noted;
  };
  const std::string range = " is not a whole number of milliseconds from 0 to 1000";
  const std::vector<Case> cases{
      {{}, default_walk_pace_ms, ""},
      {"{\"walk pace\": 120}", 120, ""},
      {"{\"walk pace\": 0}", 0, ""},
      {"{\"walk pace\": 1000}", 1000, ""},
      {"{\"walk pace\": 1001}", default_walk_pace_ms, "ignoring \"walk pace\": 1001" + range},
      {"{\"walk pace\": -1}", default_walk_pace_ms, "ignoring \"walk pace\": -1" + range},
      {"{\"walk pace\": 2.5}", default_walk_pace_ms, "ignoring \"walk pace\": 2.5" + range},
      {"{\"walk pace\": \"fast\", \"scale\": 2}", default_walk_pace_ms, "ignoring \"walk pace\": \"fast\"" + range},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.value_or("(no file)"));
    ScratchDirectory dir;
    if (c.file) write_file(settings_filename, *c.file);
    std::ostringstream notes;
    EXPECT_EQ(walk_pace_ms(read_settings(settings_filename, notes)), c.expected);
    if (c.noted.empty()) {
      EXPECT_EQ(notes.str(), "");
    } else {
      EXPECT_EQ(notes.str(), "velkaran: settings.json: " + c.noted + "\n");
    }
  }

  ScratchDirectory dir;
  write_file(settings_filename, "{\"walk pace\": 200}");
  std::ostringstream notes;
  WindowSettingsFile settings{settings_filename, std::nullopt, notes};
  settings.opening(2);
  ASSERT_TRUE(settings.keep({1, true}, notes));
  EXPECT_EQ(walk_pace_ms(read_settings(settings_filename, notes)), 200);
  EXPECT_EQ(palette_to_show(settings_filename, "deuteranopia", notes).name, "deuteranopia");
  EXPECT_EQ(walk_pace_ms(read_settings(settings_filename, notes)), 200);
  EXPECT_EQ(notes.str(), "");
}

// The palette: --palette over the file over the default; --palette is kept in the file beside
// what the file held; a bad name in the file is one note and the default.
TEST(SettingsFile, PaletteComesFromTheCommandLineWhichKeepsItThenTheFile) {
  ScratchDirectory dir;
  std::ostringstream notes;
  EXPECT_TRUE(palette_to_show(settings_filename, std::nullopt, notes).is_default());
  EXPECT_EQ(directory_listing(), std::vector<std::string>{}) << "nothing chosen, nothing written";

  write_file(settings_filename, "{\"scale\": 2, \"renderer\": \"gpu\"}");
  EXPECT_EQ(palette_to_show(settings_filename, "deuteranopia", notes).name, "deuteranopia");
  EXPECT_EQ(palette_to_show(settings_filename, std::nullopt, notes).name, "deuteranopia");
  const std::optional<StoredSettings> stored = read_settings(settings_filename, notes);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->scale, 2);
  EXPECT_EQ(stored->renderer, Renderer::gpu);
  EXPECT_EQ(notes.str(), "");

  // Keeping the window's size keeps the palette.
  WindowSettingsFile window{settings_filename, std::nullopt, notes};
  window.opening(4);
  ASSERT_TRUE(window.keep({3, false}, notes));
  EXPECT_EQ(read_settings(settings_filename, notes)->palette, "deuteranopia");

  for (const char* bad : {"\"sepia\"", "3", "\"High-Contrast\""}) {
    write_file(settings_filename, std::string{"{\"palette\": "} + bad + ", \"scale\": 2}");
    notes.str("");
    EXPECT_TRUE(palette_to_show(settings_filename, std::nullopt, notes).is_default()) << bad;
    EXPECT_EQ(notes.str(), std::string{"velkaran: settings.json: ignoring \"palette\": "} + bad +
                               " is not one of default, high-contrast, protanopia, deuteranopia, tritanopia\n");
    EXPECT_EQ(read_settings(settings_filename, notes)->scale, 2) << "the rest still counts";
  }
  // A damaged file is replaced by one holding the palette chosen.
  write_file(settings_filename, "{not json");
  notes.str("");
  EXPECT_EQ(palette_to_show(settings_filename, "high-contrast", notes).name, "high-contrast");
  EXPECT_EQ(palette_to_show(settings_filename, std::nullopt, notes).name, "high-contrast");
}

// Whatever the options screen writes, the next start reads back as it was, without a word; and
// a bad key preset in the file is noted and left out like any other bad value.
TEST(SettingsFile, EveryFieldTheOptionsWriteReadsBackWithoutANote) {
  const std::vector<StoredSettings> cases{
      {},
      {.scale = 16,
       .fullscreen = false,
       .renderer = Renderer::gpu,
       .palette = "tritanopia",
       .walk_pace_ms = 0,
       .key_preset = "left-hand"},
      {.scale = 1,
       .fullscreen = true,
       .renderer = Renderer::software,
       .palette = "default",
       .walk_pace_ms = max_walk_pace_ms,
       .key_preset = "default"},
      {.scale = std::nullopt,
       .fullscreen = std::nullopt,
       .renderer = std::nullopt,
       .palette = std::nullopt,
       .walk_pace_ms = 120,
       .key_preset = std::nullopt},
  };
  for (const StoredSettings& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases.data()));
    ScratchDirectory dir;
    std::ostringstream notes;
    ASSERT_TRUE(write_stored_settings(settings_filename, c, notes));
    EXPECT_EQ(read_settings(settings_filename, notes), c);
    EXPECT_EQ(notes.str(), "");
  }
  ScratchDirectory dir;
  write_file(settings_filename, "{\"key preset\": \"right-hand\", \"walk pace\": 20}");
  std::ostringstream notes;
  const std::optional<StoredSettings> stored = read_settings(settings_filename, notes);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->key_preset, std::nullopt);
  EXPECT_EQ(stored->walk_pace_ms, 20);
  EXPECT_NE(notes.str().find("ignoring \"key preset\": \"right-hand\" is not default or left-hand"), std::string::npos)
      << notes.str();
}

// What the options wrote during a run is what the window's size is kept beside at its end, and a
// scale they chose is not written over by the one the run opened with.
TEST(WindowSettingsFile, KeepsWhatTheOptionsWroteDuringTheRun) {
  ScratchDirectory dir;
  write_file(settings_filename, "{\"scale\": 2}");
  std::ostringstream notes;
  WindowSettingsFile window{settings_filename, std::nullopt, notes};
  ASSERT_EQ(window.opening(3), (WindowSettings{2, false}));
  StoredSettings chosen;
  chosen.scale = 3;
  chosen.key_preset = "left-hand";
  ASSERT_TRUE(write_stored_settings(settings_filename, chosen, notes));
  // Back at the scale it opened with, which is no longer what the file says.
  EXPECT_TRUE(window.keep({2, false}, notes));
  StoredSettings kept = chosen;
  kept.scale = 2;
  kept.fullscreen = false;
  EXPECT_EQ(read_settings(settings_filename, notes), kept);
  // At the scale the options chose: nothing to write.
  chosen.key_preset.reset();
  chosen.palette = "tritanopia";
  ASSERT_TRUE(write_stored_settings(settings_filename, chosen, notes));
  EXPECT_FALSE(window.keep({3, false}, notes));
  EXPECT_EQ(read_settings(settings_filename, notes), chosen);
  EXPECT_EQ(notes.str(), "");
}

TEST(SettingsFile, NoFileIsNoSettingsWithoutAWord) {
  ScratchDirectory dir;
  std::ostringstream notes;
  EXPECT_FALSE(read_settings(settings_filename, notes));
  EXPECT_EQ(notes.str(), "");
}

TEST(SettingsFile, DamagedContentIsNotedAndWhatIsSoundStillCounts) {
  struct Case {
    std::string text;
    std::optional<int> scale;
    std::optional<bool> fullscreen;
    bool usable;        // whether anything was read at all
    std::string noted;  // part of the note, or "" for none
  };
  const std::vector<Case> cases{
      {"", {}, {}, false, "not JSON (syntax error at byte 1)"},
      {"{\"scale\": 2", {}, {}, false, "not JSON"},
      {"\x89PNG\r\n\x1a\n", {}, {}, false, "not JSON"},
      {"[2, true]", {}, {}, false, "not a JSON object"},
      {"null", {}, {}, false, "not a JSON object"},
      {"{}", {}, {}, true, ""},
      {"{\"scale\": 2, \"colour\": \"blue\"}", 2, {}, true, ""},
      {"{\"scale\": 0, \"fullscreen\": true}", {}, true, true, "\"scale\": 0 is not a whole number from 1 to 16"},
      {"{\"scale\": 17}", {}, {}, true, "\"scale\": 17 is not"},
      {"{\"scale\": -1}", {}, {}, true, "\"scale\": -1 is not"},
      {"{\"scale\": 1.5}", {}, {}, true, "\"scale\": 1.5 is not"},
      {"{\"scale\": \"2\"}", {}, {}, true, "\"scale\": \"2\" is not"},
      {"{\"scale\": 99999999999999999999}", {}, {}, true, "is not a whole number"},
      {"{\"scale\": 2, \"fullscreen\": 1}", 2, {}, true, "\"fullscreen\": 1 is neither true nor false"},
      {"{\"scale\": 2, \"fullscreen\": \"yes\"}", 2, {}, true, "\"fullscreen\": \"yes\" is neither"},
      {std::string(5000, ' ') + "{}", {}, {}, false, "larger than 4096 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    ScratchDirectory dir;
    write_file(settings_filename, c.text);
    std::ostringstream notes;
    const std::optional<StoredSettings> stored = read_settings(settings_filename, notes);
    ASSERT_EQ(stored.has_value(), c.usable);
    if (stored) {
      EXPECT_EQ(stored->scale, c.scale);
      EXPECT_EQ(stored->fullscreen, c.fullscreen);
    }
    if (c.noted.empty()) {
      EXPECT_EQ(notes.str(), "");
    } else {
      EXPECT_NE(notes.str().find(c.noted), std::string::npos) << notes.str();
      EXPECT_NE(notes.str().find(settings_filename), std::string::npos) << "the note names the file";
    }
    EXPECT_EQ(read_file(settings_filename), c.text) << "reading never changes the file";
  }
}

// A number beyond a double's range anywhere in the file makes it unusable, with one note; a value
// a note quotes never carries control characters to the terminal.
TEST(SettingsFile, OutOfRangeNumbersAndControlCharactersGiveOneHarmlessNote) {
  struct Case {
    std::string text;
    bool usable;
    std::string noted;
  };
  const std::string digits(400, '9');
  const std::vector<Case> cases{
      {"{\"scale\": 2, \"zoom\": 1e400}", false, "a number out of range"},
      {"{\"scale\": 2, \"zoom\": -1e400}", false, "a number out of range"},
      {"{\"scale\": 2, \"zoom\": [" + digits + "]}", false, "a number out of range"},
      {"{\"scale\": " + digits + "}", false, "a number out of range"},
      {"{\"scale\": 2, \"fullscreen\": 1e-400}", true, "\"fullscreen\": 0.0 is neither"},
      {"{\"scale\": \"\\u001b]0;owned\\u0007\\u001b[2J\"}", true, "\"scale\": \"\\x1b]0;owned\\x07\\x1b[2J\" is not"},
      {"{\"fullscreen\": \"\xc2\x9b"
       "31m\\u009d0;t\\u007f\"}",
       true, "\"fullscreen\": \"\\u{9b}31m\\u{9d}0;t\\x7f\""},
      {"{\"scale\": \"\x1b[2J\"}", false, "not JSON (syntax error at byte"},
      {"{\"scale\": 2}" + std::string(1, '\0') + "{\"scale\": 3}", false, "not JSON (a NUL byte at byte 13)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    ScratchDirectory dir;
    write_file(settings_filename, c.text);
    std::ostringstream notes;
    std::optional<StoredSettings> stored;
    ASSERT_NO_THROW(stored = read_settings(settings_filename, notes));
    EXPECT_EQ(stored.has_value(), c.usable);
    const std::string note = notes.str();
    EXPECT_NE(note.find(c.noted), std::string::npos) << note;
    EXPECT_EQ(std::count(note.begin(), note.end(), '\n'), 1) << note;
    for (std::size_t i = 0; i < note.size(); ++i) {
      const auto byte = static_cast<unsigned char>(note[i]);
      EXPECT_FALSE((byte < 0x20 && byte != '\n') || byte == 0x7F) << "a raw control byte at " << i;
      EXPECT_FALSE(byte == 0xC2 && i + 1 < note.size() && static_cast<unsigned char>(note[i + 1]) < 0xA0)
          << "a C1 control at " << i;
    }
  }
}

TEST(SettingsFile, SomethingElseUnderItsNameIsNotedNotOpened) {
  ScratchDirectory dir;
  std::ostringstream notes;
  fs::create_directory(settings_filename);
  EXPECT_FALSE(read_settings(settings_filename, notes));
  EXPECT_NE(notes.str().find("not a regular file"), std::string::npos) << notes.str();

  // A FIFO would block open() until a writer came.
  fs::remove(settings_filename);
  ASSERT_EQ(::mkfifo(settings_filename, 0600), 0);
  notes.str("");
  EXPECT_FALSE(read_settings(settings_filename, notes));
  EXPECT_NE(notes.str().find("not a regular file"), std::string::npos) << notes.str();
}

TEST(SettingsFile, AFailedWriteIsANoteNotAFailure) {
  ScratchDirectory dir;
  fs::create_directory("sub");
  fs::create_directory(std::string{"sub/"} + settings_filename);  // rename cannot replace a directory
  std::ostringstream notes;
  EXPECT_FALSE(write_settings(std::string{"sub/"} + settings_filename, {2, false}, notes));
  EXPECT_NE(notes.str().find("the window's size is not kept"), std::string::npos) << notes.str();
}

// One run of the game as far as the settings go: the file (or none), the command line's
// override, the display, and how the player left the window.
struct GameRun {
  std::optional<std::string> file;
  std::optional<bool> override_fullscreen;
  int fitting;
  WindowSettings opening;
  WindowSettings final_state;
  std::optional<std::string> file_after;  // nullopt: there is no file after the run
};

TEST(WindowSettingsFile, OpensAsRememberedAndWritesOnlyWhatTheNextStartWouldNotChooseItself) {
  const std::string small = "{\n  \"fullscreen\": false,\n  \"scale\": 1\n}\n";
  const std::string big = "{\n  \"fullscreen\": false,\n  \"scale\": 2\n}\n";
  const std::string full = "{\n  \"fullscreen\": true,\n  \"scale\": 2\n}\n";
  const std::string three = "{\"scale\": 3}";
  const std::string broken = "{\"scale\": ";
  const std::vector<GameRun> runs{
      // Never touched: no file appears.
      {{}, {}, 1, {1, false}, {1, false}, {}},
      {{}, {}, 2, {2, false}, {2, false}, {}},
      // Changed during the run: kept.
      {{}, {}, 2, {2, false}, {1, false}, small},
      {{}, {}, 2, {2, false}, {2, true}, full},
      // A file is followed, and rewritten only when the state moved away from it.
      {big, {}, 2, {2, false}, {2, false}, big},
      {big, {}, 2, {2, false}, {1, false}, small},
      {full, {}, 3, {2, true}, {2, true}, full},
      // A remembered scale too large for this display is capped, but not forgotten.
      {three, {}, 1, {1, false}, {1, false}, three},
      // The command line's choice holds for one run and is not written ...
      {{}, true, 1, {1, true}, {1, true}, {}},
      {full, false, 2, {2, false}, {2, false}, full},
      // ... unless the player changes the window during that run.
      {full, false, 2, {2, false}, {1, false}, small},
      {big, true, 2, {2, true}, {2, false}, big},
      // A damaged file is left as it is unless there is something to keep.
      {broken, {}, 2, {2, false}, {2, false}, broken},
      {broken, {}, 2, {2, false}, {1, false}, small},
  };
  for (const GameRun& run : runs) {
    SCOPED_TRACE(testing::Message() << "file " << run.file.value_or("(none)") << ", fitting " << run.fitting
                                    << ", final scale " << run.final_state.scale << ", final fullscreen "
                                    << run.final_state.fullscreen);
    ScratchDirectory dir;
    if (run.file) write_file(settings_filename, *run.file);
    std::ostringstream notes;
    WindowSettingsFile settings{settings_filename, run.override_fullscreen, notes};
    EXPECT_EQ(settings.opening(run.fitting), run.opening);
    EXPECT_EQ(settings.keep(run.final_state, notes), run.file_after != run.file);
    if (run.file_after) {
      EXPECT_EQ(read_file(settings_filename), *run.file_after);
    } else {
      EXPECT_FALSE(fs::exists(settings_filename));
    }
  }
}

}  // namespace
