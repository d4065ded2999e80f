// Input no player means to send, on every screen: pointer positions far off the window, every
// modifier held at once, key symbols SDL never produces, events no screen listens to, and
// thousands of events queued at once. None of it may crash, and none of it may do more than
// the rules say.
#include <gtest/gtest.h>
#include <libtcod/console.h>

#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "event.hpp"
#include "game_over_screen.hpp"
#include "history_viewer.hpp"
#include "invariants.hpp"
#include "key_tables.hpp"
#include "level_up_screen.hpp"
#include "look_screen.hpp"
#include "main_game_screen.hpp"
#include "main_loop.hpp"
#include "random.hpp"
#include "save_codec.hpp"
#include "scenario.hpp"
#include "screen.hpp"
#include "setup_game.hpp"

namespace {

using scenario::Scenario;
using XY = std::pair<int, int>;
namespace proto = entity_factories;

// 10 x 6: the player in the top-left corner, a kobold in sight (it steps closer on every turn),
// the stairs in the bottom-right corner.
const std::vector<std::string> kRoom{
    "##########", "#@.......#", "#........#", "#.....k..#", "#.......>#", "##########",
};
constexpr int kWidth = 10;
constexpr int kHeight = 6;

// How a screen is reached from the main screen, and what it does with a key it has no use for
// and with a click.
struct Screen {
  const char* name;
  std::function<void(Scenario&)> open;
  bool closes_on_other_keys;  // else it stays (the level-up screen also says "Invalid entry.")
  bool closes_on_click;
};

void use_first_item(Scenario& s) {
  s.press(Key::i);
  s.press(Key::a);
}

const std::vector<Screen>& screens() {
  static const std::vector<Screen> all{
      {"main", [](Scenario&) {}, false, false},
      {"character", [](Scenario& s) { s.press(Key::c); }, true, true},
      {"history",
       [](Scenario& s) {
         for (const char* text : {"one", "two", "three"}) s.engine->message_log.add_message(text);
         s.press(Key::v);
       },
       true, false},
      {"inventory", [](Scenario& s) { s.press(Key::i); }, true, true},
      {"drop", [](Scenario& s) { s.press(Key::d); }, true, true},
      {"look", [](Scenario& s) { s.press(Key::slash); }, true, true},
      {"confusion target",
       [](Scenario& s) {
         s.give(proto::confusion_scroll());
         use_first_item(s);
       },
       true, true},
      {"fireball target",
       [](Scenario& s) {
         s.give(proto::fireball_scroll());
         use_first_item(s);
       },
       true, true},
      {"level up",
       [](Scenario& s) {
         s.player().level.current_xp = s.player().level.experience_to_next_level() + 1;
         s.open<LevelUpEventHandler>();
       },
       false, false},
      {"game over",
       [](Scenario& s) {
         s.player().fighter.take_damage(1000);
         s.open<GameOverEventHandler>();
       },
       false, false},
  };
  return all;
}

// What a turn or a choice would change.
struct Snapshot {
  XY player;
  XY kobold;
  std::size_t carried;
  std::size_t messages;
  XY mouse;
  int level;

