#include "walk_screen.hpp"
#include "game_over_screen.hpp"
#include "level_up_screen.hpp"
#include "main_game_screen.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/ai.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "event.hpp"
#include "game_map.hpp"
#include "key_bindings.hpp"
#include "scenario.hpp"

namespace {
using scenario::Scenario;

// Sends `start`, then the walk's ticks for as long as it goes on (at most `limit`): the turns it
// took.
int walk(Scenario& s, const Event& start, int limit = 200) {
  const std::int64_t turn = s.engine->turn;
  s.send(start);
  for (int i = 0; i < limit && s.is<WalkHandler>(); ++i) s.send(Event::tick());
  return static_cast<int>(s.engine->turn - turn);
}

// A corridor that turns a corner, with whatever `end` is at its far end out of sight.
std::vector<std::string> corner(char end) {
  return {
      "##########",  //
      "#@.......#",  //
      "########.#",  //
      "########.#",  //
      "########.#",  //
      "########.#",  //
      "########.#",  //
      std::string{"########"} + end + "#",
      "##########",
  };
}

// A kobold that comes to its senses out of sight, which the log tells.
void confused_kobold_far_away(Scenario& s) {
  Actor& kobold = s.spawn(entity_factories::kobold(), 8, 7);
  kobold.ai = std::make_unique<ConfusedEnemy>(kobold, std::move(kobold.ai), 0);
}

// A kobold's remains on the stairs.
void corpse_on_stairs(Scenario& s) {
  const auto [x, y] = s.map().downstairs_location;
  s.spawn(entity_factories::kobold(), x, y).fighter.set_hp(0);
}
// A creature out of sight whose every turn does `harm` to the player: a step's harm that
// nothing in view explains.
class HarmFromAfar : public BaseAI {
 public:
  HarmFromAfar(Actor& actor, std::function<void(Actor&)> harm) : BaseAI{actor}, harm_{std::move(harm)} {}
  void perform() override { harm_(*engine().player); }
  std::unique_ptr<BaseAI> clone_for(Actor& actor) const override {
    return std::make_unique<HarmFromAfar>(actor, harm_);
  }
  std::string_view kind() const override { return "HarmFromAfar"; }

 private:
  std::function<void(Actor&)> harm_;
};
}  // namespace

