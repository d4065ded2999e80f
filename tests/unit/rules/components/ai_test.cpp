// Monster behaviour: routes, the hostile chase, and confusion.
#include "components/ai.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "actions.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "exceptions.hpp"
#include "game_map.hpp"
#include "random.hpp"
#include "scene.hpp"
#include "scratch_directory.hpp"
#include "tile_types.hpp"

namespace {

using scenario::refusal;
using scenario::Scene;
using Tile = std::pair<int, int>;
using Path = std::vector<Tile>;
using Lines = std::vector<std::string>;

// The larger of the two axis distances, which is the number of steps between two tiles when
// diagonal steps count as one. A result of 1 means neighbours; from (1, 1) to (8, 4) it is 7.
int chebyshev(Tile a, Tile b) { return std::max(std::abs(a.first - b.first), std::abs(a.second - b.second)); }
Tile at(const Entity& e) { return {e.x, e.y}; }

// Throws when the actor's current AI is of another kind, such as a confused one, so a wrong set-up
// stops the test instead of following a null pointer. The reference is good only as long as the
// actor keeps this AI.
HostileEnemy& hostile(Actor& actor) {
  auto* ai = dynamic_cast<HostileEnemy*>(actor.ai.get());
  if (!ai) throw std::logic_error(actor.name + " is not hostile");
  return *ai;
}

// Clears the view by hand. It stays cleared until the field of view is computed again, so monsters
// can act out of sight for several turns.
void hide_everything(GameMap& map) {
  for (bool& seen : map.visible) seen = false;
}

// The cost of walking `path` from `start` as the route finder prices it.
int path_cost(const GameMap& map, Tile start, const Path& path) {
  // The price of the tile entered is multiplied by 2 for a straight step and by 3 for a diagonal
  // one. Open floor thus costs 2 or 3, and a tile with a blocker, priced at 11, costs 22 or 33.
  int total = 0;
  Tile from = start;
  for (const Tile& step : path) {
    // A wall adds 0 here, which would make a route through it look cheap. The total means
    // something only for a path that `expect_connected` has accepted.
    int cell = map.tiles(step.first, step.second).walkable ? 1 : 0;
    if (map.get_blocking_entity_at_location(step.first, step.second)) cell += 10;
    // A step is diagonal when both coordinates change from the tile before, so `from` has to
    // follow along and begin at the starting tile, which the path itself leaves out.
    const bool diagonal = step.first != from.first && step.second != from.second;
    total += (diagonal ? 3 : 2) * cell;
    from = step;
  }
  return total;
}

// Every step is a walkable neighbour of the one before.
void expect_connected(const GameMap& map, Tile start, const Path& path) {
  // Begins from the starting tile so that the first step is checked too. An empty path passes with
  // nothing checked.
  Tile from = start;
  for (const Tile& step : path) {
    EXPECT_EQ(chebyshev(from, step), 1) << step.first << "," << step.second;
    EXPECT_TRUE(map.tiles(step.first, step.second).walkable) << step.first << "," << step.second;
    from = step;
  }
}

// ---------------------------------------------------------------------------------------------
// Routes

TEST(GetPathTo, LeastCostRouteAcrossAnOpenRoom) {
  Scene s{{
      "##########",
      "#k.......#",
      "#........#",
      "#........#",
      "#.......@#",
      "##########",
  }};
  Actor& kobold = s.actor_at(1, 1);
  // From (1, 1) to (6, 3) is 5 across and 2 down, so five steps are the least. Length alone is not
  // enough: five steps with four diagonals also get there but cost 14, while the best route costs
  // 12.
  const Path path = kobold.ai->get_path_to(6, 3);
  ASSERT_EQ(path.size(), 5u);
  expect_connected(s.map(), at(kobold), path);
  EXPECT_EQ(path.back(), Tile(6, 3));
  EXPECT_EQ(path_cost(s.map(), at(kobold), path), 2 * 3 + 3 * 2);  // two diagonal, three straight

  // To the player: the occupied last tile costs the same on every route, so still the shortest.
  const Path to_player = kobold.ai->get_path_to(8, 4);
  // Seven across and three down make seven steps, with the player's own tile counted as the last.
  ASSERT_EQ(to_player.size(), 7u);
  expect_connected(s.map(), at(kobold), to_player);
  EXPECT_EQ(to_player.back(), Tile(8, 4));
}

TEST(GetPathTo, EmptyWhenTheDestinationCannotBeReached) {
  Scene s{{
      "#######",
      "#k.#..#",
      "#..#..#",
      "#@.####",
  }};
  Actor& kobold = s.actor_at(1, 1);
  EXPECT_TRUE(kobold.ai->get_path_to(4, 1).empty());  // sealed off
  EXPECT_TRUE(kobold.ai->get_path_to(3, 1).empty());  // a wall
  EXPECT_TRUE(kobold.ai->get_path_to(1, 1).empty());  // where it stands

  // Something standing in the wall does not open it.
  s.spawn(entity_factories::imp(), 3, 1);
  // The extra cost of a blocker goes only on tiles that can be walked. Added to a wall's 0 it
  // would give 10, a passable tile, and open a way through (3, 1) into the sealed room.
  EXPECT_TRUE(kobold.ai->get_path_to(4, 1).empty());
}

TEST(GetPathTo, ABlockerIsWalkedAroundWhenThatIsCheap) {
  Scene s{{
      "#######",
      "#.....#",
      "#k.i..#",
      "#.....#",
      "#@....#",
  }};
  Actor& kobold = s.actor_at(1, 2);
  // Straight through the imp costs 3 × 2 + 22 = 28. Stepping aside and back costs two diagonals
  // and two straight steps, 10 in all, so the detour wins.
  const Path path = kobold.ai->get_path_to(5, 2);
  expect_connected(s.map(), at(kobold), path);
  EXPECT_EQ(std::count(path.begin(), path.end(), Tile(3, 2)), 0);
  EXPECT_EQ(path.back(), Tile(5, 2));
}

TEST(GetPathTo, ABlockerCostsTenMoreNotAWall) {
  // The corridor through the imp costs 9 × 2 + 2 × 11 = 40. The loop over the top costs
  // 4h + 18 for a loop h rows high: 34 when h = 4 (taken), 42 when h = 6 (not taken).
  const auto corridor_with_loop = [](int h) {
    std::vector<std::string> rows{"#############", "#...........#"};
    // Row 0 is wall, row 1 the top of the loop, and these h - 1 rows hold the two side shafts,
    // which puts the corridor on row h + 1. The player sits in a pocket below, away from both
    // routes.
    for (int i = 0; i < h - 1; ++i) rows.emplace_back("#.#########.#");
    rows.emplace_back("#k....i.....#");
    rows.emplace_back("#############");
    rows.emplace_back("#@###########");
    return rows;
  };
  for (const auto& [h, through_the_imp] : std::vector<std::pair<int, bool>>{{4, false}, {6, true}}) {
    SCOPED_TRACE(h);
    Scene s{corridor_with_loop(h)};
    const int corridor_y = h + 1;
    Actor& kobold = s.actor_at(1, corridor_y);
    // The loop's cost comes from h rows up, 10 columns across and h rows down, at 2 a step, less 1
    // for each of the two top corners cut diagonally: 2 × (2h + 10) - 2 = 4h + 18.
    const Path path = kobold.ai->get_path_to(11, corridor_y);
    expect_connected(s.map(), at(kobold), path);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.back(), Tile(11, corridor_y));
    // The imp stands at x = 6, so its tile is on the path exactly when the corridor was chosen.
    EXPECT_EQ(std::count(path.begin(), path.end(), Tile(6, corridor_y)) == 1, through_the_imp);
  }
}

