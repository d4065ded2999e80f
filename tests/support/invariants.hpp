#pragma once
// Consistency checks of a running game, for tests and for the soak player (tests/soak).
//
//   for (const std::string& problem : invariants::violations(*engine)) ...
//
// `violations` looks at one moment of one game: ownership and back links, hit points and life,
// the stairs, positions. `MessageLogWatch` compares the message log with what it saw before, so
// it is fed the same log after every event.
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "components/ai.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "game_map.hpp"
#include "message_log.hpp"
#include "tile_types.hpp"

namespace invariants {

namespace detail {
inline std::string where(const Entity& entity) {
  return entity.name + " at (" + std::to_string(entity.x) + ", " + std::to_string(entity.y) + ")";
}

inline std::string xy(std::pair<int, int> p) {
  return "(" + std::to_string(p.first) + ", " + std::to_string(p.second) + ")";
}

inline void check_actor(const Actor& actor, const GameMap& map, std::vector<std::string>& out) {
  const std::string who = where(actor);
  if (actor.fighter.parent != &actor || actor.inventory.parent != &actor || actor.equipment.parent != &actor ||
      actor.level.parent != &actor) {
    out.push_back(who + ": a component does not point back at its actor");
  }

  const int hp = actor.fighter.hp();
  if (actor.fighter.max_hp <= 0) out.push_back(who + ": max_hp " + std::to_string(actor.fighter.max_hp));
  if (hp < 0 || hp > actor.fighter.max_hp)
    out.push_back(who + ": hp " + std::to_string(hp) + " outside [0, " + std::to_string(actor.fighter.max_hp) + "]");

  // Life is the AI: a living actor has hit points and one, a corpse neither.
  if (actor.ai && hp == 0) out.push_back(who + ": has an AI at 0 hp");
  if (!actor.ai && hp > 0) out.push_back(who + ": has hit points but no AI");
  if (actor.ai) {
    if (!actor.blocks_movement || actor.render_order != RenderOrder::ACTOR)
      out.push_back(who + ": alive but drawn or passable like a corpse");
    if (!map.tiles(actor.x, actor.y).walkable) out.push_back(who + ": alive on a tile nobody can stand on");
    // Every link of a confusion chain acts for this actor, and the chain ends in a plain AI.
    std::size_t depth = 0;
    for (const BaseAI* link = actor.ai.get(); link != nullptr; ++depth) {
      if (&link->entity != &actor) {
        out.push_back(who + ": an AI of its chain acts for " + link->entity.name);
        break;
      }
      const auto* confused = dynamic_cast<const ConfusedEnemy*>(link);
      if (!confused) break;
      if (confused->turns_remaining < 0)
        out.push_back(who + ": confused for " + std::to_string(confused->turns_remaining) + " turns");
      if (!confused->previous_ai) out.push_back(who + ": a confusion has nothing to restore");
      link = confused->previous_ai.get();
      if (depth > 100000) {
        out.push_back(who + ": an AI chain that does not end");
        break;
      }
    }
  } else if (actor.blocks_movement || actor.render_order != RenderOrder::CORPSE) {
    out.push_back(who + ": dead but still blocking or drawn as a living actor");
  }

  const auto& items = actor.inventory.items;
  if (static_cast<int>(items.size()) > actor.inventory.capacity)
    out.push_back(who + ": carries " + std::to_string(items.size()) + " items, capacity " +
                  std::to_string(actor.inventory.capacity));
  for (const auto& item : items) {
    if (!item) {
      out.push_back(who + ": an empty inventory slot");
      continue;
    }
    if (item->parent != &actor.inventory) out.push_back(who + ": carries " + item->name + " whose parent is elsewhere");
  }

  const auto check_slot = [&](const Item* slotted, EquipmentType type, const char* slot) {
    if (!slotted) return;
    if (!actor.inventory.contains(*slotted)) {
      out.push_back(who + ": " + slot + " slot holds an item it does not carry");
      return;
    }
    if (!slotted->equippable || slotted->equippable->equipment_type != type)
      out.push_back(who + ": " + slot + " slot holds " + slotted->name + ", which does not fit it");
  };
  check_slot(actor.equipment.weapon, EquipmentType::WEAPON, "weapon");
  check_slot(actor.equipment.armor, EquipmentType::ARMOR, "armor");
}

inline void check_item(const Item& item, std::vector<std::string>& out) {
  if (item.consumable && item.consumable->parent != &item)
    out.push_back(where(item) + ": its consumable does not point back at it");
  if (item.equippable && item.equippable->parent != &item)
    out.push_back(where(item) + ": its equippable does not point back at it");
}
}  // namespace detail

// Every way the game is inconsistent right now; empty when it is sound.
inline std::vector<std::string> violations(const Engine& engine) {
  std::vector<std::string> out;
  if (!engine.game_map || !engine.game_world || !engine.player) {
    out.push_back("the engine has no floor, world or player");
    return out;
  }
  const GameMap& map = *engine.game_map;
  if (&map.engine != &engine || &engine.game_world->engine != &engine)
    out.push_back("the floor or the world belongs to another engine");
  if (map.width <= 0 || map.height <= 0 || map.tiles.width() != map.width || map.tiles.height() != map.height ||
      map.visible.width() != map.width || map.visible.height() != map.height || map.explored.width() != map.width ||
      map.explored.height() != map.height) {
    out.push_back("the floor's grids do not match its size");
    return out;
  }

  // The stairs: exactly one tile, where the floor says.
  int stairs = 0;
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) {
      if (map.tiles(x, y) == tile_types::down_stairs) ++stairs;
      if (map.visible(x, y) && !map.explored(x, y)) out.push_back("tile " + detail::xy({x, y}) + " seen, not explored");
    }
  }
  const auto [sx, sy] = map.downstairs_location;
  if (stairs != 1) out.push_back(std::to_string(stairs) + " down stairs on the floor");
  if (!map.in_bounds(sx, sy) || !(map.tiles(sx, sy) == tile_types::down_stairs))
    out.push_back("no down stairs at downstairs_location " + detail::xy(map.downstairs_location));

  // Ownership: every entity is held exactly once, by the container it names as parent.
  std::set<const Entity*> held;
  bool player_on_floor = false;
  std::map<std::pair<int, int>, const Actor*> living_at;
  for (const auto& owned : map.entities) {
    if (!owned) {
      out.push_back("an empty entry in the floor's entity set");
      continue;
    }
    const Entity& entity = *owned;
    if (!held.insert(&entity).second) out.push_back(detail::where(entity) + " on the floor: held in two places");
    if (entity.parent != &map) out.push_back(detail::where(entity) + ": on the floor, parent elsewhere");
    if (!map.in_bounds(entity.x, entity.y)) {
      out.push_back(detail::where(entity) + ": outside the " + std::to_string(map.width) + " x " +
                    std::to_string(map.height) + " floor");
      continue;  // the checks below read the tile under it
    }
    if (&entity == engine.player) player_on_floor = true;
    if (const auto* actor = dynamic_cast<const Actor*>(&entity)) {
      detail::check_actor(*actor, map, out);
      if (actor->ai) {
        auto [it, fresh] = living_at.emplace(std::pair{actor->x, actor->y}, actor);
        if (!fresh) out.push_back(detail::where(*actor) + ": shares its tile with " + it->second->name);
      }
      for (const auto& item : actor->inventory.items) {
        if (!item) continue;
        if (!held.insert(item.get()).second)
          out.push_back(item->name + " carried by " + actor->name + ": held in two places");
        detail::check_item(*item, out);
      }
    } else if (const auto* item = dynamic_cast<const Item*>(&entity)) {
      detail::check_item(*item, out);
    }
  }
  if (!player_on_floor) out.push_back("the player is not in the current floor's entity set");
  return out;
}