  explicit Snapshot(const Scenario& s)
      : player{s.player().x, s.player().y},
        carried{s.player().inventory.items.size()},
        messages{s.log_size()},
        mouse{s.engine->mouse_location},
        level{s.player().level.current_level} {
    for (const Actor* actor : s.map().actors())
      if (actor != &s.player()) kobold = {actor->x, actor->y};
  }
};

// Draws the current screen and checks the game is still sound.
void expect_sound(const Scenario& s) {
  EXPECT_NO_THROW(s.render());
  for (const std::string& problem : invariants::violations(*s.engine)) ADD_FAILURE() << problem;
}

// An event of any type with every field given, as no front end would make one.
Event event_of(EventType type, Key key, Mods mods, int x, int y, int button) {
  Event event = Event::mouse_button_down(x, y, button);
  event.type = type;
  event.key = key;
  event.mods = mods;
  return event;
}

std::string mod_text(Mods mod) {
  std::ostringstream out;
  out << "mod 0x" << std::hex << mod;
  return out.str();
}

const std::vector<XY> kFarTiles{
    {-1, -1},           {-1, 2},      {3, -1},         {kWidth, 2},        {3, kHeight},
    {80, 50},           {1 << 20, 3}, {3, -(1 << 20)}, {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX},
    {INT_MIN, INT_MAX},
};

const std::vector<Mods> kModifierSets{
    mod_none, mod_shift, mod_ctrl, mod_alt, mod_shift | mod_ctrl | mod_alt,
    0xf8,  // bits no modifier has
    0xff,
};

TEST(OddInput, PointerFarOffTheWindowOnEveryScreen) {
  for (const Screen& screen : screens()) {
    for (const auto& [x, y] : kFarTiles) {
      SCOPED_TRACE(std::string{screen.name} + " at " + std::to_string(x) + "," + std::to_string(y));
      Scenario s{kRoom};
      screen.open(s);
      const HandlerPtr opened = s.handler;
      const Snapshot before{s};

      // Motion off the map moves neither the pointer nor a map cursor.
      s.send(Event::mouse_motion(x, y));
      EXPECT_EQ(s.handler, opened);
      EXPECT_EQ(s.engine->mouse_location, before.mouse);
      expect_sound(s);

      // A click off the map chooses nothing; the screens that close on a click just close.
      for (int button : {1, 3}) {
        s.handler = opened;
        s.click(x, y, button);
        const Snapshot after{s};
        if (screen.closes_on_click)
          EXPECT_TRUE(s.is<MainGameEventHandler>()) << s.handler->description();
        else
          EXPECT_EQ(s.handler, opened);
        EXPECT_EQ(after.kobold, before.kobold) << "a turn passed";
        EXPECT_EQ(after.carried, before.carried);
        EXPECT_EQ(after.messages, before.messages);
        expect_sound(s);
      }
    }
  }
}

TEST(OddInput, PointerOnTheMapEdgeMovesTheCursorThereAndNoFurther) {
  Scenario s{kRoom};
  s.press(Key::slash);
  s.send(Event::mouse_motion(kWidth - 1, kHeight - 1));
  EXPECT_EQ(s.engine->mouse_location, XY(kWidth - 1, kHeight - 1));
  s.send(Event::mouse_motion(kWidth, kHeight - 1));
  EXPECT_EQ(s.engine->mouse_location, XY(kWidth - 1, kHeight - 1));
  // The cursor keys with every multiplier held stop at the corners.
  s.press(Key::page_down, 0xff);
  EXPECT_EQ(s.engine->mouse_location, XY(kWidth - 1, kHeight - 1));
  s.press(Key::home, 0xff);
  EXPECT_EQ(s.engine->mouse_location, XY(0, 0));
  expect_sound(s);
}

// A loaded save may hold no message at all; wherever the keys put the history's cursor, there
// is nothing to draw.
TEST(OddInput, TheHistoryOfAnEmptyLogDrawsNoMessage) {
  for (Key sym : {Key::up, Key::down, Key::page_up, Key::page_down, Key::home, Key::end}) {
    SCOPED_TRACE(sym);
    Scenario s{kRoom};
    ASSERT_EQ(s.log_size(), 0u);
    s.press(Key::v);
    s.press(sym);
    s.press(sym);
    ASSERT_TRUE(s.is<HistoryViewer>());
    // Messages are drawn from the bottom row of the window up, so a message shown by mistake
    // would land on row 45 first; the whole inside (columns 4-75, rows 4-45) stays blank.
    const tcod::ConsolePtr console = s.render();
    for (int y = 45; y >= 4; --y)
      ASSERT_EQ(scenario::row_text(*console, y, 4, 72), std::string(72, ' ')) << "row " << y;
  }
}

TEST(OddInput, UnknownKeySymbolsOnEveryScreen) {
  // Key::unknown, and values no key has.
  const std::vector<Key> unknown{Key::unknown, static_cast<Key>(0xffff), static_cast<Key>(0x8000),
                                 static_cast<Key>(0x01ff), static_cast<Key>(0x0080)};
  for (const Screen& screen : screens()) {
    for (Key sym : unknown) {
      for (Mods mod : {mod_none, Mods{0xff}}) {
        SCOPED_TRACE(std::string{screen.name} + " key " + std::to_string(static_cast<int>(sym)) + " " + mod_text(mod));
        Scenario s{kRoom};
        screen.open(s);
        const HandlerPtr opened = s.handler;
        const Snapshot before{s};

        ASSERT_NO_THROW(s.press(sym, mod));
        const Snapshot after{s};
        if (screen.closes_on_other_keys)
          EXPECT_TRUE(s.is<MainGameEventHandler>()) << s.handler->description();
        else
          EXPECT_EQ(s.handler, opened);
        EXPECT_EQ(after.kobold, before.kobold) << "a turn passed";
        EXPECT_EQ(after.player, before.player);
        EXPECT_EQ(after.carried, before.carried);
        EXPECT_EQ(after.level, before.level);
        if (s.is<LevelUpEventHandler>()) {
          EXPECT_EQ(s.last_message(), "Invalid entry.");
        } else {
          EXPECT_EQ(after.messages, before.messages);
        }
        expect_sound(s);
      }
    }
  }
}

TEST(OddInput, EventsNoScreenListensToChangeNothing) {
  std::vector<Event> ignored;
  for (EventType type : {EventType::key_up, EventType::text_input, EventType::mouse_wheel, EventType::window,
                         EventType::other, EventType::mouse_button_up}) {
    for (Key sym : {Key::return_key, Key::escape, Key::a, Key::period, Key::q, Key::unknown}) {
      ignored.push_back(event_of(type, sym, mod_shift, 2, 1, 1));  // (2, 1) is on the map, beside the player
      ignored.push_back(event_of(type, sym, 0xff, INT_MIN, INT_MAX, 3));
    }
  }
  for (const Screen& screen : screens()) {
    SCOPED_TRACE(screen.name);
    Scenario s{kRoom};
    screen.open(s);
    const HandlerPtr opened = s.handler;
    const Snapshot before{s};
    for (const Event& event : ignored) {
      ASSERT_NO_THROW(s.send(event));
      EXPECT_EQ(s.handler, opened);
    }
    const Snapshot after{s};
    EXPECT_EQ(after.kobold, before.kobold);
    EXPECT_EQ(after.player, before.player);
    EXPECT_EQ(after.messages, before.messages);
    EXPECT_EQ(after.mouse, before.mouse);
    expect_sound(s);
  }
}

TEST(OddInput, ModifiersChangeOnlyTheStairsKeyOnTheMainScreen) {
  for (Mods mod : kModifierSets) {
    SCOPED_TRACE(mod_text(mod));
    {
      // A move key moves one step, whatever is held.
      Scenario s{kRoom};
      s.press(Key::right, mod);
      EXPECT_EQ(XY(s.player().x, s.player().y), XY(2, 1));
      s.press(Key::n, mod);
      EXPECT_EQ(XY(s.player().x, s.player().y), XY(3, 2));
      expect_sound(s);
    }
    {
      // '.' waits, unless a Shift makes it '>'; off the stairs that is refused without a turn.
      Scenario s{kRoom};
      const Snapshot before{s};
      s.press(Key::period, mod);
      const bool shifted = (mod & mod_shift) != 0;
      EXPECT_EQ(Snapshot{s}.kobold != before.kobold, !shifted) << "whether a turn passed";
      if (shifted) {
        EXPECT_EQ(s.last_message(), "There are no stairs here.");
      }
    }
  }
}

TEST(OddInput, EveryModifierHeldStillTakesTheStairs) {
  // The world needs room for a real floor below.
  Scenario s{{"#####", "#@>.#", "#####"}, {.width = 80, .height = 43}};
  s.press(Key::right, 0xff);
  s.press(Key::period, 0xff);
  EXPECT_EQ(s.engine->game_world->current_floor, 2);
  expect_sound(s);
}

TEST(OddInput, ModifiersOnTheOtherScreens) {
  for (Mods mod : kModifierSets) {
    SCOPED_TRACE(mod_text(mod));
    // The map cursor: Shift, Ctrl and Alt multiply the step (5, 10, 20), the other bits do not.
    {
      Scenario s{kRoom, {.width = 40, .height = 30}};
      s.press(Key::slash);
      int multiplier = 1;
      if (mod & mod_shift) multiplier *= 5;
      if (mod & mod_ctrl) multiplier *= 10;
      if (mod & mod_alt) multiplier *= 20;
      s.press(Key::keypad_3, mod);
      EXPECT_EQ(s.engine->mouse_location, XY(std::min(1 + multiplier, 39), std::min(1 + multiplier, 29)));
      EXPECT_TRUE(s.is<LookHandler>());
      expect_sound(s);
    }
    // A menu letter chooses its item.
    {
      Scenario s{kRoom};
      s.give(proto::dagger());
      s.press(Key::d);
      s.press(Key::a, mod);
      EXPECT_TRUE(s.player().inventory.items.empty());
      EXPECT_TRUE(s.is<MainGameEventHandler>());
    }
    // A level-up letter chooses its attribute.
    {
      Scenario s{kRoom};
      s.player().level.current_xp = s.player().level.experience_to_next_level() + 1;
      s.open<LevelUpEventHandler>();
      const int power = s.player().fighter.base_power;
      s.press(Key::b, mod);
      EXPECT_EQ(s.player().fighter.base_power, power + 1);
      EXPECT_TRUE(s.is<MainGameEventHandler>());
    }
    // The history steps one message per key.
    {
      Scenario s{kRoom};
      for (const char* text : {"one", "two", "three"}) s.engine->message_log.add_message(text);
      s.press(Key::v);
      s.press(Key::up, mod);
      EXPECT_EQ(s.as<HistoryViewer>().cursor, 1);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Thousands of events through the main loop at once.

struct ScriptDone {};  // neither a failure nor an exit request: leaves run_main_loop untouched

class QueueFrontend : public Frontend {
 public:
  explicit QueueFrontend(std::vector<std::deque<Event>> batches) : batches_{std::move(batches)} {}
  void present(const TCOD_Console&) override { ++presents; }
  std::deque<Event> wait_events() override {
    if (next_ == batches_.size()) throw ScriptDone{};
    return batches_[next_++];
  }
  int presents = 0;

 private:
  std::vector<std::deque<Event>> batches_;
  std::size_t next_ = 0;
};

// Random input for a running game, without the three ways out of it ('q' on the main screen,
// Escape on the game-over screen, closing the window), which it cannot tell apart.
std::vector<Event> random_input(std::size_t count, std::uint64_t seed) {
  std::mt19937_64 gen{seed};
  auto roll = [&](int lo, int hi) { return std::uniform_int_distribution<int>{lo, hi}(gen); };
  std::vector<Key> keys{Key::period,  Key::keypad_5,           Key::return_key, Key::keypad_enter,
                        Key::slash,   Key::left_shift,         Key::unknown,    static_cast<Key>(0xffff),
                        Key::page_up, static_cast<Key>(0x1ff), Key::page_down,  Key::end};
  for (const auto& [key, step] : MOVE_KEYS) keys.push_back(key);
  for (int letter = static_cast<int>(Key::a); letter <= static_cast<int>(Key::z); ++letter)
    if (static_cast<Key>(letter) != Key::q) keys.push_back(static_cast<Key>(letter));
  std::vector<Event> events;
  for (std::size_t i = 0; i < count; ++i) {
    const int x = roll(0, 9) == 0 ? roll(INT_MIN, INT_MAX) : roll(-2, 81);
    const int y = roll(0, 9) == 0 ? roll(INT_MIN, INT_MAX) : roll(-2, 51);
    switch (roll(0, 9)) {
      case 0: events.push_back(Event::mouse_motion(x, y)); break;
      case 1: events.push_back(Event::mouse_button_down(x, y, roll(0, 3))); break;
      case 2:
        events.push_back(event_of(static_cast<EventType>(roll(2, 9)), keys[gen() % keys.size()], 0xff, x, y, 1));
        break;
      default: {
        const Mods mod = roll(0, 3) == 0 ? static_cast<Mods>(gen()) : mod_none;
        events.push_back(Event::key_down(keys[gen() % keys.size()], mod));
      }
    }
  }
  return events;
}

struct Played {
  std::string payload;
  std::string err;
  int presents;
};

// Plays `events` in a fresh game from seed 7, handed to the loop in batches of `batch` events.
Played play_through_loop(const std::vector<Event>& events, std::size_t batch) {
  Random rng{7};
  std::shared_ptr<Engine> engine = new_game(rng);
  std::vector<std::deque<Event>> batches;
  for (std::size_t i = 0; i < events.size(); i += batch)
    batches.emplace_back(events.begin() + static_cast<std::ptrdiff_t>(i),
                         events.begin() + static_cast<std::ptrdiff_t>(std::min(i + batch, events.size())));
  QueueFrontend frontend{batches};
  tcod::ConsolePtr root = tcod::new_console(80, 50);
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_THROW(run_main_loop(frontend, *root, std::make_shared<MainGameEventHandler>(engine), out, err), ScriptDone);
  for (const std::string& problem : invariants::violations(*engine)) ADD_FAILURE() << problem;
  return {SaveCodec::encode(*engine), err.str(), frontend.presents};
}

TEST(OddInput, ThousandsOfQueuedEventsAreHandledLikeEventsOneAtATime) {
  const std::vector<Event> events = random_input(5000, 99);
  const Played at_once = play_through_loop(events, events.size());
  EXPECT_EQ(at_once.err, "") << "a failure was reported";
  EXPECT_EQ(at_once.presents, 2);  // before the batch, and after it

  const Played one_by_one = play_through_loop(events, 1);
  EXPECT_EQ(one_by_one.err, "");
  EXPECT_EQ(one_by_one.presents, static_cast<int>(events.size()) + 1);
  EXPECT_TRUE(one_by_one.payload == at_once.payload) << "the same events led to different games";
}

}  // namespace