TEST(GetPathTo, CorpsesCostNothing) {
  Scene s{{
      "#######",
      "#.....#",
      "#k.i..#",
      "#.....#",
      "#@....#",
  }};
  s.actor_at(3, 2).fighter.set_hp(0);
  Actor& kobold = s.actor_at(1, 2);
  const Path path = kobold.ai->get_path_to(5, 2);
  // The straight line costs 4 × 2 = 8 and leaving the row costs at least 10, so only one route is
  // cheapest and the whole path can be compared.
  EXPECT_EQ(path, (Path{{2, 2}, {3, 2}, {4, 2}, {5, 2}}));
}

// ---------------------------------------------------------------------------------------------
// The hostile chase

TEST(HostileEnemy, AttacksWhenNextToThePlayerDiagonalsIncluded) {
  Scene s{{
      "#####",
      "#@..#",
      "#.k.#",
      "#####",
  }};
  Actor& kobold = s.actor_at(2, 2);
  const std::size_t mark = s.log_size();
  // The kobold at (2, 2) and the player at (1, 1) touch only at a corner. That counts as adjacent,
  // so the monster strikes and does not move.
  kobold.ai->perform();
  EXPECT_EQ(s.messages_since(mark), Lines{"Kobold attacks Player for 1 hit points."});
  EXPECT_EQ(s.player().fighter.hp(), 29);
  EXPECT_EQ(at(kobold), Tile(2, 2));
}