// The log only grows: messages are appended, and the newest one may only have its count raised.
class MessageLogWatch {
 public:
  // Forgets what was seen, for a new game.
  void reset() { seen_.clear(); }

  // Compares `log` with the log seen last time, then remembers it. Without `full` only the
  // length and the last message seen are compared, which keeps a check per event cheap.
  std::vector<std::string> observe(const MessageLog& now, bool full = true) {
    std::vector<std::string> out;
    if (now.size() < seen_.size()) {
      out.push_back("the message log shrank from " + std::to_string(seen_.size()) + " to " +
                    std::to_string(now.size()) + " messages");
      remember(now, 0);
      return out;
    }
    const std::size_t first = full || seen_.empty() ? 0 : seen_.size() - 1;
    for (std::size_t i = first; i < seen_.size(); ++i) {
      const Seen& was = seen_[i];
      const Message is = now[i];
      const bool last = i + 1 == seen_.size();
      const bool count_ok = last ? is.count >= was.count : is.count == was.count;
      if (is.plain_text != was.text || !same(is.fg, was.fg) || !count_ok) {
        const Message before{was.text, was.fg, was.count};
        out.push_back("message " + std::to_string(i) + " changed from \"" + before.full_text() + "\" to \"" +
                      is.full_text() + "\"");
      }
    }
    for (std::size_t i = seen_.empty() ? 0 : seen_.size() - 1; i < now.size(); ++i) {
      if (now[i].count < 1)
        out.push_back("message " + std::to_string(i) + " has count " + std::to_string(now[i].count));
    }
    if (!out.empty()) {
      remember(now, 0);  // report a change once
      return out;
    }
    if (!seen_.empty()) seen_.back().count = now[seen_.size() - 1].count;
    remember(now, seen_.size());
    return out;
  }

 private:
  // What was seen of a message, kept apart from the log, which may drop its texts.
  struct Seen {
    std::string text;
    color::Color fg;
    int count;
  };

  // Keeps the messages of `now` from `from` on, after the first `from` seen.
  void remember(const MessageLog& now, std::size_t from) {
    seen_.resize(from);
    for (std::size_t i = from; i < now.size(); ++i) {
      const Message m = now[i];
      seen_.push_back({std::string{m.plain_text}, m.fg, m.count});
    }
  }

  static bool same(color::Color a, color::Color b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

  std::vector<Seen> seen_;
};

}  // namespace invariants
