// The inventory's menus: their lists, the letters that pick an item, what using one does, and
// what closes them.
#include "inventory_screens.hpp"

#include <gtest/gtest.h>
#include <libtcod/console.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "color.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "event.hpp"
#include "game_over_screen.hpp"
#include "key_names.hpp"
#include "main_game_screen.hpp"
#include "scenario.hpp"
#include "screen_fixture.hpp"
#include "targeting_screens.hpp"

namespace {

using scenario::cell;
using scenario::row_text;
using scenario::same_rgb;
using scenario::Scenario;
using Lines = std::vector<std::string>;
namespace proto = entity_factories;

// Letters follow the order in which the items were given, and wearing the armor adds its "(E)"
// mark without moving it. The items are set up directly on the player, so only the drawing is
// under test.
TEST(InventoryMenu, ListsItemsWithLettersAndMarksWhatIsWorn) {
  Scenario s{{"#@#"}};
  s.give(proto::health_potion());
  Item& armor = s.give(proto::leather_armor());
  s.player().equipment.toggle_equip(armor, false);
  s.open<InventoryDropHandler>();
  auto console = s.render();

  // The panel starts at column 40. Its width comes from the title: 22 characters, a space on each
  // side and two borders make 26. Two items and two borders make the four rows.
  const Lines rows{
      "┌ Select an item to drop ┐",
      "│(a) Health Potion       │",
      "│(b) Leather Armor (E)   │",
      "└────────────────────────┘",
  };
  for (int y = 0; y < 4; ++y) EXPECT_EQ(row_text(*console, y, 40, 26), rows[y]) << "row " << y;
}

// The "(Empty)" line takes the place of an item row, so the height is 1 + 2 borders = 3. With no
// items even the letter a is out of range.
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

  // Comparing handler pointers shows that the very same menu is still open, not a new one of the
  // same type.
  const HandlerPtr menu = s.handler;
  s.press(Key::a);
  EXPECT_EQ(s.handler, menu);
  EXPECT_EQ(s.last_message(), "Invalid entry.");
  EXPECT_TRUE(same_rgb(s.last_message_color(), color::invalid));
}

TEST(InventoryMenu, TwentySixItemsFillLettersAToZ) {
  Scenario s{{"#@#"}};
  // Each potion gets its own number, so a letter that picked the wrong index would show in the
  // text.
  for (int i = 0; i < 26; ++i) s.give(proto::health_potion()).name = "Potion " + std::to_string(i);
  s.press(Key::d);
  auto console = s.render();

  // Rows 0 to 27 hold 26 items and two borders. The right corner is at column 40 + 26 - 1 = 65.
  EXPECT_EQ(cell(console, 40, 27).ch, 0x2514);  // height 28
  EXPECT_EQ(cell(console, 65, 27).ch, 0x2518);
  for (int i = 0; i < 26; ++i) {
    // Item i is on row i + 1, below the top border: i = 25 gives "(z) Potion 25" on row 26.
    const std::string line = std::string{"("} + static_cast<char>('a' + i) + ") Potion " + std::to_string(i);
    EXPECT_EQ(row_text(*console, i + 1, 41, static_cast<int>(line.size())), line);
  }

  // '{' comes after 'z': still a menu key, but there is no 27th item.
  const HandlerPtr menu = s.handler;
  s.press(static_cast<Key>('{'));
  EXPECT_EQ(s.handler, menu);
  EXPECT_EQ(s.last_message(), "Invalid entry.");

  // The refused key left the menu usable, and z, index 25, still reaches the last item.
  s.press(Key::z);
  EXPECT_TRUE(s.is<MainGameEventHandler>());
  EXPECT_EQ(s.last_message(), "You dropped the Potion 25.");
  EXPECT_EQ(s.player().inventory.items.size(), 25u);
}

