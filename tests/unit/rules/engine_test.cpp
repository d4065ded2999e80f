// The engine: the field of view, the enemy phase and the game screen it draws.
#include "engine.hpp"

#include <gtest/gtest.h>
#include <libtcod/console.h>
#include <libtcod/fov.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "actions.hpp"
#include "color.hpp"
#include "components/ai.hpp"
#include "components/consumable.hpp"
#include "console_cell.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "exceptions.hpp"
#include "game_map.hpp"
#include "game_store.hpp"
#include "scene.hpp"
#include "scratch_directory.hpp"
#include "tile_types.hpp"

namespace {

namespace ef = entity_factories;
using scenario::forget_view;
using scenario::Scene;

using console_cell::Cell;
using console_cell::cell_at;
using console_cell::cell_of;
using console_cell::kSentinel;
using console_cell::sentinel_console;
using console_cell::text_at;

// ---------------------------------------------------------------------------------------------
// Field of view

TEST(EngineFov, RadiusWallsAndMemory) {
  // A long hall, with a sealed room above it behind a solid wall.
  std::vector<std::string> rows{
      "########################", "#.....##################", "########################",
      "#@.....................#", "########################",
  };
  Scene s{rows};
  GameMap& map = s.map();
  forget_view(map);
  s.engine->update_fov();

  EXPECT_TRUE(map.visible(1, 3));
  EXPECT_TRUE(map.visible(9, 3)) << "8 tiles away is inside the radius";
  EXPECT_FALSE(map.visible(10, 3)) << "9 tiles away is outside it";
  EXPECT_TRUE(map.visible(0, 3)) << "walls bounding the view are lit";
  EXPECT_TRUE(map.visible(4, 2));
  EXPECT_TRUE(map.visible(4, 4));
  EXPECT_FALSE(map.visible(2, 1)) << "behind a wall";
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) EXPECT_EQ(map.explored(x, y), map.visible(x, y)) << x << "," << y;
  }

  s.player().place(20, 3, map);
  s.engine->update_fov();
  EXPECT_FALSE(map.visible(1, 3));
  EXPECT_TRUE(map.explored(1, 3)) << "a tile seen once stays remembered";
  EXPECT_FALSE(map.visible(0, 3));
  EXPECT_TRUE(map.explored(0, 3));
  EXPECT_TRUE(map.visible(12, 3));
  EXPECT_FALSE(map.visible(11, 3));
  EXPECT_FALSE(map.explored(11, 3)) << "out of reach from both places";
  EXPECT_FALSE(map.explored(2, 1));
}

TEST(EngineFov, MatchesLibtcodRestrictiveShadowcastingAmongPillars) {
  // Pillars scattered through a hall make the algorithms disagree about which tiles peek out
  // behind them; the game promises the restrictive one, radius 8, walls lit.
  std::vector<std::string> rows(21, std::string(31, '.'));
  for (int y = 0; y < 21; ++y) {
    for (int x = 0; x < 31; ++x) {
      const bool border = x == 0 || y == 0 || x == 30 || y == 20;
      if (border || (x * 7 + y * 13) % 11 == 0) rows[y][x] = '#';
    }
  }
  rows[10][15] = '@';
  Scene s{rows};
  GameMap& map = s.map();
  std::unique_ptr<TCOD_Map, decltype(&TCOD_map_delete)> reference{TCOD_map_new(map.width, map.height),
                                                                  &TCOD_map_delete};
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) {
      TCOD_map_set_properties(reference.get(), x, y, map.tiles(x, y).transparent, map.tiles(x, y).walkable);
    }
  }
  for (const auto& [px, py] : std::vector<std::pair<int, int>>{{15, 10}, {4, 4}, {25, 17}, {9, 15}}) {
    if (!map.tiles(px, py).walkable) continue;
    s.player().place(px, py, map);
    s.engine->update_fov();
    ASSERT_EQ(TCOD_map_compute_fov(reference.get(), px, py, 8, true, FOV_RESTRICTIVE), TCOD_E_OK);
    int differences = 0;
    for (int y = 0; y < map.height; ++y) {
      for (int x = 0; x < map.width; ++x) differences += map.visible(x, y) != TCOD_map_is_in_fov(reference.get(), x, y);
    }
    EXPECT_EQ(differences, 0) << "player at " << px << "," << py;
  }
}

// ---------------------------------------------------------------------------------------------
// The enemy phase

// Counts its turns and does whatever the test asks on them.
class ScriptedAi : public BaseAI {
 public:
  // Inside the initializer the parameter hides the member of the same name, so this moves the
  // argument into the member.
  ScriptedAi(Actor& entity, std::function<void(Actor&)> deed) : BaseAI{entity}, deed{std::move(deed)} {}
  void perform() override {
    // Counted before the deed runs, so a turn that ends in an exception is still counted.
    ++turns;
    deed(entity);
  }
  // The copy shares the behaviour but starts its own count at 0, and is bound to the new actor.
  std::unique_ptr<BaseAI> clone_for(Actor& actor) const override { return std::make_unique<ScriptedAi>(actor, deed); }
  std::string_view kind() const override { return "ScriptedAi"; }
  std::function<void(Actor&)> deed;
  int turns = 0;
};