TEST(HostileEnemy, OutOfViewItNeverAttacksEvenWhenAdjacent) {
  Scene s{{"#@k#"}};
  Actor& kobold = s.actor_at(2, 0);
  // Visibility of the monster's own tile is what lets it notice the player, so clearing this
  // single tile is enough to put it out of view.
  s.map().visible(2, 0) = false;
  const std::size_t mark = s.log_size();
  // With no remembered route the monster just waits. The calls are not wrapped in `refusal`, so a
  // refused action would escape as an exception and fail the test.
  for (int turn = 0; turn < 3; ++turn) kobold.ai->perform();
  // Even a remembered route ending on the player's tile is a move, never a blow.
  hostile(kobold).path = {at(s.player())};
  EXPECT_EQ(refusal([&] { kobold.ai->perform(); }), "That way is blocked.");
  EXPECT_EQ(s.log_size(), mark);
  EXPECT_EQ(s.player().fighter.hp(), 30);
  EXPECT_EQ(at(kobold), Tile(2, 0));
}

TEST(HostileEnemy, InViewItStepsAlongAShortestRouteAndRemembersTheRest) {
  Scene s{{
      "#########",
      "#@......#",
      "#.......#",
      "#.......#",
      "#......k#",
      "#########",
  }};
  Actor& kobold = s.actor_at(7, 4);
  kobold.ai->perform();
  // The player is 6 across and 3 up from (7, 4), so a shortest route has six steps. One is taken
  // now, leaving a distance of 5 and five remembered tiles.
  EXPECT_EQ(chebyshev(at(kobold), {7, 4}), 1);
  EXPECT_EQ(chebyshev(at(kobold), at(s.player())), 5);
  // A copy, because the next turn removes the front tile from the monster's own path.
  const Path remembered = hostile(kobold).path;
  ASSERT_EQ(remembered.size(), 5u);
  EXPECT_EQ(remembered.back(), at(s.player()));
  expect_connected(s.map(), at(kobold), remembered);

  // Out of sight it keeps following what it remembers.
  hide_everything(s.map());
  const Tile next = remembered.front();
  kobold.ai->perform();
  EXPECT_EQ(at(kobold), next);
  EXPECT_EQ(hostile(kobold).path.size(), 4u);
}

TEST(HostileEnemy, InViewWithoutARouteItWaits) {
  Scene s{{
      "#######",
      "#@.#k.#",
      "#..####",
  }};
  Actor& kobold = s.actor_at(4, 1);
  s.map().visible(4, 1) = true;  // seen through a crack, say; there is no way across
  const std::size_t mark = s.log_size();
  // No route to a visible player counts as a wait that succeeds, not as a refused move, and the
  // remembered path is left empty.
  EXPECT_EQ(refusal([&] { kobold.ai->perform(); }), "<done>");
  EXPECT_EQ(at(kobold), Tile(4, 1));
  EXPECT_TRUE(hostile(kobold).path.empty());
  EXPECT_EQ(s.log_size(), mark);
}

