#include "components/ai.hpp"

#include <array>
#include <cstdlib>

#include "engine.hpp"
#include "entity.hpp"
#include "path_search.hpp"
#include "random.hpp"

namespace {
constexpr std::int8_t blocking_entity_cost = 10;

bool is_neighbour(const Actor& actor, std::pair<int, int> tile) {
  const int dx = tile.first - actor.x;
  const int dy = tile.second - actor.y;
  return std::max(std::abs(dx), std::abs(dy)) == 1;
}

// The snapshot in force on this thread, if any.
thread_local const TerrainSnapshot* active_snapshot = nullptr;

// 1 where the tile can be walked on, 0 where it never can.
CostGrid walkable_costs(const GameMap& map) {
  CostGrid cost{map.width, map.height, 0};
  for (int y = 0; y < map.height && map.width > 0; ++y) {
    const tile_dt* tile = &map.tiles(0, y);
    std::int8_t* out = &cost(0, y);
    for (int x = 0; x < map.width; ++x) out[x] = tile[x].walkable ? 1 : 0;
  }
  return cost;
}
}  // namespace

TerrainSnapshot::TerrainSnapshot(const GameMap& map)
    : map_{map}, walkable_{walkable_costs(map)}, outer_{active_snapshot} {
  active_snapshot = this;
}

TerrainSnapshot::~TerrainSnapshot() { active_snapshot = outer_; }

CostGrid monster_cost_grid(const GameMap& map) {
  const TerrainSnapshot* snapshot = active_snapshot;
  CostGrid cost = snapshot && &snapshot->map_ == &map ? snapshot->walkable_ : walkable_costs(map);
  for (const auto& entity : map.entities) {
    if (!entity->blocks_movement || !map.in_bounds(entity->x, entity->y)) continue;
    std::int8_t& cell = cost(entity->x, entity->y);
    if (cell != 0) cell = static_cast<std::int8_t>(cell + blocking_entity_cost);
  }
  return cost;
}

std::vector<std::pair<int, int>> BaseAI::get_path_to(int dest_x, int dest_y) const {
  return find_path(monster_cost_grid(*engine().game_map), {entity.x, entity.y}, {dest_x, dest_y});
}

void HostileEnemy::perform() {
  const Actor& target = *engine().player;
  const int dx = target.x - entity.x;
  const int dy = target.y - entity.y;
  const int distance = std::max(std::abs(dx), std::abs(dy));

  if (engine().game_map->visible(entity.x, entity.y)) {
    if (distance <= 1) {
      MeleeAction{entity, dx, dy}.perform();
      return;
    }
    path = get_path_to(target.x, target.y);
  }

  // A stored step can lie more than a tile away: after a refused move lost a step, or after a
  // confusion moved the monster. Moving by that offset would jump walls, so plan afresh to the
  // same destination instead.
  if (!path.empty() && !is_neighbour(entity, path.front())) path = get_path_to(path.back().first, path.back().second);

  if (!path.empty()) {
    const auto [step_x, step_y] = path.front();
    path.erase(path.begin());  // the step is used up even if the move is refused
    MovementAction{entity, step_x - entity.x, step_y - entity.y}.perform();
    return;
  }
  WaitAction{entity}.perform();
}

std::unique_ptr<BaseAI> HostileEnemy::clone_for(Actor& actor) const {
  auto copy = std::make_unique<HostileEnemy>(actor);
  copy->path = path;
  return copy;
}

void ConfusedEnemy::perform() {
  if (turns_remaining <= 0) {
    engine().message_log.add_message("The " + entity.name + " is no longer confused.");
    // Swapping the AI destroys this object: keep it alive until this call returns.
    std::unique_ptr<BaseAI> self = std::exchange(entity.ai, std::move(previous_ai));
    return;
  }
  static constexpr std::array<std::pair<int, int>, 8> directions{{
      {-1, -1},
      {0, -1},
      {1, -1},
      {-1, 0},
      {1, 0},
      {-1, 1},
      {0, 1},
      {1, 1},
  }};
  const auto [direction_x, direction_y] = directions[engine().stumbles().index(directions.size())];
  turns_remaining -= 1;  // before the bump, so a refused bump still uses up the turn
  BumpAction{entity, direction_x, direction_y}.perform();
}

std::unique_ptr<BaseAI> ConfusedEnemy::clone_for(Actor& actor) const {
  return std::make_unique<ConfusedEnemy>(actor, previous_ai ? previous_ai->clone_for(actor) : nullptr, turns_remaining);
}
