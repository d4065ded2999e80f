// The options as the program makes them (in a terminal, without a window): each choice in force
// at once and in the settings file, and a file that cannot be written told once.
#include "game_options.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "key_bindings.hpp"
#include "palette.hpp"
#include "scratch_directory.hpp"
#include "settings.hpp"

namespace {
using namespace std::chrono_literals;

class NoScreen : public Frontend {
 public:
  void present(const TCOD_Console&) override {}
  std::deque<Event> wait_events() override { return {}; }
};

class TerminalOptions : public testing::Test {
 protected:
  void TearDown() override { use_key_bindings(KeyBindings::defaults()); }

  std::size_t option_named(const std::string& name) const {
    const std::vector<Option> all = options.options();
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i].name == name) return i;
    ADD_FAILURE() << "no option " << name;
    return 0;
  }
  std::size_t choice_named(std::size_t option, const std::string& name) const {
    const Option shown = options.options()[option];
    for (std::size_t i = 0; i < shown.choices.size(); ++i)
      if (shown.choices[i] == name) return i;
    ADD_FAILURE() << "no choice " << name;
    return 0;
  }
  StoredSettings stored() const {
    std::ostringstream notes;
    const std::optional<StoredSettings> read = read_settings(settings_filename, notes);
    EXPECT_EQ(notes.str(), "");
    return read.value_or(StoredSettings{});
  }

  ScratchDirectory here;
  NoScreen screen;
  PalettedFrontend shown{screen, palette::default_palette()};
  std::chrono::milliseconds walk_pace{120ms};
  std::ostringstream err;
  GameOptions options{{settings_filename, keys_filename}, shown, walk_pace, nullptr, err};
};

// A terminal has no window to scale or draw: the three options left, each with the choice in
// force; a pace the file named that is not offered is among the choices, in its place.
TEST_F(TerminalOptions, OffersWhatATerminalHasWithTheChoicesInForce) {
  const std::vector<Option> shown_options = options.options();
  ASSERT_EQ(shown_options.size(), 3u);
  EXPECT_EQ(shown_options[0].name, "Palette");
  EXPECT_EQ(shown_options[0].choices.size(), palette::all().size());
  EXPECT_EQ(shown_options[0].choices[shown_options[0].chosen], "default");
  EXPECT_EQ(shown_options[1].choices,
            (std::vector<std::string>{"0 ms a step", "25 ms a step", "50 ms a step", "100 ms a step", "120 ms a step",
                                      "200 ms a step", "500 ms a step", "1000 ms a step"}));
  EXPECT_EQ(shown_options[1].choices[shown_options[1].chosen], "120 ms a step");
  EXPECT_EQ(shown_options[2], (Option{"Keys", {"default", "left-hand"}, 0}));
}

// Each choice is in force at once and in the file, beside what the file held already.
TEST_F(TerminalOptions, EachChoiceIsInForceAtOnceAndKeptBesideTheOthers) {
  std::ofstream{settings_filename} << "{\"scale\": 2, \"renderer\": \"gpu\"}";
  const std::size_t palette_option = option_named("Palette");
  EXPECT_EQ(options.choose(palette_option, choice_named(palette_option, "tritanopia")), std::nullopt);
  EXPECT_EQ(shown.palette().name, "tritanopia");
  const std::size_t pace_option = option_named("Walk pace");
  EXPECT_EQ(options.choose(pace_option, choice_named(pace_option, "500 ms a step")), std::nullopt);
  EXPECT_EQ(walk_pace, 500ms);
  const std::size_t keys_option = option_named("Keys");
  EXPECT_EQ(options.choose(keys_option, choice_named(keys_option, "left-hand")), std::nullopt);
  EXPECT_EQ(key_bindings().preset_name(), "left-hand");
  EXPECT_EQ(options.options()[keys_option].chosen, 1u);

  const StoredSettings kept = stored();
  EXPECT_EQ(kept.scale, 2);
  EXPECT_EQ(kept.renderer, Renderer::gpu);
  EXPECT_EQ(kept.palette, "tritanopia");
  EXPECT_EQ(kept.walk_pace_ms, 500);
  EXPECT_EQ(kept.key_preset, "left-hand");
  EXPECT_EQ(err.str(), "");
}

// keys.txt's lines apply over the preset chosen; where they cannot (a key the preset takes),
// the player is told why and plays with the preset's own keys.
TEST_F(TerminalOptions, AKeysFileThatClashesWithThePresetChosenIsTold) {
  std::ofstream{keys_filename} << "look = s\n";
  const std::size_t keys_option = option_named("Keys");
  const std::optional<std::string> told = options.choose(keys_option, choice_named(keys_option, "left-hand"));
  ASSERT_TRUE(told);
  EXPECT_EQ(*told,
            "keys.txt line 1: s is the key of both wait (the preset) and look (line 1) on the main screen; playing "
            "with the left-hand keys");
  EXPECT_EQ(key_bindings().preset_name(), "left-hand");
  EXPECT_EQ(key_bindings().keys_of(Command::look), KeyBindings::left_hand().keys_of(Command::look));
  EXPECT_EQ(stored().key_preset, "left-hand");
  EXPECT_NE(err.str().find("keys.txt line 1"), std::string::npos) << err.str();
  // Back to the default set, which the file's line suits.
  EXPECT_EQ(options.choose(keys_option, choice_named(keys_option, "default")), std::nullopt);
  EXPECT_EQ(key_bindings().keys_of(Command::look), (std::vector<BoundKey>{{Key::s}}));
}

// A settings file that cannot be written is told once, on stderr and to the player; every
// choice still takes effect.
TEST_F(TerminalOptions, AnUnwritableFileIsToldOnceAndTheChoicesStillHold) {
  std::filesystem::create_directory(settings_filename);  // nothing can be renamed over a directory
  const std::size_t pace_option = option_named("Walk pace");
  const std::optional<std::string> told = options.choose(pace_option, choice_named(pace_option, "0 ms a step"));
  ASSERT_TRUE(told);
  EXPECT_EQ(*told,
            "Your choice holds for this game, but it is not kept for the next start: settings.json cannot "
            "be written.");
  EXPECT_EQ(walk_pace, 0ms);
  const std::string said = err.str();
  EXPECT_NE(said.find("velkaran: the settings are not kept"), std::string::npos) << said;
  const std::size_t palette_option = option_named("Palette");
  EXPECT_EQ(options.choose(palette_option, choice_named(palette_option, "high-contrast")), std::nullopt);
  EXPECT_EQ(shown.palette().name, "high-contrast");
  EXPECT_EQ(err.str(), said);
}
}  // namespace