TEST(HostileEnemy, BlockedByAnotherMonsterItStaysAndLosesTheStep) {
  Scene s{{"#@...ik#"}};
  Actor& imp = s.actor_at(5, 0);
  Actor& kobold = s.actor_at(6, 0);
  const std::size_t mark = s.log_size();
  EXPECT_EQ(refusal([&] { kobold.ai->perform(); }), "That way is blocked.");
  EXPECT_EQ(at(kobold), Tile(6, 0));
  // The route was (5, 0) to (1, 0). Its first tile is taken off before the move is tried, so a
  // refusal loses that step and the path now starts at (4, 0), two tiles from the kobold.
  EXPECT_EQ(hostile(kobold).path, (Path{{4, 0}, {3, 0}, {2, 0}, {1, 0}}));
  EXPECT_EQ(s.log_size(), mark);

  // Through the enemy phase a refusal is silent, whichever of the two acts first.
  s.engine->handle_enemy_turns();
  EXPECT_EQ(s.log_size(), mark);
  // The imp moves in either order. The kobold's place is not checked, since it depends on whether
  // the imp had already cleared (5, 0).
  EXPECT_EQ(at(imp), Tile(4, 0));
}

TEST(HostileEnemy, AfterALostStepOutOfSightItNeverJumpsOverTheBlocker) {
  Scene s{{"#@...ik#"}};
  Actor& kobold = s.actor_at(6, 0);
  EXPECT_EQ(refusal([&] { kobold.ai->perform(); }), "That way is blocked.");
  hide_everything(s.map());
  // The stored next step (4, 0) lies beyond the imp; the kobold re-plans instead of leaping.
  for (int turn = 0; turn < 3; ++turn) {
    // The outcome of each turn is ignored, as only the position matters. The imp never acts here
    // and fills the one-tile corridor, so the kobold has nowhere to go.
    refusal([&] { kobold.ai->perform(); });
    EXPECT_EQ(at(kobold), Tile(6, 0)) << "turn " << turn;
  }
}

TEST(HostileEnemy, DisplacedOutOfSightItWalksRoundTheWallOneTileAtATime) {
  Scene s{{
      "##########",
      "#........#",
      "#.######.#",
      "#........#",
      "##########",
      "#@.......#",
      "##########",
  }};
  // The kobold starts in the lower corridor, row 3. The player in row 5 is shut off by the wall
  // between and cannot be the goal of the walk.
  Actor& kobold = s.spawn(entity_factories::kobold(), 3, 3);
  // Planned in the upper corridor, then moved (a confusion, say) to the lower one: the next
  // step (3, 1) lies two tiles away across the wall.
  hostile(kobold).path = {{3, 1}, {4, 1}, {5, 1}};
  hide_everything(s.map());
  // Round the left end the walk takes six moves when corners are cut, so twelve turns leave room.
  // The loop stops on arrival, since a further turn would have no step to make and fail the
  // distance check.
  for (int turn = 0; turn < 12 && at(kobold) != Tile(5, 1); ++turn) {
    const Tile before = at(kobold);
    kobold.ai->perform();
    EXPECT_EQ(chebyshev(before, at(kobold)), 1) << "turn " << turn;
    EXPECT_TRUE(s.map().tiles(kobold.x, kobold.y).walkable) << "turn " << turn;
  }
  EXPECT_EQ(at(kobold), Tile(5, 1));
}

// ---------------------------------------------------------------------------------------------
// Confusion

ConfusedEnemy& confuse(Actor& actor, int turns) {
  // The old AI moves inside the new one, which has to own it in order to give it back later. Until
  // the new AI is installed two lines below, the actor has none.
  auto confused = std::make_unique<ConfusedEnemy>(actor, std::move(actor.ai), turns);
  // Taken before the pointer is handed over. The object stays where it is in memory, so the
  // reference holds for as long as the actor or an outer confusion owns it.
  ConfusedEnemy& ref = *confused;
  actor.ai = std::move(confused);
  return ref;
}

