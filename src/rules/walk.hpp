#pragma once
// The walks of explore and travel: where each goes and when it stops. A walk is taken one
// ordinary step a turn by the screens; everything it decides is decided here from the player's
// knowledge before and after a step, never from the game itself.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "player_knowledge.hpp"

enum class WalkKind {
  explore,      // toward the nearest known ground beside a cell never seen
  travel_down,  // to the down stairs, once they are seen
  travel_to,    // to a cell of explored ground (a click)
};

struct Walk {
  WalkKind kind = WalkKind::explore;
  Cell goal{0, 0};  // travel_to's cell
  // Steps taken so far, against walking in circles.
  int steps = 0;
};

enum class StopReason {
  monster_in_view,  // a hostile creature came into view (or was in view at the start)
  hurt,             // the player lost hit points
  log_message,      // the log gained a line: the line itself says why
  item_seen,        // an item came into view for the first time on this floor
  stairs_seen,      // the down stairs came into view for the first time (explore only)
  no_way_down,      // travel_down before the stairs were seen
  goal_reached,     // the player stands on the travel's goal
  nothing_left,     // explore: no known ground beside a cell never seen can be reached
  no_route,         // travel: the goal cannot be reached over known ground
  circles,          // the walk took more steps than could ever be needed
};

struct WalkStop {
  StopReason reason;
  // What the log says, in the game's voice; empty for a stop that needs no word.
  std::string message;
  bool operator==(const WalkStop&) const = default;
};

// How to travel to the way down, for the "Nothing left to explore." line: the name of a key of
// travel_down (the line names none when it is empty).
struct WalkWords {
  std::string travel_down_key;
};

// Why a walk cannot start from here, or nothing when it can.
std::optional<WalkStop> walk_refusal(const Walk& walk, const PlayerKnowledge& now, const WalkWords& words);
// The route the walk would take from here (empty when it has nowhere to go).
std::vector<Cell> walk_route(const Walk& walk, const PlayerKnowledge& now);
// The stop rules, in order, after a step: `before` is what the player knew before it, `after`
// what they know now; `walk.steps` counts the step just taken. Nothing while the walk goes on.
std::optional<WalkStop> walk_stop(const Walk& walk, const PlayerKnowledge& before, const PlayerKnowledge& after,
                                  const WalkWords& words);

// The most steps any walk takes on a floor of this size.
int walk_step_limit(const PlayerKnowledge& known);
