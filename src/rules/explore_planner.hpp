#pragma once
// Where the walks of explore and travel go next. The planner is given the player's knowledge and
// nothing else (no engine, no floor): a cell never seen is a wall to it and a monster out of view
// is not there, so its routes can never use what the player could not know.
#include <functional>
#include <vector>

#include "player_knowledge.hpp"

// The least-cost route over known walkable ground (a straight step costs 2, a diagonal one 3,
// as the monsters count) from the player to the nearest other cell that `is_goal` accepts: the
// cells after the player's, first step first, ending on the goal; empty when none can be
// reached. Blocking creatures in view are stepped round. Among equally cheap routes the choice
// depends only on the knowledge.
std::vector<Cell> route_to_nearest(const PlayerKnowledge& known, const std::function<bool(Cell)>& is_goal);

// A cell worth exploring from: known walkable ground beside a cell never seen.
bool borders_unexplored(const PlayerKnowledge& known, Cell cell);
// The route explore takes: to the nearest cell worth exploring from.
std::vector<Cell> explore_route(const PlayerKnowledge& known);
// The route to `goal`, which must be known walkable ground.
std::vector<Cell> travel_route(const PlayerKnowledge& known, Cell goal);