// A kobold walled in on all eight sides: every stumble is refused.
const std::vector<std::string> kWalledIn{
    "#####",
    "##k##",
    "#####",
    "#@..#",
};

TEST(ConfusedEnemy, WearsOffWithoutMovingAndRestoresTheOldAi) {
  // Zero is the normal end of the count; a negative number must end the confusion as well and not
  // run on.
  for (int turns : {0, -1}) {
    SCOPED_TRACE(turns);
    Scene s{{"#@...#", "#..k.#", "#....#"}};
    Actor& kobold = s.actor_at(3, 1);
    BaseAI* const before = kobold.ai.get();
    confuse(kobold, turns);
    kobold.ai->perform();
    // The very same AI object has to come back, not a new one of its kind, or a remembered route
    // would be lost. Wearing off uses up the whole turn, so the kobold stays in place although the
    // restored AI could have chased.
    EXPECT_EQ(kobold.ai.get(), before);
    EXPECT_EQ(at(kobold), Tile(3, 1));
    EXPECT_EQ(s.last_message(), "The Kobold is no longer confused.");
  }
}

TEST(ConfusedEnemy, EveryTurnCountsEvenARefusedStumble) {
  Scene s{kWalledIn};
  Actor& kobold = s.actor_at(2, 1);
  ConfusedEnemy& confused = confuse(kobold, 3);
  // Whatever direction is drawn meets a wall, so the result does not depend on chance. The count
  // still drops from 3 to 2; if refused stumbles were free, a walled-in monster would stay
  // confused for good.
  EXPECT_EQ(refusal([&] { kobold.ai->perform(); }), "That way is blocked.");
  EXPECT_EQ(confused.turns_remaining, 2);
  EXPECT_EQ(at(kobold), Tile(2, 1));
}

TEST(ConfusedEnemy, StumblesOneTileInVaryingDirections) {
  Scene s{{
      "#################",
      "#@..............#",
      "#...............#",
      "#...............#",
      "#.......k.......#",
      "#...............#",
      "#...............#",
      "#...............#",
      "#################",
  }};
  Actor& kobold = s.actor_at(8, 4);
  confuse(kobold, 3);  // too few stumbles to reach a wall or the player
  std::set<Tile> directions;
  // The kobold starts four tiles from the nearest wall, so three stumbles end on open floor at
  // worst and no move can be refused.
  for (int turn = 0; turn < 3; ++turn) {
    const Tile before = at(kobold);
    kobold.ai->perform();
    EXPECT_EQ(chebyshev(before, at(kobold)), 1);
    directions.insert({kobold.x - before.first, kobold.y - before.second});
  }
  EXPECT_GT(directions.size(), 1u);
  // Three turns have brought the count to 0, but the confusion is removed only at the start of the
  // next turn, so the confused AI is still in place.
  EXPECT_NE(dynamic_cast<ConfusedEnemy*>(kobold.ai.get()), nullptr);
}

TEST(ConfusedEnemy, AKillByAConfusedMonsterPaysThePlayer) {
  // The goblin's only open side holds the imp.
  Scene s{{
      "#######",
      "##gi###",
      "#######",
      "#@....#",
  }};
  Actor& goblin = s.actor_at(2, 1);
  Actor& imp = s.actor_at(3, 1);
  imp.fighter.set_hp(1);
  // A stumble heads for the imp about one time in eight, so many turns are allowed. With 200 of
  // them, the chance of never hitting is below one in a hundred thousand million.
  confuse(goblin, 200);
  const std::size_t mark = s.log_size();
  // Stumbles into the walls are refused and swallowed here. They log nothing, so the three
  // messages below are the whole record, and the loop ends with the first blow because the imp has
  // 1 hit point.
  for (int turn = 0; turn < 200 && imp.is_alive(); ++turn) refusal([&] { goblin.ai->perform(); });
  ASSERT_FALSE(imp.is_alive());
  EXPECT_EQ(s.messages_since(mark),
            (Lines{"Goblin attacks Imp for 1 hit points.", "Imp is dead!", "You gain 25 experience points."}));
  EXPECT_EQ(s.player().level.current_xp, 25);
}

