// Behaviour that worked from the start but that no other test would notice breaking: keys that
// are rarely pressed, what a screen shows in a corner case, values written down once.
#include <SDL2/SDL_keyboard.h>
#include <gtest/gtest.h>
#include <libtcod/console.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "actions.hpp"
#include "color.hpp"
#include "components/ai.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "exceptions.hpp"
#include "game_map.hpp"
#include "input_handlers.hpp"
#include "main_loop.hpp"
#include "random.hpp"
#include "scenario.hpp"
#include "scratch_directory.hpp"
#include "setup_game.hpp"
#include "tile_types.hpp"

namespace {

using scenario::row_text;
using scenario::same_rgb;
using scenario::Scenario;
using Lines = std::vector<std::string>;
using XY = std::pair<int, int>;
namespace proto = entity_factories;

// A kobold three tiles from the player, in sight: it steps closer on every turn that passes.
const std::vector<std::string> kCorridor{"#@...k#"};

// ---------------------------------------------------------------------------------------------
// Keys.

TEST(Keys, EveryWaitKeyPassesATurn) {
  for (SDL_Keycode sym : {SDLK_PERIOD, SDLK_KP_5, SDLK_CLEAR}) {
    SCOPED_TRACE(SDL_GetKeyName(sym));
    // A fresh floor for each key, so a turn passed by one key cannot move the kobold for the next.
    Scenario s{kCorridor};
    s.press(sym);
    // Staying at x = 1 rules out a key that passes the turn by moving. The kobold starts at x = 5,
    // so one turn brings it to x = 4, and actor_at throws if nobody stands there.
    EXPECT_EQ(s.player().x, 1);
    EXPECT_NO_THROW(s.actor_at(4, 0));  // the kobold took its turn
  }
}

TEST(Keys, KeypadEnterConfirmsATarget) {
  // The two screens take different constructor arguments, so each is wrapped in a function that
  // needs just the scenario and the callback.
  const std::vector<std::function<void(Scenario&, TargetCallback)>> screens{
      [](Scenario& s, TargetCallback pick) { s.open<SingleRangedAttackHandler>(std::move(pick)); },
      [](Scenario& s, TargetCallback pick) { s.open<AreaRangedAttackHandler>(3, std::move(pick)); },
  };
  for (const auto& open : screens) {
    Scenario s{kCorridor};
    std::vector<XY> picked;
    // Each confirmation adds one entry, so the comparison below also shows that the callback ran
    // exactly once. The cursor is expected at (2, 0), one step right of the player at (1, 0).
    open(s, [&](XY xy) {
      picked.push_back(xy);
      return nullptr;
    });
    s.press(SDLK_RIGHT);
    s.press(SDLK_KP_ENTER);
    EXPECT_EQ(picked, (std::vector<XY>{{2, 0}}));
    EXPECT_TRUE(s.is<SelectIndexHandler>());  // no action came back, so the cursor stays
  }
}

// ---------------------------------------------------------------------------------------------
// The message history.

TEST(History, KeypadKeysCloseIt) {
  // The keypad's arrows are not scrolling keys here, unlike on the map.
  for (SDL_Keycode sym : {SDLK_KP_8, SDLK_KP_2, SDLK_KP_9, SDLK_KP_3, SDLK_KP_7, SDLK_KP_1}) {
    SCOPED_TRACE(SDL_GetKeyName(sym));
    Scenario s{{"#@#"}};
    for (const char* text : {"one", "two", "three"}) s.engine->message_log.add_message(text);
    s.press(SDLK_v);
    // Without this check the test could pass with the history never opened, because the main
    // screen is also what the last line expects.
    ASSERT_TRUE(s.is<HistoryViewer>());
    s.press(sym);
    EXPECT_TRUE(s.is<MainGameEventHandler>());
  }
}

TEST(History, WrapsAtSeventyTwoColumns) {
  Scenario s{{"#@#"}};
  const std::string a70(70, 'a');
  // 72 characters fit one line of the window, 73 do not.
  s.engine->message_log.add_message(a70 + " b");
  // 70 letters, a space and "bc" make 73 characters, so the line breaks at the space and "bc"
  // moves down a row.
  s.engine->message_log.add_message(a70 + " bc");
  s.press(SDLK_v);
  const tcod::ConsolePtr console = s.render();
  // Reads columns 4 to 75. row_text turns empty cells into spaces, which is why the expected texts
  // are padded to 72 characters.
  const auto inside = [&](int row) { return row_text(*console, row, 4, 72); };
  EXPECT_EQ(inside(43), a70 + " b");
  EXPECT_EQ(inside(44), a70 + "  ");
  EXPECT_EQ(inside(45), "bc" + std::string(70, ' '));
}

TEST(History, AMessageAddedWhileOpenWaitsForTheNextOpening) {
  Scenario s{{"#@#"}};
  for (const char* text : {"one", "two", "three"}) s.engine->message_log.add_message(text);
  s.press(SDLK_v);
  // This reference is good while the viewer is the current screen. The Escape below replaces that
  // screen, so the cursor is not read through it afterwards.
  auto& viewer = s.as<HistoryViewer>();
  s.engine->message_log.add_message("late");  // as a failure report of the main loop would be
  // Draws anew on each call, so it shows the state after the latest key. It reads five cells,
  // hence the padded "late " at the end.
  const auto bottom_row = [&] { return row_text(*s.render(), 45, 4, 5); };

  EXPECT_EQ(bottom_row(), "three");
  s.press(SDLK_HOME);
  s.press(SDLK_END);
  // Index 2 is the last of the three messages present at opening. Had "late" been counted, End
  // would have gone to 3.
  EXPECT_EQ(viewer.cursor, 2);
  EXPECT_EQ(bottom_row(), "three");
  s.press(SDLK_HOME);
  s.press(SDLK_UP);  // wraps to the newest of the opening
  EXPECT_EQ(viewer.cursor, 2);

  s.press(SDLK_ESCAPE);
  s.press(SDLK_v);
  EXPECT_EQ(bottom_row(), "late ");
}

// ---------------------------------------------------------------------------------------------
// Level-ups.

TEST(LevelUp, ASavedGameWithALevelUpDueContinuesOnTheMainScreenUntilItsFirstTurn) {
  // Declared first so that the save lands in the temporary directory, and destroyed last, after
  // everything that uses it.
  ScratchDirectory scratch;
  Random rng{7};
  auto menu = std::make_shared<MainMenu>(rng);
  const HandlerPtr started = menu->handle_events(Event::key_down(SDLK_n));
  // A reference to the shared pointer inside the started screen, so `started` has to stay alive
  // while the engine is used here.
  const auto& engine = dynamic_cast<EventHandler&>(*started).engine;
  // The first level needs 350 points, so 400 makes a level due. Writing the field directly
  // bypasses add_xp and its messages.
  engine->player->level.current_xp = 400;
  engine->save_as(SAVE_FILENAME);

  HandlerPtr current = menu->handle_events(Event::key_down(SDLK_c));
  ASSERT_NE(dynamic_cast<MainGameEventHandler*>(current.get()), nullptr) << current->description();
  // Captures `current` by reference and so draws whichever screen is current when it is called.
  // This checks what is shown as well as the handler's type.
  const auto panel_on_top_row = [&] {
    const tcod::ConsolePtr console = tcod::new_console(80, 50);
    current->on_render(*console);
    return row_text(*console, 0).find("Level Up") != std::string::npos;
  };
  EXPECT_FALSE(panel_on_top_row());

  current = current->handle_events(Event::key_down(SDLK_PERIOD));
  EXPECT_NE(dynamic_cast<LevelUpEventHandler*>(current.get()), nullptr) << current->description();
  EXPECT_TRUE(panel_on_top_row());
}

TEST(LevelUp, AThreeDigitMaximumRunsOntoThePanelsRightBorder) {
  Scenario s{{"#@#"}};
  // The inside is 33 columns wide, 41 to 73. With a two-digit maximum the first choice fills it
  // exactly; a third digit pushes the closing bracket into column 74.
  s.player().fighter.max_hp = 100;
  s.open<LevelUpEventHandler>();
  const tcod::ConsolePtr console = s.render();
  // 34 characters from column 41: the last one takes the place of the border at column 74.
  EXPECT_EQ(row_text(*console, 4, 40, 35), "│a) Constitution (+20 HP, from 100)");
  // The next row is the control: 31 characters and two spaces leave its border at column 74
  // intact.
  EXPECT_EQ(row_text(*console, 5, 40, 35), "│b) Strength (+1 attack, from 3)  │");
}

TEST(LevelUp, EveryAwardWhileALevelIsDueAnnouncesIt) {
  Scenario s{{"#@#"}};
  Level& level = s.player().level;
  // Taken before the first award, so messages already in the log stay out of the comparison.
  const std::size_t mark = s.log_size();
  level.add_xp(351);
  // Points alone do not raise the level: it is still 1 here, so the second award announces level 2
  // again.
  level.add_xp(10);
  EXPECT_EQ(s.messages_since(mark), (Lines{"You gain 351 experience points.", "You advance to level 2!",
                                           "You gain 10 experience points.", "You advance to level 2!"}));
}

// ---------------------------------------------------------------------------------------------
// Panels are cleared inside, whatever was drawn under them.

TEST(Panels, ClearTheirInsideOverAnythingDrawnBefore) {
  struct Case {
    const char* name;
    std::function<void(Scenario&)> open;
    int inner_width;
    // The expected rows from y = 1 down. An empty string is a row that must be blank, not one to
    // skip.
    Lines inside;
  };
  const std::vector<Case> cases{
      {"character sheet",
       [](Scenario& s) { s.open<CharacterScreenEventHandler>(); },
       23,
       {"Level: 1", "XP: 0", "XP for next Level: 350", "Attack: 3", "Defense: 1"}},
      {"level-up",
       [](Scenario& s) { s.open<LevelUpEventHandler>(); },
       33,
       {"Congratulations! You level up!", "Select an attribute to increase.", "", "a) Constitution (+20 HP, from 30)",
        "b) Strength (+1 attack, from 3)", "c) Agility (+1 defense, from 1)"}},
      {"use menu", [](Scenario& s) { s.open<InventoryActivateHandler>(); }, 23, {"(Empty)"}},
      {"drop menu",
       [](Scenario& s) {
         s.give(proto::health_potion());
         s.open<InventoryDropHandler>();
       },
       24,
       {"(a) Health Potion"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The floor is 3 tiles wide, so the game screen leaves the cells under the panel as they were.
    Scenario s{{"#@#"}};
    c.open(s);
    const tcod::ConsolePtr console = tcod::new_console(80, 50);
    // Fills the console with a glyph and colours that the panel's inside must not have, so a cell
    // left uncleared shows. Scenario::render would supply a fresh console and hide that.
    for (TCOD_ConsoleTile& tile : *console) tile = {'#', {9, 9, 9, 255}, {200, 10, 10, 255}};
    s.handler->on_render(*console);

    for (std::size_t row = 0; row < c.inside.size(); ++row) {
      const int y = static_cast<int>(row) + 1;
      // Pads the text to the full inner width, for example "(Empty)" with 16 spaces to 23. No
      // expected line may exceed inner_width: the subtraction is unsigned and would wrap round to
      // a huge count.
      const std::string line = c.inside[row] + std::string(c.inner_width - c.inside[row].size(), ' ');
      EXPECT_EQ(row_text(*console, y, 41, c.inner_width), line) << "row " << y;
      for (int x = 41; x < 41 + c.inner_width; ++x) {
        // ASSERT leaves the whole test at the first wrong cell, instead of reporting hundreds of
        // them.
        ASSERT_TRUE(same_rgb(console->at(x, y).fg, color::white)) << x << "," << y;
        ASSERT_TRUE(same_rgb(console->at(x, y).bg, color::black)) << x << "," << y;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Turns and floors.

// An AI that counts its turns and then fails in the way it was made to.
class FailingAi : public BaseAI {
 public:
  // The counter is held by reference and shared by all monsters of a case, so it must outlive them
  // while they act.
  FailingAi(Actor& actor, int& turns, std::function<void()> fail) : BaseAI{actor}, turns_{turns}, fail_{fail} {}
  void perform() override {
    // Counted before failing, because fail_ throws and nothing after it would run.
    ++turns_;
    fail_();
  }
  std::unique_ptr<BaseAI> clone_for(Actor& actor) const override {
    return std::make_unique<FailingAi>(actor, turns_, fail_);
  }
  std::string_view kind() const override { return "FailingAi"; }

 private:
  int& turns_;
  std::function<void()> fail_;
};

TEST(EnemyPhase, OnlyARefusalLetsTheOtherMonstersGoOn) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    int turns;  // of the three monsters
    bool escapes;
  };
  const std::vector<Case> cases{
      {"refusal", [] { throw Impossible("no"); }, 3, false},
      {"other failure", [] { throw std::runtime_error("broken"); }, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario s{{"#@.k.k.k#"}};
    int turns = 0;
    // The player is among the actors too and is skipped, which leaves the three kobolds.
    for (Actor* actor : s.map().actors())
      if (actor != &s.player()) actor->ai = std::make_unique<FailingAi>(*actor, turns, c.fail);
    // Through the turn logic, on its way to the main loop's failure report.
    if (c.escapes)
      EXPECT_THROW(s.press(SDLK_PERIOD), std::runtime_error);
    else
      EXPECT_NO_THROW(s.press(SDLK_PERIOD));
    // A refusal ends just that monster's turn, so all three are counted. The other exception
    // leaves the enemy phase at the first monster, so the count stays at 1.
    EXPECT_EQ(turns, c.turns);
  }
}

TEST(Stairs, OnlyTheRecordedPositionCountsNotTheTileUnderfoot) {
  struct Case {
    const char* name;
    bool stairs_tile_underfoot;
    bool recorded_here;
    bool descends;
  };
  for (const Case& c : {Case{"recorded spot of plain floor", false, true, true},
                        Case{"stairs tile elsewhere than recorded", true, false, false}}) {
    SCOPED_TRACE(c.name);
    // The drawing is 6 by 1, while the game world is set up for rooms of 6 to 10 tiles. The larger
    // size gives the next floor space to be generated.
    Scenario s{{"#@..>#"}, {.width = 80, .height = 43}};
    if (c.stairs_tile_underfoot) s.map().tiles(1, 0) = tile_types::down_stairs;
    // Otherwise the recorded position stays at (4, 0), where the drawing has its '>'.
    if (c.recorded_here) s.map().downstairs_location = {1, 0};
    const std::string outcome = scenario::refusal([&] { TakeStairsAction{s.player()}.perform(); });
    EXPECT_EQ(outcome, c.descends ? "<done>" : "There are no stairs here.");
    // Checks the floor number as well as the message, so a refusal must also leave the player
    // where they were.
    EXPECT_EQ(s.engine->game_world->current_floor, c.descends ? 2 : 1);
  }
}

TEST(Stairs, TheNewFloorShowsNothingUntilTheViewIsComputed) {
  Scenario s{{"#@>#"}, {.width = 80, .height = 43}};
  // No ownership is handed over, which is allowed because this floor already holds the player.
  s.player().place(2, 0, s.map());
  TakeStairsAction{s.player()}.perform();
  // Taken after the descent, so that it refers to the new floor and not the one left behind.
  const GameMap& map = s.map();
  int visible = 0, explored = 0;
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) {
      // Each flag adds 0 or 1, so a sum of 0 means that no tile is marked.
      visible += map.visible(x, y);
      explored += map.explored(x, y);
    }
  }
  EXPECT_EQ(visible, 0);
  EXPECT_EQ(explored, 0);
  s.engine->update_fov();
  EXPECT_TRUE(map.visible(s.player().x, s.player().y));
}

TEST(NewGame, TheDaggerIsEquippedSilentlyAndAddsItsPower) {
  Random rng{3};
  const std::shared_ptr<Engine> engine = new_game(rng);
  const Actor& player = *engine->player;
  // ASSERT, because the following lines index the first item.
  ASSERT_EQ(player.inventory.items.size(), 1u);
  EXPECT_EQ(player.inventory.items[0]->name, "Dagger");
  // Compares addresses: the equipped weapon must be the very object in the inventory, not a second
  // dagger.
  EXPECT_EQ(player.equipment.weapon, player.inventory.items[0].get());
  EXPECT_EQ(player.fighter.power(), 5);  // 3 of its own, 2 of the dagger
  // The silence is checked here: an equip message would make the log longer than the welcome
  // alone.
  ASSERT_EQ(engine->message_log.size(), 1u);
  EXPECT_EQ(engine->message_log[0].plain_text, "Hello and welcome, adventurer, to yet another dungeon!");
}

// ---------------------------------------------------------------------------------------------
// The tile kinds, by value.

TEST(TileKinds, FlagsAndColoursAreTheDocumentedOnes) {
  using Rgb = std::array<int, 3>;
  struct Graphic {
    int ch;
    Rgb fg, bg;
  };
  struct Case {
    const char* name;
    const tile_dt& tile;
    bool walkable, transparent;
    Graphic dark, light;
  };
  // Compares the glyph and both colours as plain integers, channel by channel.
  const auto same = [](const graphic_dt& got, const Graphic& want) {
    return got.ch == want.ch && Rgb{got.fg.r, got.fg.g, got.fg.b} == want.fg &&
           Rgb{got.bg.r, got.bg.g, got.bg.b} == want.bg;
  };
  const std::vector<Case> cases{
      {"floor",
       tile_types::floor,
       true,
       true,
       {' ', {255, 255, 255}, {50, 50, 150}},
       {' ', {255, 255, 255}, {200, 180, 50}}},
      {"wall",
       tile_types::wall,
       false,
       false,
       {' ', {255, 255, 255}, {0, 0, 100}},
       {' ', {255, 255, 255}, {130, 110, 50}}},
      {"down_stairs",
       tile_types::down_stairs,
       true,
       true,
       {'>', {0, 0, 100}, {50, 50, 150}},
       {'>', {255, 255, 255}, {200, 180, 50}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.tile.walkable, c.walkable);
    EXPECT_EQ(c.tile.transparent, c.transparent);
    EXPECT_TRUE(same(c.tile.dark, c.dark));
    EXPECT_TRUE(same(c.tile.light, c.light));
  }
  EXPECT_TRUE(same(tile_types::SHROUD, {' ', {255, 255, 255}, {0, 0, 0}}));
}

// ---------------------------------------------------------------------------------------------
// Confusion.

TEST(Confusion, StumblesUniformlyOverTheEightDirections) {
  // The kobold at (4, 4) has free floor on all eight sides and the player is out of reach at (1,
  // 1), so nothing blocks a stumble and skews the counts.
  Scenario s{{
      "#######",
      "#@....#",
      "#.....#",
      "#.....#",
      "#...k.#",
      "#.....#",
      "#######",
  }};
  Actor& kobold = s.actor_at(4, 4);
  // The kobold's previous AI moves into the new one. A million turns far exceed the 8000
  // performed, so the confusion cannot run out midway.
  kobold.ai = std::make_unique<ConfusedEnemy>(kobold, std::move(kobold.ai), 1'000'000);
  std::map<XY, int> seen;
  constexpr int kStumbles = 8000;
  for (int i = 0; i < kStumbles; ++i) {
    // Back to the centre before each stumble, so the difference below is a single step and the
    // kobold never drifts to a wall.
    kobold.x = 4;
    kobold.y = 4;
    kobold.ai->perform();
    ++seen[{kobold.x - 4, kobold.y - 4}];
  }
  ASSERT_EQ(seen.size(), 8u);
  // Eight distinct results could still include standing still with one direction missing; this
  // excludes that.
  EXPECT_EQ(seen.count({0, 0}), 0u);
  // Pearson's chi-squared against 1000 each; 24.32 is the 0.1 % point with 7 degrees of freedom.
  double chi_squared = 0;
  for (const auto& [direction, count] : seen) {
    const double expected = kStumbles / 8.0;
    // For example, a direction seen 1050 times adds 50 * 50 / 1000 = 2.5.
    chi_squared += (count - expected) * (count - expected) / expected;
  }
  // The scenario's seed is fixed, so the sum is the same on each run and the test does not fail by
  // chance now and then.
  EXPECT_LT(chi_squared, 24.32);
}

}  // namespace
