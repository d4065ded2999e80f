#include "walk.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "explore_planner.hpp"

namespace {
// Names in the walks' lines read as in a sentence: "a kobold", "an imp".
std::string lower(std::string_view name) {
  std::string out{name};
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
std::string with_article(std::string_view name) {
  const std::string text = lower(name);
  const bool vowel = !text.empty() && std::string_view{"aeiou"}.find(text.front()) != std::string_view::npos;
  return (vowel ? "an " : "a ") + text;
}

// A creature in view now that was not in view at the last step: each one in view then, of the
// same name and within one step of it (a creature moves one cell a turn), accounts for one now.
const SeenEntity* newly_in_view(const PlayerKnowledge& before, const PlayerKnowledge& after) {
  std::vector<const SeenEntity*> unaccounted = before.hostiles();
  for (const SeenEntity* now : after.hostiles()) {
    const auto same = std::find_if(unaccounted.begin(), unaccounted.end(), [now](const SeenEntity* then) {
      return then->name == now->name && std::abs(then->x - now->x) <= 1 && std::abs(then->y - now->y) <= 1;
    });
    if (same == unaccounted.end()) return now;
    unaccounted.erase(same);
  }
  return nullptr;
}

// An item in view on a cell that had never been seen: items lie still (the player's own drops
// are seen as they fall), so one on a cell seen before was seen then.
const SeenEntity* first_seen_item(const PlayerKnowledge& before, const PlayerKnowledge& after) {
  for (const SeenEntity& seen : after.in_view)
    if (seen.kind == SeenEntity::Kind::item && !before.explored(seen.x, seen.y)) return &seen;
  return nullptr;
}

bool stairs_first_seen(const PlayerKnowledge& before, const PlayerKnowledge& after) {
  const std::optional<Cell> stairs = after.down_stairs();
  return stairs && !before.explored(stairs->first, stairs->second);
}

std::string nothing_left(const PlayerKnowledge& now, const WalkWords& words) {
  std::string line = "Nothing left to explore.";
  if (now.down_stairs() && !words.travel_down_key.empty())
    line += " Press " + words.travel_down_key + " to travel to the way down.";
  return line;
}

// Where the walk ends, or nothing for explore, which ends where it finds nothing more.
std::optional<Cell> goal_of(const Walk& walk, const PlayerKnowledge& now) {
  switch (walk.kind) {
    case WalkKind::explore: return std::nullopt;
    case WalkKind::travel_down: return now.down_stairs();
    case WalkKind::travel_to: return walk.goal;
  }
  return std::nullopt;
}

// The stops that depend only on where the walk stands now: at its goal, or with nowhere to go.
std::optional<WalkStop> stop_here(const Walk& walk, const PlayerKnowledge& now, const WalkWords& words) {
  if (walk.kind == WalkKind::travel_down && !now.down_stairs())
    return WalkStop{StopReason::no_way_down, "You have not found the way down."};
  if (const std::optional<Cell> goal = goal_of(walk, now); goal && *goal == now.player)
    return WalkStop{StopReason::goal_reached, ""};
  if (!walk_route(walk, now).empty()) return std::nullopt;
  if (walk.kind == WalkKind::explore) return WalkStop{StopReason::nothing_left, nothing_left(now, words)};
  return WalkStop{StopReason::no_route, "You know no way there."};
}
}  // namespace

int walk_step_limit(const PlayerKnowledge& known) { return known.width * known.height; }

std::vector<Cell> walk_route(const Walk& walk, const PlayerKnowledge& now) {
  if (walk.kind == WalkKind::explore) return explore_route(now);
  const std::optional<Cell> goal = goal_of(walk, now);
  if (!goal) return {};
  return travel_route(now, *goal);
}

std::optional<WalkStop> walk_refusal(const Walk& walk, const PlayerKnowledge& now, const WalkWords& words) {
  if (const auto hostiles = now.hostiles(); !hostiles.empty())
    return WalkStop{StopReason::monster_in_view, "Not with " + with_article(hostiles.front()->name) + " in view."};
  return stop_here(walk, now, words);
}

std::optional<WalkStop> walk_stop(const Walk& walk, const PlayerKnowledge& before, const PlayerKnowledge& after,
                                  const WalkWords& words) {
  if (const SeenEntity* creature = newly_in_view(before, after)) {
    std::string line = with_article(creature->name) + " comes into view.";
    line.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(line.front())));
    return WalkStop{StopReason::monster_in_view, line};
  }
  if (after.hp < before.hp) return WalkStop{StopReason::hurt, "You stop: you are hurt."};
  if (after.log != before.log) return WalkStop{StopReason::log_message, ""};
  if (const SeenEntity* item = first_seen_item(before, after))
    return WalkStop{StopReason::item_seen, "You see " + with_article(item->name) + "."};
  if (walk.kind == WalkKind::explore && stairs_first_seen(before, after))
    return WalkStop{StopReason::stairs_seen, "You have found the way down."};
  if (std::optional<WalkStop> here = stop_here(walk, after, words)) return here;
  if (walk.steps >= walk_step_limit(after))
    return WalkStop{StopReason::circles, "You stop: you are going round in circles."};
  return std::nullopt;
}
