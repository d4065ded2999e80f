// The options screen: what it shows, how its keys pick and change an option, and where it goes
// back to, from the title menu and from the game; and the title menu's list of keys.
#include "options_screen.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "help_screen.hpp"
#include "main_game_screen.hpp"
#include "popup_message.hpp"
#include "scenario.hpp"
#include "title_menu.hpp"
#include "walk_screen.hpp"

namespace {
using scenario::row_text;
using scenario::Scenario;

// Options held in memory; every choice is noted, and `note` is what the next one answers.
class HeldOptions : public OptionChoices {
 public:
  explicit HeldOptions(std::vector<Option> options) : options_{std::move(options)} {}
  std::vector<Option> options() const override { return options_; }
  std::optional<std::string> choose(std::size_t option, std::size_t choice) override {
    chosen.emplace_back(option, choice);
    options_[option].chosen = choice;
    return std::exchange(note, std::nullopt);
  }
  std::vector<std::pair<std::size_t, std::size_t>> chosen;
  std::optional<std::string> note;

 private:
  std::vector<Option> options_;
};

std::shared_ptr<HeldOptions> three_options() {
  return std::make_shared<HeldOptions>(std::vector<Option>{{"Palette", {"default", "high-contrast", "tritanopia"}, 0},
                                                           {"Walk pace", {"0 ms a step", "50 ms a step"}, 1},
                                                           {"Keys", {"default", "left-hand"}, 0}});
}

// The screen under the options, which draws one mark and takes no keys.
class Marked : public BaseEventHandler {
 public:
  void on_render(TCOD_Console& console) override { console.at(0, 49).ch = '%'; }
};

// Sends `key` to `screen` as the main loop would, and gives what it returns.
HandlerPtr press(const HandlerPtr& screen, Key key, Mods mods = mod_none) {
  return screen->handle_events(scenario::as_read(*screen, Event::key_down(key, mods)));
}

std::string trimmed(std::string row) {
  row.erase(0, row.find_first_not_of(' '));
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

// Over the screen it came from, each option with its choice, the one the cursor is on marked.
TEST(OptionsScreen, ShowsEachOptionWithItsChoiceOverTheScreenBeneath) {
  const auto choices = three_options();
  const auto screen = std::make_shared<OptionsScreen>(std::make_shared<Marked>(), choices);
  ASSERT_EQ(press(screen, Key::down), screen);
  auto console = tcod::new_console(80, 50);
  screen->on_render(*console);
  EXPECT_EQ(console->at(0, 49).ch, '%');
  EXPECT_NE(row_text(*console, 3).find("Options"), std::string::npos) << row_text(*console, 3);
  EXPECT_EQ(trimmed(row_text(*console, 5, 16, 48)), "Palette           < default >");
  EXPECT_EQ(trimmed(row_text(*console, 6, 16, 48)), "Walk pace         < 50 ms a step >");
  EXPECT_EQ(trimmed(row_text(*console, 7, 16, 48)), "Keys              < default >");
  // The cursor's row is drawn black on white, the others white on black.
  for (const int row : {5, 6, 7}) {
    SCOPED_TRACE(row);
    const TCOD_ConsoleTile& cell = console->at(20, row);
    EXPECT_EQ(cell.bg.r, row == 6 ? 255 : 0);
    EXPECT_EQ(cell.fg.r, row == 6 ? 0 : 255);
  }
}

// Up and Down go round the options; Left and Right (Return and Space forward) round the choices
// of the one under the cursor, each change handed on at once; other keys do nothing.
TEST(OptionsScreen, KeysPickAnOptionAndChangeItRoundItsChoices) {
  struct Case {
    std::vector<Key> keys;
    std::size_t cursor;
    std::vector<std::pair<std::size_t, std::size_t>> chosen;
  };
  const std::vector<Case> cases{
      {{Key::right, Key::right, Key::right}, 0, {{0, 1}, {0, 2}, {0, 0}}},
      {{Key::left}, 0, {{0, 2}}},
      {{Key::return_key, Key::space, Key::keypad_enter}, 0, {{0, 1}, {0, 2}, {0, 0}}},
      {{Key::up}, 2, {}},
      {{Key::down, Key::down, Key::down}, 0, {}},
      {{Key::down, Key::right, Key::right}, 1, {{1, 0}, {1, 1}}},
      {{Key::keypad_2, Key::keypad_2, Key::keypad_4}, 2, {{2, 1}}},
      {{Key::a, Key::q, Key::tab, Key::f1}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases.data()));
    const auto choices = three_options();
    const auto screen = std::make_shared<OptionsScreen>(std::make_shared<Marked>(), choices);
    for (const Key key : c.keys) ASSERT_EQ(press(screen, key), screen);
    EXPECT_EQ(screen->cursor(), c.cursor);
    EXPECT_EQ(choices->chosen, c.chosen);
  }
}

// A choice that could not be kept is told in a popup over the options, which any key closes.
TEST(OptionsScreen, ANoteAboutAChoiceIsAPopupOverTheOptions) {
  const auto choices = three_options();
  const auto screen = std::make_shared<OptionsScreen>(std::make_shared<Marked>(), choices);
  choices->note = "settings.json cannot be written.";
  const HandlerPtr popup = press(screen, Key::right);
  ASSERT_NE(dynamic_cast<PopupMessage*>(popup.get()), nullptr);
  EXPECT_EQ(static_cast<PopupMessage&>(*popup).text, "settings.json cannot be written.\n\nPress any key.");
  EXPECT_EQ(choices->options()[0].chosen, 1u);  // the choice holds all the same
  EXPECT_EQ(press(popup, Key::space), screen);
  EXPECT_EQ(press(screen, Key::right), screen);  // told once: the next choice has no note
}

// Where the program offers nothing (a replay), the screen says so and changes nothing.
TEST(OptionsScreen, WithNoOptionsItSaysSoAndEscapeStillLeaves) {
  const HandlerPtr beneath = std::make_shared<Marked>();
  const auto screen = std::make_shared<OptionsScreen>(beneath, option_choices());
  for (const Key key : {Key::up, Key::down, Key::left, Key::right, Key::return_key})
    EXPECT_EQ(press(screen, key), screen);
  auto console = tcod::new_console(80, 50);
  screen->on_render(*console);
  EXPECT_EQ(trimmed(row_text(*console, 5, 16, 48)), "Nothing to change here.");
  EXPECT_EQ(press(screen, Key::escape), beneath);
}

// The games the title menu would start; none is started here.
class NoGames : public TitleChoices {
 public:
  std::shared_ptr<Engine> start_new_game() override { throw std::logic_error("no new game here"); }
  std::shared_ptr<Engine> load_last_game() override { throw std::logic_error("no saved game here"); }
  HandlerPtr continue_game(std::shared_ptr<Engine>) override { return nullptr; }
  bool save_rebuildable() const override { return false; }
};

class OnTheTitle : public testing::Test {
 protected:
  void SetUp() override { use_option_choices(choices); }
  void TearDown() override {
    use_option_choices(nullptr);
    use_key_bindings(KeyBindings::defaults());
  }
  std::shared_ptr<HeldOptions> choices = three_options();
  HandlerPtr menu = std::make_shared<MainMenu>(std::make_shared<NoGames>());
};

// o opens the options over the title menu, which Escape goes back to; nothing there is a game's.
TEST_F(OnTheTitle, OOpensTheOptionsAndEscapeGoesBackToTheSameMenu) {
  const HandlerPtr options = press(menu, Key::o);
  auto* screen = dynamic_cast<OptionsScreen*>(options.get());
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->game(), nullptr);
  auto console = tcod::new_console(80, 50);
  options->on_render(*console);
  EXPECT_EQ(trimmed(row_text(*console, 21)), "Velkaran");  // the title shows beneath
  EXPECT_EQ(press(options, Key::right), options);
  EXPECT_EQ(choices->chosen.size(), 1u);
  EXPECT_EQ(press(options, Key::escape), menu);
}

