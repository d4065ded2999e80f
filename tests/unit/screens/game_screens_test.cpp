// The game's screens together: the main game screen and its keys, turn outcomes, level-ups,
// panels, menus, the map cursor, the message history and the game-over screen.
#include "character_screen.hpp"
#include "event_handler.hpp"
#include "game_over_screen.hpp"
#include "history_viewer.hpp"
#include "inventory_screens.hpp"
#include "key_tables.hpp"
#include "level_up_screen.hpp"
#include "look_screen.hpp"
#include "main_game_screen.hpp"
#include "screen.hpp"
#include "select_index_screen.hpp"
#include "targeting_screens.hpp"
#include "walk_screen.hpp"

#include <gtest/gtest.h>
#include <libtcod/console.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "actions.hpp"
#include "color.hpp"
#include "components/ai.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "event.hpp"
#include "exceptions.hpp"
#include "game_map.hpp"
#include "key_bindings.hpp"
#include "random.hpp"
#include "save_file.hpp"
#include "scenario.hpp"
#include "scratch_directory.hpp"
#include "scripted_screen.hpp"
#include "setup_game.hpp"

namespace {

using scripted::FakeFrontend;
using scripted::key;
using scripted::key_action;
using scripted::key_switch;
using scripted::ScriptedScreen;

using scenario::as_read;
using scenario::row_text;
using scenario::same_rgb;
using scenario::Scenario;
using Lines = std::vector<std::string>;
namespace proto = entity_factories;

// What an event operation produced: the dynamic type of the action or screen, void for nothing.
std::type_index kind_of(const ActionOrHandler& result) {
  // A variant may hold an empty pointer, which counts as nothing, so each pointer is tested before
  // it is dereferenced. typeid is applied to the object, not the pointer, and so gives the derived
  // type.
  if (auto* action = std::get_if<std::unique_ptr<Action>>(&result); action && *action) return typeid(**action);
  if (auto* screen = std::get_if<HandlerPtr>(&result); screen && *screen) return typeid(**screen);
  return typeid(void);
}

// A bare floor of `width` × `height` tiles, the player at (px, py).
std::vector<std::string> open_floor(int width, int height, int px, int py) {
  // Rows come first and columns second, the reverse of the (x, y) order used elsewhere. The
  // position must lie inside the floor, as the indexing below is unchecked.
  std::vector<std::string> rows(height, std::string(width, '.'));
  rows[py][px] = '@';
  return rows;
}

// The reference points into the console's own tiles, so it must not be kept after that console is
// replaced by a new render.
const TCOD_ConsoleTile& cell(const tcod::ConsolePtr& console, int x, int y) { return console->at(x, y); }

// Takes a string rather than a char because a box-drawing character is several bytes in UTF-8,
// which the fill constructor of std::string cannot repeat. Zero times gives an empty string.
std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// ---------------------------------------------------------------------------------------------
// The main screen.

// The game screen is the engine's floor and log with the status panel the screens draw below the
// map: the health bar, the dungeon level and the names under the cursor.
TEST(MainGameScreen, DrawsTheFloorTheLogAndTheStatusPanel) {
  // The declared size is larger than the single row given, so the floor takes up the whole 80 × 43
  // map area above the status panel.
  Scenario s{{"#@/......#"}, {.width = 80, .height = 43}};
  s.engine->game_world->current_floor = 3;
  s.engine->message_log.add_message("Welcome.");
  // Tile (2, 0) holds the '/', a dagger, and its name is expected in row 44 because the cursor is
  // there.
  s.engine->mouse_location = {2, 0};

  const tcod::ConsolePtr console = s.render();
  EXPECT_EQ(row_text(*console, 0, 1, 2), "@/");
  EXPECT_EQ(row_text(*console, 45, 1, 9), "HP: 30/30");
  EXPECT_EQ(row_text(*console, 47, 0, 16), "Dungeon level: 3");
  EXPECT_EQ(row_text(*console, 44, 20, 8), " Dagger ");
  EXPECT_EQ(row_text(*console, 49, 21, 8), "Welcome.");
}

// Checks what each key means without carrying it out. dispatch hands back the action or screen and
// the test drops it, so no turn passes and every case starts from the same main screen.
TEST(MainGameScreen, KeysMapToActionsAndScreens) {
  struct Case {
    Key sym;
    std::uint16_t mod;
    std::type_index kind;
  };
  const std::vector<Case> cases{
      {Key::period, mod_shift, typeid(TakeStairsAction)},
      {Key::period, mod_shift, typeid(TakeStairsAction)},
      {Key::period, mod_none, typeid(WaitAction)},
      {Key::period, mod_ctrl, typeid(WaitAction)},
      {Key::keypad_5, mod_none, typeid(WaitAction)},
      {Key::up, mod_none, typeid(BumpAction)},
      {Key::keypad_3, mod_shift, typeid(BumpAction)},  // modifiers matter only to '>'
      {Key::g, mod_none, typeid(PickupAction)},
      {Key::v, mod_none, typeid(HistoryViewer)},
      {Key::i, mod_none, typeid(InventoryActivateHandler)},
      {Key::i, mod_shift, typeid(InventoryActivateHandler)},
      {Key::d, mod_none, typeid(InventoryDropHandler)},
      {Key::c, mod_none, typeid(CharacterScreenEventHandler)},
      {Key::slash, mod_none, typeid(LookHandler)},
      {Key::escape, mod_none, typeid(void)},
      {Key::z, mod_none, typeid(void)},
      // Nothing here to explore or travel to: the walk is refused, on the main screen.
      {Key::x, mod_none, typeid(MainGameEventHandler)},
      {Key::t, mod_none, typeid(MainGameEventHandler)},
      {Key::left_shift, mod_shift, typeid(void)},
  };
  Scenario s{{"#@.#"}};
  // The expected kind is an exact dynamic type, so a class derived from the one listed would not
  // match.
  for (const auto& [sym, mod, kind] : cases) {
    SCOPED_TRACE(std::string{key_name(sym)} + " mod " + std::to_string(mod));
    EXPECT_EQ(kind_of(s.handler->dispatch(as_read(*s.handler, Event::key_down(sym, mod)))), kind);
  }

  // Keypad 3 is the diagonal down and to the right, hence (1, 1). std::get throws if a screen came
  // back instead of an action, which also fails the test.
  ActionOrHandler bump = s.handler->dispatch(as_read(*s.handler, Event::key_down(Key::keypad_3)));
  // A plain pointer into the action that `bump` still owns, so it is good for the checks below.
  auto* direction = dynamic_cast<BumpAction*>(std::get<std::unique_ptr<Action>>(bump).get());
  ASSERT_NE(direction, nullptr);
  EXPECT_EQ(std::pair(direction->dx, direction->dy), std::pair(1, 1));
  // Compares addresses: the action has to refer to the player in this scenario, not to a copy or
  // an equal entity.
  EXPECT_EQ(&direction->entity, &s.player());

  // A left click on explored ground travels there; any other button does nothing.
  EXPECT_EQ(kind_of(s.handler->dispatch(Event::mouse_button_down(2, 0, 1))), typeid(WalkHandler));
  EXPECT_EQ(kind_of(s.handler->dispatch(Event::mouse_button_down(2, 0, 3))), typeid(void));
}

// Both ways out must raise the exit request that lets the game be saved. The empty clause is the
// passing path. QuitWithoutSaving is caught ahead of it, so leaving without a save is reported and
// cannot fall through to that clause; if nothing is thrown, the line after the key press reports
// that.
TEST(MainGameScreen, QKeyAndWindowCloseRequestAnExitThatSaves) {
  Scenario s{{"#@#"}};
  try {
    s.press(Key::q);
    ADD_FAILURE() << "q did not exit";
  } catch (const QuitWithoutSaving&) {
    ADD_FAILURE() << "q must leave through the saving exit";
  } catch (const ExitRequest&) {
  }
  try {
    s.send(Event::quit());
    ADD_FAILURE() << "closing the window did not exit";
  } catch (const QuitWithoutSaving&) {
    ADD_FAILURE() << "closing the window must leave through the saving exit";
  } catch (const ExitRequest&) {
  }
}

// Compares the two results of a move. A refused step keeps the very same screen object and gives
// the enemies no turn, while a step that succeeds ends with a new main screen after the enemies
// have moved.
TEST(MainGameScreen, ATurnMovesToAFreshMainScreenAndARefusalStays) {
  Scenario s{{
      "#######",
      "#@...k#",
      "#######",
  }};
  // Holding this copy keeps the old screen alive, so a new one cannot be given the same address
  // and be mistaken for it in the comparisons below.
  const HandlerPtr before = s.handler;

  s.press(Key::left);  // into the wall
  EXPECT_EQ(s.handler, before);
  EXPECT_EQ(s.last_message(), "That way is blocked.");
  EXPECT_TRUE(same_rgb(s.last_message_color(), color::impossible));
  // actor_at throws when no actor stands on the tile, so not throwing is the check that the kobold
  // is still at x 5.
  EXPECT_NO_THROW(s.actor_at(5, 1));  // no enemy turn

  s.press(Key::right);
  EXPECT_TRUE(s.is<MainGameEventHandler>());
  EXPECT_NE(s.handler, before);
  EXPECT_EQ(s.player().x, 2);
  EXPECT_NO_THROW(s.actor_at(4, 1));  // the kobold came closer in its turn
}

// The player starts at x 1, nine tiles from x 10, and one step right leaves eight. The tile can
// come into view only if sight is worked out again after the move.
TEST(MainGameScreen, TheViewFollowsThePlayerAfterATurn) {
  Scenario s{{"#@..........#"}};
  const int beyond_sight = 10;  // nine tiles away: one past the sight radius
  ASSERT_FALSE(s.map().visible(beyond_sight, 0));

  s.press(Key::right);

  EXPECT_TRUE(s.map().visible(beyond_sight, 0));
  EXPECT_TRUE(s.map().explored(beyond_sight, 0));
}

// The floor is 5 × 3, so (5, 1) is one column past the right edge and (-1, 0) one before the left.
// Such motion is ignored, not clamped: the cursor keeps its last place, (3, 1).
TEST(MainGameScreen, MouseMotionMovesTheLookCursorOnlyWithinTheFloor) {
  Scenario s{{
      "#####",
      "#@..#",
      "#####",
  }};
  s.send(Event::mouse_motion(3, 1));
  EXPECT_EQ(s.engine->mouse_location, std::pair(3, 1));
  s.send(Event::mouse_motion(5, 1));
  s.send(Event::mouse_motion(-1, 0));
  EXPECT_EQ(s.engine->mouse_location, std::pair(3, 1));
}

// ---------------------------------------------------------------------------------------------
// What follows a turn: game over, level-up, or the map.

TEST(TurnOutcome, LevelUpIsOfferedOnlyAfterATurn) {
  Scenario s{{
      "#####",
      "#@..#",
      "#####",
  }};
  s.player().level.current_xp = 351;  // the next level needs more than 350
  ASSERT_TRUE(s.player().level.requires_level_up());

  s.press(Key::v);
  EXPECT_TRUE(s.is<HistoryViewer>());
  s.press(Key::escape);
  EXPECT_TRUE(s.is<MainGameEventHandler>());
  s.press(Key::up);  // refused: no turn
  EXPECT_TRUE(s.is<MainGameEventHandler>());

  s.press(Key::period);
  EXPECT_TRUE(s.is<LevelUpEventHandler>());
}

// The kobold next to the player acts during the wait and takes the last hit point. With 400 points
// a level-up is due as well, so the order in which the two outcomes are checked decides the
// screen.
TEST(TurnOutcome, DeathOutranksALevelUp) {
  Scenario s{{"#@k#"}};
  s.player().level.current_xp = 400;
  s.player().fighter.set_hp(1);

  s.press(Key::period);

  EXPECT_FALSE(s.player().is_alive());
  EXPECT_TRUE(s.is<GameOverEventHandler>());
}

TEST(TurnOutcome, AKillThatCrossesTheThresholdOpensTheLevelUp) {
  Scenario s{{"#@k#"}};
  s.player().level.current_xp = 340;
  // One hit point makes the blow certain to kill, so the experience is gained within this turn:
  // 340 + 35 = 375, over the 350 needed.
  s.actor_at(2, 0).fighter.set_hp(1);

  s.press(Key::right);

  EXPECT_EQ(s.player().level.current_xp, 375);
  EXPECT_EQ(s.last_message(), "You advance to level 2!");
  EXPECT_TRUE(s.is<LevelUpEventHandler>());
}

// ---------------------------------------------------------------------------------------------
// The level-up screen.

TEST(LevelUpScreen, EachLetterRaisesItsAttributeWithoutATurn) {
  struct Case {
    Key sym;
    int max_hp, power, defense;
    std::string message;
  };
  const std::vector<Case> cases{
      {Key::a, 50, 3, 1, "Your health improves!"},
      {Key::b, 30, 4, 1, "You feel stronger!"},
      {Key::c, 30, 3, 2, "Your movements are getting swifter!"},
  };
  for (const auto& [sym, max_hp, power, defense, message] : cases) {
    SCOPED_TRACE(message);
    // A new scenario is built for each letter, since a choice changes the player for good and
    // spends the points.
    Scenario s{{
        "########",
        "#@...k.#",
        "########",
    }};
    s.player().level.current_xp = 360;
    // Below the maximum on purpose, so that a raised maximum can be told from raised current hit
    // points.
    s.player().fighter.set_hp(10);
    s.open<LevelUpEventHandler>();

    s.press(sym);

    EXPECT_TRUE(s.is<MainGameEventHandler>());
    EXPECT_EQ(s.player().fighter.max_hp, max_hp);
    // The first choice adds its 20 to the current hit points as well as to the maximum: 10 + 20 =
    // 30, not a full 50. The other two leave 10.
    EXPECT_EQ(s.player().fighter.hp(), max_hp == 50 ? 30 : 10);
    EXPECT_EQ(s.player().fighter.power(), power);
    EXPECT_EQ(s.player().fighter.defense(), defense);
    EXPECT_EQ(s.player().level.current_level, 2);
    // The cost of the level is subtracted and the rest is kept: 360 - 350 = 10.
    EXPECT_EQ(s.player().level.current_xp, 10);
    EXPECT_EQ(s.last_message(), message);
    EXPECT_NO_THROW(s.actor_at(5, 1));  // the kobold did not move: no turn
  }
}

// A choice has to be made. Escape and even a lone modifier, which the inventory menus ignore in
// silence, are answered here as wrong entries.
TEST(LevelUpScreen, CannotBeSkipped) {
  Scenario s{{"#@#"}};
  s.player().level.current_xp = 360;
  s.open<LevelUpEventHandler>();
  const HandlerPtr screen = s.handler;

  // Counts the refused keys alongside the log. After the fifth key there is still one entry, and
  // its count is 5.
  int presses = 0;
  for (Key sym : {Key::d, Key::escape, Key::left_shift, Key::return_key, Key::z}) {
    SCOPED_TRACE(key_name(sym));
    s.press(sym);
    EXPECT_EQ(s.handler, screen);
    // The same message again stacks onto the last one.
    ASSERT_EQ(s.log_size(), 1u);
    EXPECT_EQ(s.engine->message_log.back().plain_text, "Invalid entry.");
    EXPECT_EQ(s.engine->message_log.back().count, ++presses);
    EXPECT_TRUE(same_rgb(s.last_message_color(), color::invalid));
  }
  // A click is handled differently from a key: it leaves the screen open and adds nothing to the
  // log.
  const std::size_t mark = s.log_size();
  s.click(1, 0);
  EXPECT_EQ(s.handler, screen);
  EXPECT_EQ(s.log_size(), mark);
  EXPECT_EQ(s.player().level.current_level, 1);
}

TEST(LevelUpScreen, ShowsTheChoicesWithTheCurrentValues) {
  Scenario s{{"#@#"}};
  // Differs from the usual power of 3, so the 7 in the panel shows that the text is built from the
  // player's present values.
  s.player().fighter.base_power = 7;
  s.open<LevelUpEventHandler>();
  auto console = s.render();

  const int x = 40;
  // The inside is 33 columns wide and the title with its spaces takes 10. That leaves 23 for the
  // line, split 11 and 12 with the odd one on the right.
  EXPECT_EQ(row_text(*console, 0, x, 35), "┌" + repeat("─", 11) + " Level Up " + repeat("─", 12) + "┐");
  const Lines rows{
      "│Congratulations! You level up!   │", "│Select an attribute to increase. │",
      "│                                 │", "│a) Constitution (+20 HP, from 30)│",
      "│b) Strength (+1 attack, from 7)  │", "│c) Agility (+1 defense, from 1)  │",
      "└─────────────────────────────────┘",
  };
  for (int y = 1; y <= 7; ++y) EXPECT_EQ(row_text(*console, y, x, 35), rows[y - 1]) << "row " << y;
  // The frame ends in row 7, so the row under it must still be blank across the panel's whole
  // width.
  EXPECT_EQ(row_text(*console, 8, x, 35), std::string(35, ' '));
}

// ---------------------------------------------------------------------------------------------
// Panels: where they go and what they show.

TEST(Panels, GoOnTheSideAwayFromThePlayer) {
  struct Case {
    int player_x;
    int panel_x;
  };
  for (const auto& [player_x, panel_x] : {Case{30, 40}, Case{31, 0}, Case{0, 40}, Case{79, 0}}) {
    SCOPED_TRACE("player x " + std::to_string(player_x));
    Scenario s{open_floor(80, 3, player_x, 1)};
    s.open<CharacterScreenEventHandler>();
    auto console = s.render();
    EXPECT_EQ(cell(console, panel_x, 0).ch, 0x250C);
    // The sheet is 25 columns by 7 rows, so its lower right corner lies 24 columns and 6 rows from
    // its upper left one, on either side of the screen.
    EXPECT_EQ(cell(console, panel_x + 24, 6).ch, 0x2518);
    EXPECT_EQ(row_text(*console, 1, panel_x + 1, 8), "Level: 1");
  }
}

TEST(Panels, CharacterSheetFramesFiveLinesOverTheGameScreen) {
  Scenario s{{
      "#########",
      "#.@.....#",
      "#########",
  }};
  s.player().level.current_xp = 95;
  s.give(proto::dagger());
  // The dagger is worn so that the sheet has to show the total with equipment: attack 5, where a
  // player without it has 3.
  s.player().equipment.toggle_equip(*s.player().inventory.items[0], false);
  s.open<CharacterScreenEventHandler>();
  auto console = s.render();

  const Lines rows{
      "┌ Character Information ┐", "│Level: 1               │", "│XP: 95                 │",
      "│XP for next Level: 350 │", "│Attack: 5              │", "│Defense: 1             │",
      "└───────────────────────┘",
  };
  // Reading 25 columns from column 40 takes in both borders, so a frame that is too narrow or too
  // wide fails as well as a wrong text.
  for (int y = 0; y < 7; ++y) EXPECT_EQ(row_text(*console, y, 40, 25), rows[y]) << "row " << y;
  // The title is drawn inverted, the lines in the frame's white on black.
  EXPECT_TRUE(same_rgb(cell(console, 42, 0).fg, color::black));
  EXPECT_TRUE(same_rgb(cell(console, 42, 0).bg, color::white));
  EXPECT_TRUE(same_rgb(cell(console, 41, 1).fg, color::white));
  EXPECT_TRUE(same_rgb(cell(console, 41, 1).bg, color::black));
  // The game screen is under it: the player, and the status bar.
  EXPECT_EQ(cell(console, 2, 1).ch, '@');
  EXPECT_EQ(row_text(*console, 45, 1, 9), "HP: 30/30");

  // Any key but a lone modifier closes it, and so does a click.
  s.press(Key::left_ctrl);
  EXPECT_TRUE(s.is<CharacterScreenEventHandler>());
  s.press(Key::c);
  EXPECT_TRUE(s.is<MainGameEventHandler>());
  // The key press above closed the sheet, so it has to be opened again before the click is tried.
  s.open<CharacterScreenEventHandler>();
  // The click is well outside the panel and is not the left button, so closing depends on neither.
  s.click(70, 30, 3);
  EXPECT_TRUE(s.is<MainGameEventHandler>());
}

// ---------------------------------------------------------------------------------------------
// The inventory menus.

TEST(InventoryMenu, ListsItemsWithLettersAndMarksWhatIsWorn) {
  Scenario s{{"#@#"}};
  s.give(proto::health_potion());
  Item& armor = s.give(proto::leather_armor());
  // Put on directly and not through the menu, so no turn passes and the drop menu is the first
  // screen opened.
  s.player().equipment.toggle_equip(armor, false);
  s.open<InventoryDropHandler>();
  auto console = s.render();

  const Lines rows{
      "┌ Select an item to drop ┐",
      "│(a) Health Potion       │",
      "│(b) Leather Armor (E)   │",
      "└────────────────────────┘",
  };
  for (int y = 0; y < 4; ++y) EXPECT_EQ(row_text(*console, y, 40, 26), rows[y]) << "row " << y;
}

// With no items the panel still keeps one inner row, for the "(Empty)" text. The letter a then has
// no item behind it and is refused, with the menu left open.
TEST(InventoryMenu, AnEmptyInventoryShowsAThreeRowPanelAndRefusesLetters) {
  Scenario s{{"#@#"}};
  s.press(Key::i);
  auto console = s.render();

  const Lines rows{
      "┌ Select an item to use ┐",
      "│(Empty)                │",
      "└───────────────────────┘",
  };
  for (int y = 0; y < 3; ++y) EXPECT_EQ(row_text(*console, y, 40, 25), rows[y]) << "row " << y;

  const HandlerPtr menu = s.handler;
  s.press(Key::a);
  EXPECT_EQ(s.handler, menu);
  EXPECT_EQ(s.last_message(), "Invalid entry.");
  EXPECT_TRUE(same_rgb(s.last_message_color(), color::invalid));
}

TEST(InventoryMenu, TwentySixItemsFillLettersAToZ) {
  Scenario s{{"#@#"}};
  // Each potion gets its own number, so a line that is missing, repeated or out of order can be
  // seen by its name.
  for (int i = 0; i < 26; ++i) s.give(proto::health_potion()).name = "Potion " + std::to_string(i);
  s.press(Key::d);
  auto console = s.render();

  // Twenty-six rows and two borders make 28, so the bottom border is row 27. The drop menu is 26
  // wide, which puts the corners at columns 40 and 65.
  EXPECT_EQ(cell(console, 40, 27).ch, 0x2514);  // height 28
  EXPECT_EQ(cell(console, 65, 27).ch, 0x2518);
  for (int i = 0; i < 26; ++i) {
    const std::string line = std::string{"("} + static_cast<char>('a' + i) + ") Potion " + std::to_string(i);
    EXPECT_EQ(row_text(*console, i + 1, 41, static_cast<int>(line.size())), line);
  }

  // '{' comes after 'z': still a menu key, but there is no 27th item.
  const HandlerPtr menu = s.handler;
  // Counting from a as 0, this character is entry 26, one past the last valid entry, 25. It tests
  // the upper limit of the list.
  s.press(static_cast<Key>('{'));
  EXPECT_EQ(s.handler, menu);
  EXPECT_EQ(s.last_message(), "Invalid entry.");

  // The letter z is entry 25, the last potion. Dropping it ends the turn and leaves 25 of the 26
  // items.
  s.press(Key::z);
  EXPECT_TRUE(s.is<MainGameEventHandler>());
  EXPECT_EQ(s.last_message(), "You dropped the Potion 25.");
  EXPECT_EQ(s.player().inventory.items.size(), 25u);
}

// The frame's width comes from the title and not from the items: it spans columns 40 to 64. The 38
// characters of this line run from column 41 to 78, over the right border in that row.
TEST(InventoryMenu, ALongNameRunsOverTheBorder) {
  Scenario s{{"#@#"}};
  s.give(proto::dagger()).name = "Dagger of the Long Forgotten Kings";
  s.open<InventoryActivateHandler>();
  auto console = s.render();

  EXPECT_EQ(row_text(*console, 1, 41, 38), "(a) Dagger of the Long Forgotten Kings");
  EXPECT_EQ(cell(console, 64, 0).ch, 0x2510);  // the frame itself is 25 wide
}

// Four separate games show the four results of choosing an item: refused, used up, put on or taken
// off, and nothing at all. The menu stays open in the first and last of them.
TEST(InventoryMenu, UsingAnItem) {
  // A potion at full health is refused: the menu stays open and says why.
  {
    Scenario s{{"#@#"}};
    Item& potion = s.give(proto::health_potion());
    s.press(Key::i);
    const HandlerPtr menu = s.handler;
    s.press(Key::a);
    EXPECT_EQ(s.handler, menu);
    EXPECT_EQ(s.last_message(), "Your health is already full.");
    EXPECT_TRUE(same_rgb(s.last_message_color(), color::impossible));
    EXPECT_TRUE(s.player().inventory.contains(potion));
  }
  // Hurt, the same potion heals and a turn passes.
  {
    Scenario s{{"#@..k#"}};
    s.player().fighter.set_hp(10);
    s.give(proto::health_potion());
    s.press(Key::i);
    s.press(Key::a);
    EXPECT_TRUE(s.is<MainGameEventHandler>());
    // The potion restores 4: 10 + 4 = 14. The kobold ends its turn two tiles away, so no blow has
    // lowered the number.
    EXPECT_EQ(s.player().fighter.hp(), 14);
    EXPECT_TRUE(s.player().inventory.items.empty());
    EXPECT_NO_THROW(s.actor_at(3, 0));  // the kobold took its turn
  }
  // Armor is put on, and taken off again.
  {
    Scenario s{{"#@#"}};
    Item& armor = s.give(proto::leather_armor());
    s.press(Key::i);
    s.press(Key::a);
    EXPECT_TRUE(s.is<MainGameEventHandler>());
    // The equipment slot points at the item that the inventory still holds. That is why the same
    // letter finds the armor again and takes it off.
    EXPECT_EQ(s.player().equipment.armor, &armor);
    s.press(Key::i);
    s.press(Key::a);
    EXPECT_EQ(s.player().equipment.armor, nullptr);
  }
  // An item that does nothing leaves the menu open, silently.
  {
    Scenario s{{"#@#"}};
    // Built by hand, with neither a use nor a place to be worn. Its parent is set before the
    // inventory takes ownership of it, because the pointer is empty after the move.
    auto rock = std::make_unique<Item>(Item::Args{.char_ = U'*', .name = "Rock"});
    rock->parent = &s.player().inventory;
    s.player().inventory.append(std::move(rock));
    s.press(Key::i);
    const HandlerPtr menu = s.handler;
    s.press(Key::a);
    EXPECT_EQ(s.handler, menu);
    EXPECT_EQ(s.log_size(), 0u);
  }
}

// A scroll that asks for a target opens the cursor for it, on the player: one creature's for the
// confusion scroll, an area of the scroll's radius for the fireball.
TEST(InventoryMenu, AScrollThatAsksForATargetOpensItsCursorOnThePlayer) {
  // Pointers to the prototypes are kept, and one is compared by address further down. This relies
  // on each factory call returning the same object.
  for (const Item* prototype : {&proto::confusion_scroll(), &proto::fireball_scroll()}) {
    SCOPED_TRACE(prototype->name);
    Scenario s{{
        "######",
        "#.@k.#",
        "######",
    }};
    // Starts the cursor away from the player, so finding it on (2, 1) afterwards shows that
    // opening the target screen moved it there.
    s.engine->mouse_location = {4, 1};
    s.give(*prototype);
    s.press(Key::i);
    s.press(Key::a);
    EXPECT_EQ(s.last_message(), "Select a target location.");
    EXPECT_EQ(s.engine->mouse_location, (std::pair{2, 1}));
    if (prototype == &proto::fireball_scroll())
      EXPECT_EQ(s.as<AreaRangedAttackHandler>().radius, 3);
    else
      EXPECT_TRUE(s.is<SingleRangedAttackHandler>());
  }
}

// Played through the screens: the blast goes on after the player's death, and the turn ends on
// the game-over screen.
TEST(InventoryMenu, AFireballThatKillsThePlayerFirstStillHitsTheRestAndTheGameEnds) {
  Scenario s{{
      "######",
      "#@kk.#",
      "######",
  }};
  // Both references are used again after the blast, so the test relies on dead actors staying in
  // memory, where they can still be asked whether they are alive.
  Actor& first = s.actor_at(2, 1);
  Actor& second = s.actor_at(3, 1);
  // Five hit points against 12 damage: the player dies from the blast, and is the first one it
  // reaches.
  s.player().fighter.set_hp(5);
  s.give(proto::fireball_scroll());

  s.press(Key::i);
  s.press(Key::a);
  ASSERT_TRUE(s.is<AreaRangedAttackHandler>());
  // Taken after the scroll's prompt was logged, so the list compared below holds just what the
  // blast wrote, in its order: the player, then the two kobolds.
  const std::size_t mark = s.log_size();
  s.press(Key::return_key);  // the cursor starts on the player

  EXPECT_TRUE(s.is<GameOverEventHandler>());
  EXPECT_EQ(s.messages_since(mark), (Lines{
                                        "The Player is engulfed in a fiery explosion, taking 12 damage!",
                                        "You died!",
                                        "The Kobold is engulfed in a fiery explosion, taking 12 damage!",
                                        "Kobold is dead!",
                                        "You gain 35 experience points.",
                                        "The Kobold is engulfed in a fiery explosion, taking 12 damage!",
                                        "Kobold is dead!",
                                        "You gain 35 experience points.",
                                    }));
  EXPECT_FALSE(first.is_alive());
  EXPECT_FALSE(second.is_alive());
  // The scroll is used up even though its reader died while it was taking effect.
  EXPECT_TRUE(s.player().inventory.items.empty());
}

// Closing the menu this way must not use the item in it. The click lands on the row of the potion,
// yet it closes the menu like the other events and does not choose anything.
TEST(InventoryMenu, ALoneModifierKeepsItOpenAndOtherKeysOrClicksCloseIt) {
  struct Case {
    Event event;
    bool stays;
  };
  const std::vector<Case> cases{
      {Event::key_down(Key::left_shift, mod_shift), true},
      {Event::key_down(Key::right_shift), true},
      {Event::key_down(Key::left_ctrl), true},
      {Event::key_down(Key::right_alt), true},
      {Event::key_down(Key::escape), false},
      {Event::key_down(Key::return_key), false},
      {Event::key_down(Key::digit_1), false},
      {Event::mouse_button_down(41, 1, 1), false},
  };
  for (const auto& [event, stays] : cases) {
    // An event carries either a key or a button, so both are printed to tell the cases apart.
    SCOPED_TRACE(std::string{key_name(event.key)} + " button " + std::to_string(event.button));
    Scenario s{{"#@#"}};
    s.give(proto::health_potion());
    // A wounded player makes the last check meaningful: a potion used by mistake would have raised
    // the 10.
    s.player().fighter.set_hp(10);
    s.press(Key::i);
    const HandlerPtr menu = s.handler;
    s.send(event);
    if (stays) {
      EXPECT_EQ(s.handler, menu);
    } else {
      EXPECT_TRUE(s.is<MainGameEventHandler>());
    }
    EXPECT_EQ(s.player().fighter.hp(), 10);  // nothing was used
  }
}

// ---------------------------------------------------------------------------------------------
// The map cursor.

TEST(MapCursor, ModifiersMultiplyTheStepAndEachAxisStopsAtTheEdge) {
  struct Case {
    std::pair<int, int> from;
    Key sym;
    std::uint16_t mod;
    std::pair<int, int> to;
  };
  const std::vector<Case> cases{
      {{77, 10}, Key::right, mod_shift, {79, 10}},
      {{40, 30}, Key::up, mod_ctrl | mod_alt, {40, 0}},
      {{2, 10}, Key::keypad_7, mod_shift, {0, 5}},
      {{10, 10}, Key::right, mod_none, {11, 10}},
      {{10, 10}, Key::down, mod_ctrl, {10, 20}},
      {{30, 10}, Key::left, mod_alt, {10, 10}},
      {{10, 10}, Key::page_down, mod_shift | mod_ctrl, {60, 42}},
      {{0, 0}, Key::home, mod_none, {0, 0}},
  };
  for (const auto& [from, sym, mod, to] : cases) {
    SCOPED_TRACE(std::string{key_name(sym)} + " mod " + std::to_string(mod));
    // The floor has the full 80 × 43 size, so the edges the cursor stops at are x 79 and y 42.
    Scenario s{open_floor(80, 43, 5, 5)};
    s.open<LookHandler>();
    // Has to come after opening the screen, because opening puts the cursor on the player.
    s.engine->mouse_location = from;
    const HandlerPtr cursor = s.handler;

    s.press(sym, mod);

    EXPECT_EQ(s.handler, cursor);
    EXPECT_EQ(s.engine->mouse_location, to);
  }
}

TEST(MapCursor, StartsOnThePlayerAndIsDrawnInverted) {
  Scenario s{{
      "######",
      "#.@..#",
      "######",
  }};
  s.engine->mouse_location = {4, 1};
  s.open<LookHandler>();
  EXPECT_EQ(s.engine->mouse_location, std::pair(2, 1));

  auto console = s.render();
  EXPECT_EQ(cell(console, 2, 1).ch, '@');
  EXPECT_TRUE(same_rgb(cell(console, 2, 1).fg, color::black));
  EXPECT_TRUE(same_rgb(cell(console, 2, 1).bg, color::white));
  // The neighbouring tile is checked too, so that an inversion spread over more than the cursor's
  // own cell would fail.
  EXPECT_FALSE(same_rgb(cell(console, 3, 1).bg, color::white));
}

TEST(MapCursor, LookingEndsOnConfirmOrAnyOtherKeyButALoneModifier) {
  struct Case {
    Event event;
    bool stays;
  };
  const std::vector<Case> cases{
      {Event::key_down(Key::return_key), false},  {Event::key_down(Key::keypad_enter), false},
      {Event::key_down(Key::escape), false},      {Event::key_down(Key::x), false},
      {Event::key_down(Key::left_shift), true},   {Event::key_down(Key::right_ctrl), true},
      {Event::mouse_button_down(3, 0, 1), false}, {Event::mouse_button_down(3, 0, 3), false},
      {Event::mouse_button_down(9, 0, 1), false},  // outside the floor: cancels
  };
  // Each event runs in its own game with the cursor on the player at (1, 0). Neither the way the
  // screen closes nor a click on another tile may change that position, as the last check of the
  // loop shows.
  for (const auto& [event, stays] : cases) {
    SCOPED_TRACE(std::string{key_name(event.key)} + " button " + std::to_string(event.button));
    Scenario s{{"#@..k#"}};
    s.open<LookHandler>();
    const HandlerPtr cursor = s.handler;
    s.send(event);
    if (stays) {
      EXPECT_EQ(s.handler, cursor);
    } else {
      EXPECT_TRUE(s.is<MainGameEventHandler>());
    }
    EXPECT_NO_THROW(s.actor_at(4, 0));  // looking takes no turn
    EXPECT_EQ(s.engine->mouse_location, std::pair(1, 0));
  }
}

// Plays one scroll through a refused target and then a good one. The refusal must cost nothing:
// the screen, the cursor, the scroll and the kobold's position all stay as they were, so the
// player can choose again.
TEST(MapCursor, ARefusedTargetKeepsTheCursorWhereItWas) {
  Scenario s{{
      "#######",
      "#@..k.#",
      "#######",
  }};
  Item& scroll = s.give(proto::confusion_scroll());
  s.press(Key::i);
  s.press(Key::a);
  ASSERT_TRUE(s.is<SingleRangedAttackHandler>());
  const HandlerPtr cursor = s.handler;

  // Moves the cursor from the player to (2, 1), an empty floor tile, so that confirming finds no
  // enemy there.
  s.press(Key::right);
  s.press(Key::return_key);

  EXPECT_EQ(s.handler, cursor);
  EXPECT_EQ(s.engine->mouse_location, std::pair(2, 1));
  EXPECT_EQ(s.last_message(), "You must select an enemy to target.");
  EXPECT_TRUE(same_rgb(s.last_message_color(), color::impossible));
  EXPECT_TRUE(s.player().inventory.contains(scroll));
  EXPECT_NO_THROW(s.actor_at(4, 1));  // no turn

  // A click on the kobold confuses it, without moving the cursor; the turn passes.
  const std::size_t mark = s.log_size();
  s.click(4, 1);
  EXPECT_TRUE(s.is<MainGameEventHandler>());
  EXPECT_EQ(s.engine->mouse_location, std::pair(2, 1));
  EXPECT_TRUE(s.player().inventory.items.empty());
  // Checks the first message alone, as the turn that follows may log more. `at` throws if nothing
  // was logged, where plain indexing would be undefined.
  EXPECT_EQ(s.messages_since(mark).at(0), "The eyes of the Kobold look vacant, as it starts to stumble around!");
}

TEST(MapCursor, TheFireballAreaIsFramedInRedAroundTheCursor) {
  Scenario s{open_floor(80, 43, 10, 10)};
  s.open<LookHandler>();
  // The picture to compare with is taken on the look screen, not the main one. It already has the
  // inverted cursor, so the frame is the one difference left between the two.
  auto plain = s.render();
  // The callback is required by the screen but is not reached here, as nothing is confirmed.
  // Returning null would mean no action.
  s.open<AreaRangedAttackHandler>(3, [](std::pair<int, int>) { return nullptr; });
  auto framed = s.render();

  // Radius 3: a 9 × 9 frame from (6, 6) to (14, 14); nothing else changes, backgrounds included.
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 80; ++x) {
      // The upper left corner is the radius and one more from the cursor: 10 - 3 - 1 = 6. With a
      // side of 3 × 3 = 9 the last row and column are 6 + 8 = 14.
      const bool on_frame = ((x == 6 || x == 14) && 6 <= y && y <= 14) || ((y == 6 || y == 14) && 6 <= x && x <= 14);
      const TCOD_ConsoleTile& got = framed->at(x, y);
      const TCOD_ConsoleTile& was = plain->at(x, y);
      // Console tiles carry an alpha value and the comparison takes plain RGB, so the three
      // channels are picked out by hand.
      ASSERT_TRUE(same_rgb(got.bg, {was.bg.r, was.bg.g, was.bg.b})) << x << "," << y;
      if (on_frame) {
        ASSERT_TRUE(same_rgb(got.fg, color::red)) << x << "," << y;
      } else {
        ASSERT_EQ(got.ch, was.ch) << x << "," << y;
        ASSERT_TRUE(same_rgb(got.fg, {was.fg.r, was.fg.g, was.fg.b})) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(row_text(*framed, 6, 6, 9), "┌───────┐");
  EXPECT_EQ(row_text(*framed, 10, 6, 9), "│   @   │");
  EXPECT_EQ(row_text(*framed, 14, 6, 9), "└───────┘");

  // The frame's side is the radius squared: 16 at radius 4, from (5, 5) to (20, 20).
  s.open<AreaRangedAttackHandler>(4, [](std::pair<int, int>) { return nullptr; });
  // Radius 4 tells a squared side from a side of twice the radius plus three, since both give 9 at
  // radius 3. The corner is at 10 - 4 - 1 = 5, and 5 + 15 = 20.
  framed = s.render();
  EXPECT_EQ(framed->at(5, 5).ch, 0x250C);
  EXPECT_EQ(framed->at(20, 20).ch, 0x2518);
}

TEST(MapCursor, TheFireballFrameIsClippedAtTheConsoleEdge) {
  Scenario s{open_floor(80, 43, 10, 10)};
  s.open<AreaRangedAttackHandler>(3, [](std::pair<int, int>) { return nullptr; });
  // Set after opening, which would otherwise put the cursor back on the player at (10, 10).
  s.engine->mouse_location = {0, 0};
  auto console = s.render();

  // The frame would span (-4, -4) to (4, 4): only its right and bottom edges are on screen.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(cell(console, 4, i).ch, 0x2502) << i;
    EXPECT_EQ(cell(console, i, 4).ch, 0x2500) << i;
    EXPECT_TRUE(same_rgb(cell(console, 4, i).fg, color::red));
  }
  EXPECT_EQ(cell(console, 4, 4).ch, 0x2518);
  EXPECT_TRUE(same_rgb(cell(console, 4, 4).fg, color::red));
  // These two cells lie just past the corner, so neither edge may run on beyond it.
  EXPECT_NE(cell(console, 5, 4).ch, 0x2500);
  EXPECT_NE(cell(console, 4, 5).ch, 0x2502);
  // The cursor itself is still drawn inverted.
  EXPECT_TRUE(same_rgb(cell(console, 0, 0).bg, color::white));
}

// ---------------------------------------------------------------------------------------------
// The message history.

TEST(HistoryViewer, CursorStepsClampAndWrap) {
  struct Case {
    int messages;
    int from;
    Key sym;
    int to;
  };
  const std::vector<Case> cases{
      // An empty log: the cursor starts at -1.
      {0, -1, Key::up, 0},
      {0, 0, Key::up, -1},
      {0, -1, Key::down, 0},
      {0, -1, Key::home, 0},
      {0, 0, Key::end, -1},
      // One message.
      {1, 0, Key::up, 0},
      {1, 0, Key::down, 0},
      {1, 0, Key::page_up, 0},
      // Five.
      {5, 2, Key::up, 1},
      {5, 2, Key::down, 3},
      {5, 0, Key::up, 4},
      {5, 4, Key::down, 0},
      {5, 3, Key::page_up, 0},
      {5, 0, Key::page_up, 4},
      {5, 1, Key::page_down, 4},
      {5, 4, Key::page_down, 0},
      {5, 2, Key::home, 0},
      {5, 2, Key::end, 4},
  };
  for (const auto& [messages, from, sym, to] : cases) {
    SCOPED_TRACE(std::to_string(messages) + " messages, " + std::to_string(from) + " " + std::string{key_name(sym)});
    Scenario s{{"#@#"}};
    for (int i = 0; i < messages; ++i) s.engine->message_log.add_message("message " + std::to_string(i));
    auto& viewer = s.open<HistoryViewer>();
    EXPECT_EQ(viewer.log_length, messages);
    // The viewer opens on the newest message, or at -1 when there is none.
    EXPECT_EQ(viewer.cursor, messages - 1);
    // The start is set directly, so a case can begin anywhere without other keys being tried
    // first.
    viewer.cursor = from;
    const HandlerPtr screen = s.handler;

    s.press(sym);

    EXPECT_EQ(s.handler, screen);
    EXPECT_EQ(viewer.cursor, to);
  }
}

// A lone modifier closes the history, unlike the inventory menus, the look cursor and the
// character sheet, which it leaves open. A click does the opposite: it closes those but not this.
TEST(HistoryViewer, OtherKeysCloseItAndClicksDoNothing) {
  for (Key sym : {Key::escape, Key::return_key, Key::left_ctrl, Key::v}) {
    SCOPED_TRACE(key_name(sym));
    Scenario s{{"#@#"}};
    s.open<HistoryViewer>();
    s.press(sym);
    EXPECT_TRUE(s.is<MainGameEventHandler>());
  }
  Scenario s{{"#@#"}};
  s.open<HistoryViewer>();
  const HandlerPtr screen = s.handler;
  s.click(10, 10);
  s.click(10, 10, 3);
  EXPECT_EQ(s.handler, screen);
}

TEST(HistoryViewer, DrawsAFramedWindowEndingAtTheCursor) {
  Scenario s{open_floor(80, 43, 1, 10)};
  // The kobold stands on a tile that the window covers, so its letter would be visible if the
  // inside were not cleared.
  s.spawn(proto::kobold(), 10, 10);
  for (const char* text : {"first", "second", "third"}) s.engine->message_log.add_message(text);
  s.open<HistoryViewer>();
  auto console = s.render();

  // A 74 × 44 window at (3, 3), its title centred on the top border.
  EXPECT_EQ(row_text(*console, 3, 3, 74), "┌" + repeat("─", 27) + "┤Message history├" + repeat("─", 28) + "┐");
  EXPECT_EQ(row_text(*console, 4, 3, 74), "│" + std::string(72, ' ') + "│");
  EXPECT_EQ(cell(console, 3, 46).ch, 0x2514);
  EXPECT_EQ(cell(console, 76, 46).ch, 0x2518);
  // The game screen around it: the player, and the dungeon level below.
  EXPECT_EQ(cell(console, 1, 10).ch, '@');
  EXPECT_EQ(row_text(*console, 47, 0, 16), "Dungeon level: 1");
  // Inside, the map is covered: the kobold at (10, 10) does not show through.
  EXPECT_EQ(cell(console, 10, 10).ch, ' ');
  EXPECT_TRUE(same_rgb(cell(console, 10, 10).bg, color::black));

  // The text is laid out from the bottom up: the message at the cursor takes row 45, the last one
  // inside the frame, and older messages stand above it.
  EXPECT_EQ(row_text(*console, 45, 4, 6), "third ");
  EXPECT_EQ(row_text(*console, 44, 4, 6), "second");
  EXPECT_EQ(row_text(*console, 43, 4, 6), "first ");

  // The cursor goes back to the second message. Anything newer is left out, so the older lines
  // move down one row and the top one of the three becomes blank.
  s.press(Key::up);
  console = s.render();
  EXPECT_EQ(row_text(*console, 45, 4, 6), "second");
  EXPECT_EQ(row_text(*console, 44, 4, 6), "first ");
  EXPECT_EQ(row_text(*console, 43, 4, 6), "      ");
}

// ---------------------------------------------------------------------------------------------
// The game-over screen, run in a directory of its own so that its save file is the test's.

class GameOverScreen : public ::testing::Test {
 protected:
  // The content is no real save. These tests ask whether the file exists and never load it.
  static void write_save() { std::ofstream{"savegame.sav"} << "old save"; }