// The stops that end on another screen than the main one, or that no sight explains: the player
// hurt, ready for a new level, dead. Each ends the walk after its one step.
TEST(WalkStops, HarmDuringAStepStopsTheWalk) {
  struct Case {
    const char* what;
    std::function<void(Actor&)> harm;
    std::function<bool(const Scenario&)> screen;
    std::string last_message;
  };
  const std::vector<Case> cases{
      {"hurt", [](Actor& player) { player.fighter.set_hp(player.fighter.hp() - 1); },
       [](const Scenario& s) { return s.is<MainGameEventHandler>(); }, "You stop: you are hurt."},
      {"a new level", [](Actor& player) { player.level.add_xp(player.level.experience_to_next_level() + 1); },
       [](const Scenario& s) { return s.is<LevelUpEventHandler>(); }, ""},
      {"dead", [](Actor& player) { player.fighter.set_hp(0); },
       [](const Scenario& s) { return s.is<GameOverEventHandler>(); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scenario s{corner('.')};
    Actor& far = s.spawn(entity_factories::kobold(), 8, 7);
    far.ai = std::make_unique<HarmFromAfar>(far, c.harm);
    EXPECT_EQ(walk(s, Event::key_down(Key::x)), 1);
    EXPECT_TRUE(c.screen(s)) << s.handler->description();
    if (!c.last_message.empty()) {
      EXPECT_EQ(s.last_message(), c.last_message);
    }
    EXPECT_EQ(Cell(s.player().x, s.player().y), Cell(2, 1));
  }
}

// The stop rules, walk by walk: what the player sees, the turns the walk takes, and the line it
// leaves in the log (the last line, which a stop with nothing to say leaves as it was).
TEST(WalkStops, EachWalkStopsWhereTheRulesSayWithItsReason) {
  struct Case {
    const char* what;
    std::vector<std::string> map;
    std::function<void(Scenario&)> setup;
    Event start;
    int turns;
    std::string last_message;
    Cell player;
  };
  const auto none = [](Scenario&) {};
  const Event explore = Event::key_down(Key::x);
  const Event travel_down = Event::key_down(Key::t);
  const std::vector<Case> cases{
      {"monster in view at the start", {"#@..k#"}, none, explore, 0, "Not with a kobold in view.", {1, 0}},
      {"an imp, with 'an'", {"#@..i#"}, none, travel_down, 0, "Not with an imp in view.", {1, 0}},
      {"nothing to explore", {"#@..#"}, none, explore, 0, "Nothing left to explore.", {1, 0}},
      {"nothing to explore, the way down known",
       {"#@.>#"},
       none,
       Event::key_down(Key::o),
       0,
       "Nothing left to explore. Press t to travel to the way down.",
       {1, 0}},
      {"no way down seen", {"#@..#"}, none, travel_down, 0, "You have not found the way down.", {1, 0}},
      {"a kobold round the corner", corner('k'), none, explore, 7, "A kobold comes into view.", {8, 2}},
      {"an item round the corner", corner('!'), none, explore, 7, "You see a health potion.", {8, 2}},
      {"the stairs round the corner", corner('>'), none, explore, 7, "You have found the way down.", {8, 2}},
      {"a line in the log",
       corner('.'),
       confused_kobold_far_away,
       explore,
       1,
       "The Kobold is no longer confused.",
       {2, 1}},
      {"travel to stairs under a corpse", {"#@...>#"}, corpse_on_stairs, travel_down, 4, "", {5, 0}},
      {"a click travels", {"#@....#"}, none, Event::mouse_button_down(4, 0, 1), 3, "", {4, 0}},
      {"a click on the player's own cell", {"#@....#"}, none, Event::mouse_button_down(1, 0, 1), 0, "", {1, 0}},
      {"a click on a wall", {"#@....#"}, none, Event::mouse_button_down(0, 0, 1), 0, "You know no way there.", {1, 0}},
      {"a click never seen does nothing", corner('.'), none, Event::mouse_button_down(8, 7, 1), 0, "", {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scenario s{c.map};
    c.setup(s);
    const std::size_t mark = s.log_size();
    const std::string before = s.last_message();
    EXPECT_EQ(walk(s, c.start), c.turns);
    EXPECT_TRUE(s.is<MainGameEventHandler>());
    EXPECT_EQ(s.log_size() > mark ? s.last_message() : "", c.last_message);
    EXPECT_EQ(Cell(s.player().x, s.player().y), c.player);
  }
}

TEST(WalkStops, TheStairsUnderACorpseAreTwoKeysAway) {
  // Room for the next floor to be made.
  Scenario s{{"#@...>#"}, {.width = 80, .height = 43}};
  corpse_on_stairs(s);
  walk(s, Event::key_down(Key::t));
  s.press(Key::period, mod_shift);
  EXPECT_EQ(s.last_message(), "You descend the staircase.");
}

// The player's own stop: the key is taken and does nothing else; so is a click.
TEST(WalkStops, AnyKeyOrClickEndsTheWalkWithoutBeingActedOn) {
  for (const Event& interrupt : {Event::key_down(Key::g), Event::key_down(Key::left_shift, mod_shift),
                                 Event::key_down(Key::i), Event::mouse_button_down(8, 1, 1)}) {
    Scenario s{corner('.')};
    s.press(Key::x);
    s.send(Event::tick());
    s.send(Event::tick());
    const std::size_t mark = s.log_size();
    s.send(interrupt);
    EXPECT_TRUE(s.is<MainGameEventHandler>());
    EXPECT_EQ(s.log_size(), mark);
    EXPECT_EQ(s.engine->turn, 2);
    EXPECT_EQ(Cell(s.player().x, s.player().y), Cell(3, 1));
  }
}

// Between two steps the pointer may move: the walk goes on.
TEST(WalkStops, ThePointerMovingDoesNotStopAWalk) {
  Scenario s{corner('.')};
  s.press(Key::x);
  s.send(Event::mouse_motion(3, 1));
  EXPECT_TRUE(s.is<WalkHandler>());
  EXPECT_EQ(s.engine->mouse_location, Cell(3, 1));
  s.send(Event::tick());
  EXPECT_EQ(s.engine->turn, 1);
}

TEST(WalkStops, TheKeysFileRebindsExploreAndTravel) {
  const KeyBindings before = key_bindings();
  use_key_bindings(parse_keys("explore = e\ntravel_down = Shift+t\n"));
  Scenario s{{"#@.>#"}};
  s.press(Key::e);
  EXPECT_EQ(s.last_message(), "Nothing left to explore. Press Shift+t to travel to the way down.");
  s.press(Key::t, mod_shift);
  s.send(Event::tick());
  s.send(Event::tick());
  EXPECT_EQ(Cell(s.player().x, s.player().y), Cell(3, 0));
  use_key_bindings(before);
}

// What blocks the next step came after the walk last looked (here put there by hand): the step
// is refused, the refusal says why, and the walk ends without a turn.
TEST(WalkStops, AStepThatIsRefusedEndsTheWalkWithTheRefusal) {
  Scenario s{corner('.')};
  s.press(Key::x);
  s.send(Event::tick());
  Entity& rock = s.spawn(entity_factories::health_potion(), 3, 1);
  rock.blocks_movement = true;
  s.send(Event::tick());
  EXPECT_TRUE(s.is<MainGameEventHandler>());
  EXPECT_EQ(s.last_message(), "That way is blocked.");
  EXPECT_EQ(s.engine->turn, 1);
}