// F1 lists the title menu's commands with the keys in force, rebound ones as rebound; any key
// goes back to the menu.
TEST_F(OnTheTitle, F1ListsTheTitlesKeysInForce) {
  use_key_bindings(parse_keys("title_options = Shift+o, F2\n"));
  const HandlerPtr help = press(menu, Key::f1);
  ASSERT_NE(dynamic_cast<TitleHelpScreen*>(help.get()), nullptr);
  auto console = tcod::new_console(80, 50);
  help->on_render(*console);
  std::vector<std::string> rows;
  for (int y = 3; y < 9; ++y) rows.push_back(trimmed(row_text(*console, y, 6, 68)));
  // The keys stand in one column clear of the longest description.
  EXPECT_EQ(rows,
            (std::vector<std::string>{"this list of keys               F1", "title: a new game               n",
                                      "title: continue the saved game  c", "title: quit                     q, Escape",
                                      "title: options                  Shift+o, F2", ""}));
  EXPECT_EQ(press(help, Key::escape), menu);
  EXPECT_EQ(press(menu, Key::o), menu);  // rebound: plain o is no key of the menu now
}

// In a game Shift+o opens the options over the game, which a close then saves; Escape goes back
// to the game; plain o still explores.
TEST(OptionsInAGame, ShiftOOpensThemOverTheGameAndPlainOStillExplores) {
  const auto choices = three_options();
  use_option_choices(choices);
  Scenario s{{
      "#####",
      "#@..#",
      "#####",
  }};
  s.press(Key::o, mod_shift);
  ASSERT_TRUE(s.is<OptionsScreen>());
  EXPECT_EQ(s.handler->game(), s.engine.get());
  s.press(Key::right);
  EXPECT_EQ(choices->chosen.size(), 1u);
  s.press(Key::escape);
  EXPECT_TRUE(s.is<MainGameEventHandler>());
  s.press(Key::o);
  EXPECT_FALSE(s.is<OptionsScreen>());
  use_option_choices(nullptr);
}
}  // namespace