  // As a fixture member it is made before each test body and destroyed after it, so no test sees a
  // file left by another.
  ScratchDirectory scratch_;
};

TEST_F(GameOverScreen, EscapeDeletesTheSaveAndQuitsWithoutSaving) {
  Scenario s{{"#@#"}};
  s.open<GameOverEventHandler>();
  write_save();
  EXPECT_THROW(s.press(Key::escape), QuitWithoutSaving);
  EXPECT_FALSE(std::filesystem::exists("savegame.sav"));
  // With nothing to delete it quits all the same; so does closing the window.
  EXPECT_THROW(s.press(Key::escape), QuitWithoutSaving);
  write_save();
  EXPECT_THROW(s.send(Event::quit()), QuitWithoutSaving);
  EXPECT_FALSE(std::filesystem::exists("savegame.sav"));
}

// During play q quits, the period waits, and i and v open screens; here they must have no effect.
// The same screen, the kobold still at x 2, the empty log and the kept save file rule out each of
// these.
TEST_F(GameOverScreen, OtherKeysAndClicksDoNothing) {
  Scenario s{{"#@k#"}};
  s.open<GameOverEventHandler>();
  write_save();
  const HandlerPtr screen = s.handler;
  for (Key sym : {Key::q, Key::return_key, Key::period, Key::i, Key::v, Key::left_shift}) {
    SCOPED_TRACE(key_name(sym));
    EXPECT_EQ(s.press(sym), screen);
  }
  EXPECT_EQ(s.click(1, 0), screen);
  EXPECT_TRUE(std::filesystem::exists("savegame.sav"));
  EXPECT_NO_THROW(s.actor_at(2, 0));
  EXPECT_EQ(s.log_size(), 0u);
}

TEST_F(GameOverScreen, LeavesOnTheKeyOfItsCommand) {
  Scenario s{{"#@#"}};
  s.open<GameOverEventHandler>();
  write_save();
  // The new table replaces the one in use for the whole program, not just for this scenario, so it
  // must be set back before the test ends.
  use_key_bindings(parse_keys("game_over_quit = q\n"));
  const HandlerPtr screen = s.handler;
  EXPECT_EQ(s.press(Key::escape), screen);
  EXPECT_TRUE(std::filesystem::exists("savegame.sav"));
  EXPECT_THROW(s.press(Key::q), QuitWithoutSaving);
  use_key_bindings(KeyBindings::defaults());
  EXPECT_FALSE(std::filesystem::exists("savegame.sav"));
}

TEST_F(GameOverScreen, ASaveThatCannotBeDeletedIsAFailureNotAQuit) {
  Scenario s{{"#@#"}};
  s.open<GameOverEventHandler>();
  // Puts a directory that is not empty under the save's name. It cannot be deleted like a file,
  // which forces the failure on any platform.
  std::filesystem::create_directories("savegame.sav/inside");
  const HandlerPtr screen = s.handler;

  // Stays empty if nothing is thrown, so the search for the file name below fails in that case
  // too.
  std::string failure;
  try {
    s.press(Key::escape);
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (const ExitRequest&) {
    failure = "<exit request>";
  }

  EXPECT_NE(failure.find("savegame.sav"), std::string::npos) << failure;
  // The error must leave the game-over screen in place, so that the player can try again.
  EXPECT_EQ(s.handler, screen);
  EXPECT_TRUE(std::filesystem::exists("savegame.sav/inside"));
}

using XY = std::pair<int, int>;

// A kobold three tiles from the player, in sight: it steps closer on every turn that passes.
const std::vector<std::string> kCorridor{"#@...k#"};

// ---------------------------------------------------------------------------------------------
// Keys.

TEST(Keys, EveryWaitKeyPassesATurn) {
  for (Key sym : {Key::period, Key::keypad_5, Key::clear}) {
    SCOPED_TRACE(key_name(sym));
    Scenario s{kCorridor};
    s.press(sym);
    EXPECT_EQ(s.player().x, 1);
    EXPECT_NO_THROW(s.actor_at(4, 0));  // the kobold took its turn
  }
}

TEST(Keys, KeypadEnterConfirmsATarget) {
  // The two screens are opened through functions because they take different arguments: the area
  // one needs a radius before the callback.
  const std::vector<std::function<void(Scenario&, TargetCallback)>> screens{
      [](Scenario& s, TargetCallback pick) { s.open<SingleRangedAttackHandler>(std::move(pick)); },
      [](Scenario& s, TargetCallback pick) { s.open<AreaRangedAttackHandler>(3, std::move(pick)); },
  };
  for (const auto& open : screens) {
    Scenario s{kCorridor};
    std::vector<XY> picked;
    // Records the tile it was given and returns no action, so the test sees both what was picked
    // and what the screen does when nothing follows.
    open(s, [&](XY xy) {
      picked.push_back(xy);
      return nullptr;
    });
    s.press(Key::right);
    s.press(Key::keypad_enter);
    // One entry, the tile right of the player at (1, 0): the callback ran once, with the cursor's
    // new position.
    EXPECT_EQ(picked, (std::vector<XY>{{2, 0}}));
    EXPECT_TRUE(s.is<SelectIndexHandler>());  // no action came back, so the cursor stays
  }
}

// ---------------------------------------------------------------------------------------------
// The message history.

TEST(History, KeypadKeysCloseIt) {
  // The keypad's arrows are not scrolling keys here, unlike on the map.
  for (Key sym : {Key::keypad_8, Key::keypad_2, Key::keypad_9, Key::keypad_3, Key::keypad_7, Key::keypad_1}) {
    SCOPED_TRACE(key_name(sym));
    Scenario s{{"#@#"}};
    for (const char* text : {"one", "two", "three"}) s.engine->message_log.add_message(text);
    s.press(Key::v);
    ASSERT_TRUE(s.is<HistoryViewer>());
    s.press(sym);
    EXPECT_TRUE(s.is<MainGameEventHandler>());
  }
}

// The 73-character message breaks at its space, so "bc" moves to a line of its own. Together the
// two messages fill rows 43 to 45, the last three rows of the window.
TEST(History, WrapsAtSeventyTwoColumns) {
  Scenario s{{"#@#"}};
  const std::string a70(70, 'a');
  // 72 characters fit one line of the window, 73 do not.
  s.engine->message_log.add_message(a70 + " b");
  s.engine->message_log.add_message(a70 + " bc");
  s.press(Key::v);
  const tcod::ConsolePtr console = s.render();
  const auto inside = [&](int row) { return row_text(*console, row, 4, 72); };
  EXPECT_EQ(inside(43), a70 + " b");
  EXPECT_EQ(inside(44), a70 + "  ");
  EXPECT_EQ(inside(45), "bc" + std::string(70, ' '));
}

// The viewer works with the number of messages there were when it opened. The fourth message would
// be at index 3, but End and the wrap from the top both go to index 2 until the history is opened
// anew.
TEST(History, AMessageAddedWhileOpenWaitsForTheNextOpening) {
  Scenario s{{"#@#"}};
  for (const char* text : {"one", "two", "three"}) s.engine->message_log.add_message(text);
  s.press(Key::v);
  // This reference is good while the viewer is the current screen, so its last use comes before
  // Escape closes it.
  auto& viewer = s.as<HistoryViewer>();
  s.engine->message_log.add_message("late");  // as a failure report of the main loop would be
  // Draws the screen again at each call, so it shows the effect of the keys pressed since the last
  // one.
  const auto bottom_row = [&] { return row_text(*s.render(), 45, 4, 5); };

  EXPECT_EQ(bottom_row(), "three");
  s.press(Key::home);
  s.press(Key::end);
  EXPECT_EQ(viewer.cursor, 2);
  EXPECT_EQ(bottom_row(), "three");
  s.press(Key::home);
  s.press(Key::up);  // wraps to the newest of the opening
  EXPECT_EQ(viewer.cursor, 2);

  s.press(Key::escape);
  s.press(Key::v);
  EXPECT_EQ(bottom_row(), "late ");
}

TEST(TurnOutcome, ASavedGameWithALevelUpDueContinuesOnTheMainScreenUntilItsFirstTurn) {
  // Comes first, so that the save below goes to the scratch directory, which is still there when
  // the game is loaded.
  ScratchDirectory scratch;
  // A fixed seed gives the same new game on every run.
  Random rng{7};
  auto menu = main_menu(rng);
  const HandlerPtr started = menu->handle_events(as_read(*menu, Event::key_down(Key::n)));
  const auto& engine = dynamic_cast<EventHandler&>(*started).engine;
  // Enough points for a level, set without ending a turn, so the game is saved with the level-up
  // still owed.
  engine->player->level.current_xp = 400;
  engine->save_as(save_filename);

  // The same menu object takes a second key and continues from the save. `started` is still alive,
  // but from here on the loaded game is the one being played.
  HandlerPtr current = menu->handle_events(as_read(*menu, Event::key_down(Key::c)));
  ASSERT_NE(dynamic_cast<MainGameEventHandler*>(current.get()), nullptr) << current->description();
  // Draws the screen that `current` holds at the time of the call, so it can be used both before
  // and after the turn. The panel's title is in the top row, so one row is enough to look at.
  const auto panel_on_top_row = [&] {
    const tcod::ConsolePtr console = tcod::new_console(80, 50);
    current->on_render(*console);
    return row_text(*console, 0).find("Level Up") != std::string::npos;
  };
  EXPECT_FALSE(panel_on_top_row());

  current = current->handle_events(as_read(*current, Event::key_down(Key::period)));
  EXPECT_NE(dynamic_cast<LevelUpEventHandler*>(current.get()), nullptr) << current->description();
  EXPECT_TRUE(panel_on_top_row());
}

TEST(LevelUpScreen, AThreeDigitMaximumRunsOntoThePanelsRightBorder) {
  Scenario s{{"#@#"}};
  // With a two-digit maximum the line fills the 33 inner columns exactly, so a third digit is the
  // first that no longer fits.
  s.player().fighter.max_hp = 100;
  s.open<LevelUpEventHandler>();
  const tcod::ConsolePtr console = s.render();
  // 34 characters from column 41: the last one takes the place of the border at column 74.
  EXPECT_EQ(row_text(*console, 4, 40, 35), "│a) Constitution (+20 HP, from 100)");
  // The neighbouring row still has its border: the overflow affects its own line and nothing else.
  EXPECT_EQ(row_text(*console, 5, 40, 35), "│b) Strength (+1 attack, from 3)  │");
}

// ---------------------------------------------------------------------------------------------
// Panels are cleared inside, whatever was drawn under them.

TEST(Panels, ClearTheirInsideOverAnythingDrawnBefore) {
  struct Case {
    const char* name;
    std::function<void(Scenario&)> open;
    // The panel's width without its two borders, for example 25 - 2 = 23 for the character sheet.
    int inner_width;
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
         // The item is given here, before the menu opens, so that this case lists a real entry and
         // not the "(Empty)" text.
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
    // Fills the whole console with a character and colors that no panel uses. Any cell a panel
    // fails to clear then shows up in the text or in the color checks.
    for (TCOD_ConsoleTile& tile : *console) tile = {'#', {9, 9, 9, 255}, {200, 10, 10, 255}};
    // Draws straight onto the prepared console; the scenario's own render would return another one
    // without the filling.
    s.handler->on_render(*console);

    for (std::size_t row = 0; row < c.inside.size(); ++row) {
      const int y = static_cast<int>(row) + 1;
      // Pads the text to the full inner width, so the cells after it must be blank as well. The
      // subtraction is unsigned, so no text in the table may be longer than its panel; the longest
      // one here fits exactly, 33 in 33.
      const std::string line = c.inside[row] + std::string(c.inner_width - c.inside[row].size(), ' ');
      EXPECT_EQ(row_text(*console, y, 41, c.inner_width), line) << "row " << y;
      // The panel starts at column 40, as the player is on the left, so its inside begins at 41.
      // Blank cells are checked for color too.
      for (int x = 41; x < 41 + c.inner_width; ++x) {
        ASSERT_TRUE(same_rgb(console->at(x, y).fg, color::white)) << x << "," << y;
        ASSERT_TRUE(same_rgb(console->at(x, y).bg, color::black)) << x << "," << y;
      }
    }
  }
}

}  // namespace
