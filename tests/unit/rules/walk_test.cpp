/*
 * Checks how a walk finds its way and when it ends. Small maps drawn as text become
 * PlayerKnowledge values through known(); the planner test compares the route found in such a map
 * with the expected cells, and the stop test hands walk_stop() a pair of them, from before and
 * after a step. What a drawing cannot show, such as hit points or the log, is changed by a
 * function in the case before the rules are asked.
 */
#include "walk.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "explore_planner.hpp"
#include "player_knowledge.hpp"

namespace {
// A knowledge drawn as text: '#' wall, '.' floor, '>' the down stairs, '?' a cell never seen,
// '@' the player, 'k' a kobold and '!' a potion in view (on floor). Every cell but '?' is
// explored and in view.
PlayerKnowledge known(const std::vector<std::string>& rows) {
  PlayerKnowledge k;
  // The first row sets the width for all of them, so the rows have to be equally long, and there
  // must be at least one, because front() needs it.
  k.width = static_cast<int>(rows.front().size());
  k.height = static_cast<int>(rows.size());
  k.explored = Grid<bool>(k.width, k.height, true);
  k.visible = Grid<bool>(k.width, k.height, true);
  k.terrain = Grid<Terrain>(k.width, k.height, Terrain::floor);
  k.hp = 30;
  for (int y = 0; y < k.height; ++y)
    for (int x = 0; x < k.width; ++x) {
      switch (rows[y][x]) {
        case '#': k.terrain(x, y) = Terrain::wall; break;
        case '>': k.terrain(x, y) = Terrain::down_stairs; break;
        case '?':
          k.terrain(x, y) = Terrain::unknown;
          k.explored(x, y) = k.visible(x, y) = false;
          break;
        // The grid was filled with floor, so the ground under a player, a kobold or a potion stays
        // floor. A drawing without '@' leaves the player at its default place.
        case '@': k.player = {x, y}; break;
        case 'k': k.in_view.push_back({SeenEntity::Kind::hostile, x, y, "Kobold", true}); break;
        case '!': k.in_view.push_back({SeenEntity::Kind::item, x, y, "Health Potion", false}); break;
        default: break;
      }
    }
  return k;
}
}  // namespace

// GoogleTest finds this by the namespace of its argument, so it stands beside WalkStop in the
// global namespace and not in the unnamed one above. With it a failed comparison shows the reason
// and the message.
void PrintTo(const WalkStop& stop, std::ostream* out) {
  *out << "stop " << static_cast<int>(stop.reason) << " '" << stop.message << "'";
}