TEST(ConfusedEnemy, NestedConfusionUnwindsNewestFirst) {
  Scene s{kWalledIn};
  Actor& kobold = s.actor_at(2, 1);
  HostileEnemy* const original = &hostile(kobold);
  // These tiles are never walked to. They mark the original AI, so the end of the test can tell
  // that it came back with its memory untouched.
  original->path = {{7, 7}, {8, 8}};
  ConfusedEnemy* const older = &confuse(kobold, 2);
  // The actor now owns `newer`, which owns `older`, which owns the original. Only the outermost
  // acts and counts down.
  ConfusedEnemy* const newer = &confuse(kobold, 1);
  const auto turn = [&] { refusal([&] { kobold.ai->perform(); }); };

  turn();
  EXPECT_EQ(kobold.ai.get(), newer);
  EXPECT_EQ(newer->turns_remaining, 0);
  EXPECT_EQ(older->turns_remaining, 2);

  // `newer` is at 0, so this turn only unwraps it. `older` keeps both its turns, since it neither
  // acts nor counts on the turn it is restored, and `newer` must not be read from here on.
  turn();
  EXPECT_EQ(kobold.ai.get(), older);
  EXPECT_EQ(older->turns_remaining, 2);
  EXPECT_EQ(s.last_message(), "The Kobold is no longer confused.");

  turn();
  turn();
  EXPECT_EQ(kobold.ai.get(), older);
  EXPECT_EQ(older->turns_remaining, 0);

  // The fifth turn: one stumble and one unwrapping for `newer`, two stumbles for `older`, and now
  // its unwrapping, which brings back the original.
  turn();
  EXPECT_EQ(kobold.ai.get(), original);
  EXPECT_EQ(original->path, (Path{{7, 7}, {8, 8}}));
  // The two identical messages share one log entry with a count of 2. That works because the
  // refused stumbles between them logged nothing.
  EXPECT_EQ(s.engine->message_log.back().count, 2);
  EXPECT_EQ(at(kobold), Tile(2, 1));
}

// Written out here independently of the game: walkable tiles cost 1, walls 0, and every
// blocking entity on a walkable tile adds 10.
CostGrid reference_cost_grid(const GameMap& map) {
  CostGrid cost{map.width, map.height, 0};
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) cost(x, y) = map.tiles(x, y).walkable ? 1 : 0;
  }
  for (const auto& entity : map.entities) {
    // The test for a cost above 0 keeps walls at 0 even with something standing in them. Blockers
    // on one tile add up, so two make 1 + 10 + 10 = 21. The sum is an int and has to be cast back
    // to the grid's small type.
    if (entity->blocks_movement && map.in_bounds(entity->x, entity->y) && cost(entity->x, entity->y) > 0)
      cost(entity->x, entity->y) = static_cast<std::int8_t>(cost(entity->x, entity->y) + 10);
  }
  return cost;
}

// A game as a new one is generated (its floors are the size of the game's), on floor `floor`.
std::shared_ptr<Engine> game_on_floor(Random& rng, int floor) {
  auto engine = std::make_shared<Engine>(scenario::clone_of(entity_factories::player()), rng);
  engine->game_world = std::make_unique<GameWorld>(GameWorld::Args{
      .engine = *engine, .map_width = 80, .map_height = 43, .max_rooms = 30, .room_min_size = 6, .room_max_size = 10});
  // One floor is generated before the loop, and each further call goes one deeper, so the loop
  // ends on the floor asked for.
  engine->game_world->generate_floor();
  while (engine->game_world->current_floor < floor) engine->game_world->generate_floor();
  return engine;
}