// Replaces the actor's AI, destroying the one it had. The returned reference is good only while
// the actor keeps this AI: killing the actor or giving it another one leaves it dangling.
ScriptedAi& script(Actor& actor, std::function<void(Actor&)> deed) {
  auto ai = std::make_unique<ScriptedAi>(actor, std::move(deed));
  // Taken before ownership moves into the actor, since the local pointer is null afterwards.
  ScriptedAi& ref = *ai;
  actor.ai = std::move(ai);
  return ref;
}

TEST(EngineEnemyTurns, OnlyThePlayerAliveMeansNothingHappens) {
  Scene s{{"#@k.#"}};
  s.actor_at(2, 0).fighter.set_hp(0);
  const std::size_t mark = s.log_size();
  s.engine->handle_enemy_turns();
  // The player carries a hostile AI too; run, it would attack the player.
  EXPECT_EQ(s.player().fighter.hp(), 30);
  EXPECT_EQ(s.log_size(), mark);
  EXPECT_EQ(std::pair(s.player().x, s.player().y), std::pair(1, 0));
}

TEST(EngineEnemyTurns, ActorKilledEarlierInThePassIsSkipped) {
  Scene s{{"#@ki#"}};
  Actor& a = s.actor_at(2, 0);
  Actor& b = s.actor_at(3, 0);
  // Whoever goes first kills the other (its AI object goes with it); the victim must not act.
  int deeds = 0;
  script(a, [&](Actor&) {
    ++deeds;
    b.fighter.set_hp(0);
  });
  script(b, [&](Actor&) {
    ++deeds;
    a.fighter.set_hp(0);
  });
  s.engine->handle_enemy_turns();
  EXPECT_EQ(deeds, 1);
  EXPECT_NE(a.is_alive(), b.is_alive());
}

TEST(EngineEnemyTurns, RefusalsAreSwallowedSilentlyAndOthersStillAct) {
  Scene s{{"#@kig#"}};
  ScriptedAi& first = script(s.actor_at(2, 0), [](Actor&) { throw Impossible("That way is blocked."); });
  ScriptedAi& second = script(s.actor_at(3, 0), [](Actor&) {});
  ScriptedAi& third = script(s.actor_at(4, 0), [](Actor&) { throw Impossible("Nothing to attack."); });
  const std::size_t mark = s.log_size();
  EXPECT_NO_THROW(s.engine->handle_enemy_turns());
  EXPECT_EQ(first.turns, 1);
  EXPECT_EQ(second.turns, 1);
  EXPECT_EQ(third.turns, 1);
  EXPECT_EQ(s.log_size(), mark);
}

TEST(EngineEnemyTurns, AMonsterBornDuringThePassWaitsForTheNext) {
  Scene s{{"#@k..#"}};
  Actor* child = nullptr;
  ScriptedAi* child_ai = nullptr;
  script(s.actor_at(2, 0), [&](Actor&) {
    if (child) return;
    child = &s.spawn(ef::imp(), 4, 0);
    child_ai = &script(*child, [](Actor&) {});
  });
  s.engine->handle_enemy_turns();
  ASSERT_NE(child_ai, nullptr);
  EXPECT_EQ(child_ai->turns, 0);
  s.engine->handle_enemy_turns();
  EXPECT_EQ(child_ai->turns, 1);
}

// The engine draws the floor and the log; the status panel below the map is the screens' to draw
// (render_status_panel), so its cells are left as they were.
TEST(EngineRender, DrawsFloorAndLogInTheirPlacesAndLeavesThePanel) {
  Scene s{{"#@/......#"}, {.width = 80, .height = 43}};
  s.engine->game_world->current_floor = 3;
  s.engine->message_log.add_message("Welcome.");
  s.engine->mouse_location = {2, 0};

  auto console = sentinel_console(80, 50);
  s.engine->render(*console);
  EXPECT_EQ(cell_at(*console, 1, 0).ch, '@');
  EXPECT_EQ(cell_at(*console, 2, 0).ch, '/');
  EXPECT_EQ(cell_at(*console, 79, 42), cell_of(tile_types::SHROUD));
  EXPECT_EQ(text_at(*console, 21, 49, 8), "Welcome.");
  for (int y = 43; y < 50; ++y)
    for (int x = 0; x < 21; ++x) EXPECT_EQ(cell_at(*console, x, y), kSentinel) << "row " << y << " column " << x;
  for (int x = 0; x < 80; ++x) EXPECT_EQ(cell_at(*console, x, 44), kSentinel) << "row 44 column " << x;
}