TEST(ExplorePlanner, GoesToTheNearestKnownGroundBesideTheUnseenOverKnownGroundOnly) {
  struct Case {
    const char* what;
    std::vector<std::string> map;
    std::vector<Cell> route;
  };
  // A route leaves out the cell the player stands on and ends with the goal. In the first map the
  // player is at (3, 0): the floor beside the left '?' is one step away at (2, 0), that beside the
  // right one three steps away at (6, 0).
  const std::vector<Case> cases{
      {"the nearest of two", {"#?.@...?#"}, {{2, 0}}},
      {"a creature in view that blocks is stepped round", {"######", "#@k.?#", "#....#", "######"}, {{2, 2}, {3, 2}}},
      {"nothing beside the unseen", {"#@..#"}, {}},
      {"the unseen behind a wall is no way", {"#@.#?"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(explore_route(known(c.map)), c.route);
  }
  // A cell never seen is a wall, however short the way through it.
  EXPECT_EQ(travel_route(known({"#@.?.#"}), {4, 0}), std::vector<Cell>{});
  // The unseen cell (2, 0) lies straight between the player and the stairs, so the route takes two
  // diagonal steps round it through (2, 1).
  EXPECT_EQ(travel_route(known({"#@?>#", "#...#"}), {3, 0}), (std::vector<Cell>{{2, 1}, {3, 0}}));
  EXPECT_EQ(travel_route(known({"#@..>#"}), {4, 0}), (std::vector<Cell>{{2, 0}, {3, 0}, {4, 0}}));
}

// The stop rules after one step, from the knowledge before and after it.
TEST(WalkStopRules, StopOrGoOnFromWhatThePlayerKnewBeforeAndKnowsAfter) {
  struct Case {
    const char* what;
    Walk walk;
    std::vector<std::string> before;
    std::vector<std::string> after;
    // Applied to the knowledge drawn from after, for what a map cannot show; none leaves it as
    // drawn.
    std::function<void(PlayerKnowledge&)> change;
    std::optional<WalkStop> stop;
  };
  const auto none = [](PlayerKnowledge&) {};
  const Walk explore{WalkKind::explore, {0, 0}, 1};
  // (0, 0) is a wall in the maps, yet this walk ends on the stairs at (3, 0): its goal comes from
  // the terrain, not from this cell.
  const Walk down{WalkKind::travel_down, {0, 0}, 1};
  const std::vector<std::string> corridor{"#@.....?"};
  const std::vector<std::string> on{"#.@....?"};
  const std::vector<Case> cases{
      {"nothing new: on", explore, corridor, on, none, std::nullopt},
      {"a kobold comes into view",
       explore,
       corridor,
       {"#.@..k.?"},
       none,
       WalkStop{StopReason::monster_in_view, "A kobold comes into view."}},
      {"a kobold in view one cell from where it was is the one seen then",
       explore,
       {"#@...k.?", "#......?"},
       {"#.@.k..?", "#......?"},
       none,
       std::nullopt},
      {"a second kobold is new",
       explore,
       {"#@...k.?", "#......?"},
       {"#.@.kk.?", "#......?"},
       none,
       WalkStop{StopReason::monster_in_view, "A kobold comes into view."}},
      {"hurt", explore, corridor, on, [](PlayerKnowledge& k) { k.hp -= 1; },
       WalkStop{StopReason::hurt, "You stop: you are hurt."}},
      {"healed is no stop", explore, corridor, on, [](PlayerKnowledge& k) { k.hp += 1; }, std::nullopt},
      {"a line in the log", explore, corridor, on,
       [](PlayerKnowledge& k) {
         k.log = {1, "Hello.", 1};
       },
       WalkStop{StopReason::log_message, ""}},
      {"a line said again", explore, corridor, on, [](PlayerKnowledge& k) { k.log.last_count = 2; },
       WalkStop{StopReason::log_message, ""}},
      {"an item on a cell never seen before",
       explore,
       {"#@...???"},
       {"#.@..!.?"},
       none,
       WalkStop{StopReason::item_seen, "You see a health potion."}},
      {"an item seen before", explore, {"#@...!.?"}, {"#.@..!.?"}, none, std::nullopt},
      {"the stairs first seen, exploring",
       explore,
       {"#@...???"},
       {"#.@..>.?"},
       none,
       WalkStop{StopReason::stairs_seen, "You have found the way down."}},
      {"the stairs first seen, travelling there", down, {"#@...???"}, {"#.@..>.?"}, none, std::nullopt},
      {"at the stairs",
       down,
       {"#.@>..?"},
       {"#..@..?"},
       [](PlayerKnowledge& k) { k.terrain(3, 0) = Terrain::down_stairs; },
       WalkStop{StopReason::goal_reached, ""}},
      {"nothing left",
       explore,
       {"#@..#"},
       {"#.@.#"},
       none,
       WalkStop{StopReason::nothing_left, "Nothing left to explore."}},
      {"nothing left, the way down known",
       explore,
       {"#@.>#"},
       {"#.@>#"},
       none,
       WalkStop{StopReason::nothing_left, "Nothing left to explore. Press t to travel to the way down."}},
      {"no way to the goal",
       {WalkKind::travel_to, {5, 0}, 1},
       {"#@..#.#"},
       {"#.@.#.#"},
       none,
       WalkStop{StopReason::no_route, "You know no way there."}},
      {"walking in circles",
       {WalkKind::explore, {0, 0}, 8},
       corridor,
       on,
       none,
       WalkStop{StopReason::circles, "You stop: you are going round in circles."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlayerKnowledge after = known(c.after);
    c.change(after);
    // The list holds the key "t", which comes back in the message of the case where nothing is
    // left and the way down is known.
    EXPECT_EQ(walk_stop(c.walk, known(c.before), after, {"t"}), c.stop);
  }
}