// The frame is sized by the title and not by the items. The 38 characters from column 41 run to
// column 78, over the right border at column 64, and must not be cut off.
TEST(InventoryMenu, ALongNameRunsOverTheBorder) {
  Scenario s{{"#@#"}};
  s.give(proto::dagger()).name = "Dagger of the Long Forgotten Kings";
  s.open<InventoryActivateHandler>();
  auto console = s.render();

  EXPECT_EQ(row_text(*console, 1, 41, 38), "(a) Dagger of the Long Forgotten Kings");
  EXPECT_EQ(cell(console, 64, 0).ch, 0x2510);  // the frame itself is 25 wide
}

// Each block builds its own scenario, so health, log and inventory do not carry over from one case
// to the next.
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
    // The kobold starts at x = 4, three cells from the player. One step brings it to x = 3, still
    // not adjacent, so the health of 10 + 4 = 14 shows the healing alone.
    Scenario s{{"#@..k#"}};
    s.player().fighter.set_hp(10);
    s.give(proto::health_potion());
    s.press(Key::i);
    s.press(Key::a);
    EXPECT_TRUE(s.is<MainGameEventHandler>());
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
    EXPECT_EQ(s.player().equipment.armor, &armor);
    // Putting the armor on closed the menu, so it has to be opened again. Worn armor stays in the
    // inventory and keeps its letter.
    s.press(Key::i);
    s.press(Key::a);
    EXPECT_EQ(s.player().equipment.armor, nullptr);
  }
  // An item that does nothing leaves the menu open, silently.
  {
    Scenario s{{"#@#"}};
    // Built by hand with only a character and a name, so there is nothing for the menu to use or
    // equip. The parent has to be set before the move, which leaves the pointer null.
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
  for (const Item* prototype : {&proto::confusion_scroll(), &proto::fireball_scroll()}) {
    SCOPED_TRACE(prototype->name);
    Scenario s{{
        "######",
        "#.@k.#",
        "######",
    }};
    // The mouse starts on the empty floor at (4, 1), away from the player at (2, 1), so the later
    // check proves that the cursor was moved.
    s.engine->mouse_location = {4, 1};
    s.give(*prototype);
    s.press(Key::i);
    s.press(Key::a);
    EXPECT_EQ(s.last_message(), "Select a target location.");
    EXPECT_EQ(s.engine->mouse_location, (std::pair{2, 1}));
    // Comparing addresses works only as long as the factory returns the same prototype object on
    // each call.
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
  // Both references are taken while the kobolds stand on the map, and are read again after their
  // deaths.
  Actor& first = s.actor_at(2, 1);
  Actor& second = s.actor_at(3, 1);
  // 5 health is less than the 12 damage of the blast, so the player is sure to die.
  s.player().fighter.set_hp(5);
  s.give(proto::fireball_scroll());

  s.press(Key::i);
  s.press(Key::a);
  ASSERT_TRUE(s.is<AreaRangedAttackHandler>());
  // Marked after the menu has closed, so the prompt for a target is not among the messages
  // compared below.
  const std::size_t mark = s.log_size();
  s.press(Key::return_key);  // the cursor starts on the player

  EXPECT_TRUE(s.is<GameOverEventHandler>());
  // The whole list is compared in order: the player is hit first, yet both kobolds still take
  // damage and still give experience.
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
  // The scroll is used up even though its reader died.
  EXPECT_TRUE(s.player().inventory.items.empty());
}

TEST(InventoryMenu, ALoneModifierKeepsItOpenAndOtherKeysOrClicksCloseIt) {
  struct Case {
    Event event;
    bool stays;
  };
  // The click lands on (41, 1), the first character of the potion's row, and still closes the menu
  // instead of picking the item.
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
    // The button number tells the mouse case apart, as its event was made without a key.
    SCOPED_TRACE(std::string{key_name(event.key)} + " button " + std::to_string(event.button));
    Scenario s{{"#@#"}};
    s.give(proto::health_potion());
    // At 10 health the potion would work if it were picked. At full health it would be refused,
    // and the unchanged health checked at the end would prove nothing.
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

}  // namespace