// Saves kept in memory: what the engine hands the layer above it.
class KeptSaves final : public GameStore {
 public:
  void save(const Engine& engine, const std::string& filename) override { saved.emplace_back(&engine, filename); }
  void remove_save(const std::string& filename) override { removed.push_back(filename); }
  std::vector<std::pair<const Engine*, std::string>> saved;
  std::vector<std::string> removed;
};

// Saving is the one thing the engine asks of the layers above: with a store the whole game goes
// to it under its file name; without one, saving says so rather than leaving the game unsaved,
// while drawing and aiming an item need nothing from above.
TEST(EngineSave, GoesToItsStoreAndWithoutOneIsRefused) {
  const ScratchDirectory scratch;
  Scene s{{"#@......#"}};
  Item& scroll = s.give(ef::confusion_scroll());

  KeptSaves kept;
  s.engine->store = &kept;
  s.engine->save_as("savegame.sav");
  EXPECT_EQ(kept.saved, (std::vector<std::pair<const Engine*, std::string>>{{s.engine.get(), "savegame.sav"}}));
  EXPECT_TRUE(kept.removed.empty());

  s.engine->store = nullptr;
  auto console = sentinel_console(80, 50);
  EXPECT_NO_THROW(s.engine->render(*console));
  EXPECT_THROW(s.engine->save_as("savegame.sav"), std::logic_error);
  EXPECT_FALSE(std::filesystem::exists("savegame.sav"));
  EXPECT_TRUE(std::holds_alternative<TargetRequest>(scroll.consumable->get_action(s.player())));
}

// Floors of other sizes and shapes in turn must each see exactly what a fresh libtcod map sees,
// with nothing left over from the floor before.
TEST(EngineFov, EachFloorInTurnMatchesAFreshLibtcodMap) {
  Scene pillars{{
      "###########",
      "#.........#",
      "#.#.#.#.#.#",
      "#....@....#",
      "#.#.#.#.#.#",
      "###########",
  }};
  Scene corridor{{
      "##############",
      "#@...........#",
      "######.#######",
      "     #.#      ",
      "     ###      ",
  }};
  for (Scene* s : {&pillars, &corridor, &pillars, &corridor}) {
    GameMap& map = s->map();
    for (bool& seen : map.visible) seen = true;  // stale from another floor must not survive
    s->engine->update_fov();
    std::unique_ptr<TCOD_Map, decltype(&TCOD_map_delete)> fresh{TCOD_map_new(map.width, map.height), &TCOD_map_delete};
    for (int y = 0; y < map.height; ++y) {
      for (int x = 0; x < map.width; ++x) {
        TCOD_map_set_properties(fresh.get(), x, y, map.tiles(x, y).transparent, map.tiles(x, y).walkable);
      }
    }
    ASSERT_EQ(TCOD_map_compute_fov(fresh.get(), s->player().x, s->player().y, 8, true, FOV_RESTRICTIVE), TCOD_E_OK);
    for (int y = 0; y < map.height; ++y) {
      for (int x = 0; x < map.width; ++x) {
        EXPECT_EQ(map.visible(x, y), TCOD_map_is_in_fov(fresh.get(), x, y)) << x << "," << y;
        EXPECT_TRUE(!map.visible(x, y) || map.explored(x, y)) << x << "," << y;
      }
    }
  }
}

using scenario::row_text;
using scenario::same_rgb;
using Lines = std::vector<std::string>;
using XY = std::pair<int, int>;
namespace proto = entity_factories;

// ---------------------------------------------------------------------------------------------
// Turns and floors.

// An AI that counts its turns and then fails in the way it was made to.
class FailingAi : public BaseAI {
 public:
  // The counter is held by reference, so several monsters add to one total. It has to outlive
  // every turn they take.
  FailingAi(Actor& actor, int& turns, std::function<void()> fail) : BaseAI{actor}, turns_{turns}, fail_{fail} {}
  void perform() override {
    // Counting comes first because the failure normally throws and would skip anything after it.
    ++turns_;
    fail_();
  }
  std::unique_ptr<BaseAI> clone_for(Actor& actor) const override {
    // Unlike ScriptedAi, a clone goes on adding to the same counter.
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
    Scene s{{"#@.k.k.k#"}};
    int turns = 0;
    for (Actor* actor : s.map().actors())
      if (actor != &s.player()) actor->ai = std::make_unique<FailingAi>(*actor, turns, c.fail);
    // Out of the enemy phase, on its way to the main loop's failure report.
    if (c.escapes)
      EXPECT_THROW(s.engine->handle_enemy_turns(), std::runtime_error);
    else
      EXPECT_NO_THROW(s.engine->handle_enemy_turns());
    EXPECT_EQ(turns, c.turns);
  }
}

}  // namespace
