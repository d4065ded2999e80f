/*
 * Builds a record of what the player can know of the current floor and answers questions from it.
 * knowledge_of takes terrain only from explored tiles and lists other entities only on visible
 * ones, then sorts that list and notes where the log ends. The queries read the record alone, not
 * the engine.
 */
#include "player_knowledge.hpp"

#include <algorithm>

#include "engine.hpp"
#include "entity.hpp"
#include "game_map.hpp"
#include "tile_types.hpp"

namespace {
Terrain terrain_of(const tile_dt& tile) {
  // Tested first, since walkable alone would turn the stairs into plain floor or wall.
  if (tile == tile_types::down_stairs) return Terrain::down_stairs;
  return tile.walkable ? Terrain::floor : Terrain::wall;
}

SeenEntity::Kind kind_of(const Entity& entity) {
  if (const auto* actor = dynamic_cast<const Actor*>(&entity)) {
    // Any living actor counts as hostile, which relies on knowledge_of skipping the player before
    // it calls this.
    return actor->is_alive() ? SeenEntity::Kind::hostile : SeenEntity::Kind::remains;
  }
  return dynamic_cast<const Item*>(&entity) ? SeenEntity::Kind::item : SeenEntity::Kind::remains;
}

LogMark mark_of(const MessageLog& log) {
  if (log.empty()) return {};
  const Message last = log.back();
  // A stacked repeat leaves the size alone and raises only the count, say from 1 to 2, so both are
  // kept. The text is copied because the log's view of it ends once that text is dropped.
  return {log.size(), std::string{last.plain_text}, last.count};
}
}  // namespace

bool PlayerKnowledge::known_walkable(int x, int y) const {
  if (!in_bounds(x, y)) return false;
  const Terrain ground = terrain(x, y);
  return ground == Terrain::floor || ground == Terrain::down_stairs;
}

std::optional<Cell> PlayerKnowledge::down_stairs() const {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (terrain(x, y) == Terrain::down_stairs) return Cell{x, y};
  return std::nullopt;
}

// The pointers lead into in_view, so they hold only while that vector is alive and unchanged.
std::vector<const SeenEntity*> PlayerKnowledge::hostiles() const {
  std::vector<const SeenEntity*> found;
  for (const SeenEntity& seen : in_view)
    if (seen.kind == SeenEntity::Kind::hostile) found.push_back(&seen);
  return found;
}

PlayerKnowledge knowledge_of(const Engine& engine) {
  const GameMap& map = *engine.game_map;
  PlayerKnowledge known;
  known.width = map.width;
  known.height = map.height;
  known.floor = engine.game_world ? engine.game_world->current_floor : 0;
  known.explored = map.explored;
  known.visible = map.visible;
  known.terrain = Grid<Terrain>(map.width, map.height, Terrain::unknown);
  for (int y = 0; y < map.height; ++y)
    for (int x = 0; x < map.width; ++x)
      if (map.explored(x, y)) known.terrain(x, y) = terrain_of(map.tiles(x, y));
  const Actor& player = *engine.player;
  known.player = {player.x, player.y};
  known.hp = player.fighter.hp();
  for (const auto& entity : map.entities) {
    // The bounds test must come before the visibility lookup, which is indexed by the entity's
    // position.
    if (entity.get() == &player || !map.in_bounds(entity->x, entity->y) || !map.visible(entity->x, entity->y)) continue;
    known.in_view.push_back({kind_of(*entity), entity->x, entity->y, entity->name, entity->blocks_movement});
  }
  // The floor's own order is unspecified: the knowledge must not depend on it.
  std::sort(known.in_view.begin(), known.in_view.end());
  known.log = mark_of(engine.message_log);
  return known;
}