TEST(TerrainSnapshot, CostGridIsTheOneReadAfreshWhileEntitiesMove) {
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    Random rng{seed};
    const std::shared_ptr<Engine> engine = game_on_floor(rng, 4);
    GameMap& map = *engine->game_map;
    // Compared once with no snapshot in force and again with one, as the snapshot must not change
    // the answer.
    EXPECT_EQ(monster_cost_grid(map), reference_cost_grid(map));
    const TerrainSnapshot terrain{map};
    EXPECT_EQ(monster_cost_grid(map), reference_cost_grid(map));
    // Monsters step about during a phase; the grid follows them.
    std::vector<Actor*> actors = map.actors();
    // Guards against a floor so empty that the loop below would prove little.
    ASSERT_GE(actors.size(), 3u);
    int moved = 0;
    for (Actor* actor : actors) {
      for (const auto& [dx, dy] : std::vector<std::pair<int, int>>{{1, 0}, {0, 1}, {-1, 0}, {0, -1}}) {
        const int x = actor->x + dx, y = actor->y + dy;
        // Bounds come first, because the tile may be read only for a position on the map. Checking
        // all this by hand keeps `move` to free, walkable tiles.
        if (map.in_bounds(x, y) && map.tiles(x, y).walkable && !map.get_blocking_entity_at_location(x, y)) {
          actor->move(dx, dy);
          ++moved;
          break;
        }
      }
      // Checked after each actor and not just at the end, so a grid that kept an old position
      // would show at once.
      EXPECT_EQ(monster_cost_grid(map), reference_cost_grid(map));
    }
    EXPECT_GT(moved, 0);
  }
}

TEST(TerrainSnapshot, AppliesOnlyToItsOwnFloorAndOnlyWhileItLives) {
  Scene a{{
      "#######",
      "#@.k..#",
      "#######",
  }};
  Scene b{{
      "#####",
      "#@..#",
      "#.#.#",
      "#####",
  }};
  GameMap& floor_a = a.map();
  {
    // The two floors differ in size, 7 by 3 against 5 by 4, so using this floor's tiles for the
    // other could not go unnoticed.
    const TerrainSnapshot terrain{floor_a};
    EXPECT_EQ(monster_cost_grid(b.map()), reference_cost_grid(b.map()));
    {
      // Snapshots nest. The inner one takes over for its own floor, and when its scope closes the
      // outer one must be back, so they have to end in the reverse order of their making.
      const TerrainSnapshot inner{b.map()};
      EXPECT_EQ(monster_cost_grid(b.map()), reference_cost_grid(b.map()));
    }
    // The outer snapshot is in force again: a tile changed behind its back is not seen (which is
    // why it is only made where tiles cannot change).
    floor_a.tiles(5, 1) = tile_types::wall;
    // The tile was open when the snapshot was made, so it is still priced at 1 although it is now
    // a wall, which read afresh would give 0.
    EXPECT_EQ(monster_cost_grid(floor_a)(5, 1), 1);
  }
  // Gone with its scope: the change is read.
  EXPECT_EQ(monster_cost_grid(floor_a)(5, 1), 0);
  EXPECT_EQ(monster_cost_grid(floor_a), reference_cost_grid(floor_a));
}

// Every actor's place, health and remembered route.
struct ActorState {
  std::string name;
  int x, y, hp;
  std::vector<std::pair<int, int>> path;
  // Compares every field, the route included, so two monsters on the same tile with different
  // plans count as different.
  bool operator==(const ActorState&) const = default;
};

// Goes through the entities in the map's own order, so two maps match only if they also hold their
// actors in the same order. The route stays empty for an actor whose AI is not hostile.
std::vector<ActorState> states(const GameMap& map) {
  std::vector<ActorState> out;
  for (const auto& entity : map.entities) {
    const auto* actor = dynamic_cast<const Actor*>(entity.get());
    if (!actor) continue;
    ActorState state{actor->name, actor->x, actor->y, actor->fighter.hp(), {}};
    if (const auto* hostile = dynamic_cast<const HostileEnemy*>(actor->ai.get())) state.path = hostile->path;
    out.push_back(std::move(state));
  }
  return out;
}

TEST(TerrainSnapshot, EnemyPhaseIsTheSameAsEachMonsterActingOnItsOwn) {
  const std::vector<std::string> rows = {
      "##################", "#k..#......k.....#", "#.k.#.####.#####.#", "#..k...@.....k...#",
      "#.#####.####.#.#.#", "#k....k.......kk.#", "##################",
  };
  Scene phased{rows};
  Scene one_by_one{rows};
  for (Scene* s : {&phased, &one_by_one}) {
    // Nine kobolds at 1 damage each could do 72 in eight turns, more than the usual 30. With 1000
    // the player outlives the test and the fight goes on to the last turn.
    s->player().fighter.max_hp = 1000;
    s->player().fighter.set_hp(1000);
  }
  for (int turn = 0; turn < 8; ++turn) {
    SCOPED_TRACE(turn);
    phased.engine->handle_enemy_turns();
    // A list of the actors is taken before anyone moves, and the player is struck from it because
    // the enemy phase covers monsters only.
    std::vector<Actor*> actors = one_by_one.map().actors();
    std::erase(actors, &one_by_one.player());
    for (Actor* actor : actors) {
      if (!actor->ai) continue;
      try {
        // Acts without a snapshot, so the terrain is read afresh for each route. Refusals are
        // swallowed just as the enemy phase does, or the first blocked monster would end the turn
        // for those after it.
        actor->ai->perform();
      } catch (const Impossible&) {
      }
    }
    // Compared every turn, and a mismatch stops the test there, because later differences would
    // only follow from the first.
    ASSERT_EQ(states(phased.map()), states(one_by_one.map()));
    // Both scenes need their view renewed before the next turn. Doing so for one only would let
    // its monsters see the player differently and break the comparison.
    phased.engine->update_fov();
    one_by_one.engine->update_fov();
  }
  // The monsters did close in, so routes were planned.
  EXPECT_LT(phased.player().fighter.hp(), 1000);
}

using scenario::row_text;
using scenario::same_rgb;
using XY = std::pair<int, int>;
namespace proto = entity_factories;

// ---------------------------------------------------------------------------------------------
// Confusion.

TEST(Confusion, StumblesUniformlyOverTheEightDirections) {
  Scene s{{
      "#######",
      "#@....#",
      "#.....#",
      "#.....#",
      "#...k.#",
      "#.....#",
      "#######",
  }};
  Actor& kobold = s.actor_at(4, 4);
  // A million turns is far more than the 8000 stumbles, so the confusion cannot wear off during
  // the count.
  kobold.ai = std::make_unique<ConfusedEnemy>(kobold, std::move(kobold.ai), 1'000'000);
  std::map<XY, int> seen;
  constexpr int kStumbles = 8000;
  for (int i = 0; i < kStumbles; ++i) {
    // Put back by hand before each stumble. All eight neighbours of (4, 4) are open floor, so no
    // step is refused and every draw is counted.
    kobold.x = 4;
    kobold.y = 4;
    kobold.ai->perform();
    ++seen[{kobold.x - 4, kobold.y - 4}];
  }
  // All eight directions must turn up. Together with the check for (0, 0) below, this leaves no
  // room for a turn spent standing still.
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen.count({0, 0}), 0u);
  // Pearson's chi-squared against 1000 each; 24.32 is the 0.1 % point with 7 degrees of freedom.
  double chi_squared = 0;
  for (const auto& [direction, count] : seen) {
    const double expected = kStumbles / 8.0;
    // Each direction adds its squared distance from 1000, divided by 1000: a count of 1050 adds
    // 2.5. The eight counts must sum to 8000, so only seven are free, hence the 7 degrees of
    // freedom.
    chi_squared += (count - expected) * (count - expected) / expected;
  }
  EXPECT_LT(chi_squared, 24.32);
}

}  // namespace
