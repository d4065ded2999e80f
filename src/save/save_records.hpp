#pragma once
// The plain records a save is read into, checked but not yet built into game objects: what the
// reader produces and the game builder consumes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "color.hpp"
#include "equipment_types.hpp"
#include "message_log.hpp"
#include "render_order.hpp"
#include "save_format.hpp"
#include "tile_types.hpp"

namespace save_format {

// A message as the reader holds it until the log is built. With its number in the payload and
// the message itself, it is what one message costs beyond its text.
struct CountedMessage {
  std::uint32_t entry;
  std::int32_t count;
};
static_assert(sizeof(std::int32_t) + sizeof(CountedMessage) + sizeof(Message) <= limits::loaded_message_bytes,
              "a loaded message costs more than the load budget counts for it");
inline constexpr std::size_t loaded_message_cost = limits::loaded_message_bytes;
// The longest log the limits allow must fit, with room for the largest floor beside it.
static_assert(limits::max_messages * loaded_message_cost + (16u << 20) <= limits::max_loaded_bytes,
              "the load budget cannot hold the longest log allowed");

struct EntityFields {
  std::pair<int, int> xy;
  char32_t char_;
  color::Color color;
  std::string name;
  bool blocks_movement;
  RenderOrder render_order;
};

enum class ConsumableTag { healing, lightning, confusion, fireball };
struct ConsumableRecord {
  ConsumableTag tag;
  int a = 0;  // amount, damage or number_of_turns
  int b = 0;  // maximum_range or radius
};

enum class EquippableTag { dagger, sword, leather_armor, chain_mail };
struct EquippableRecord {
  EquippableTag tag;
  EquipmentType equipment_type;
  int power_bonus;
  int defense_bonus;
};

struct ItemRecord {
  EntityFields fields;
  std::optional<ConsumableRecord> consumable;
  std::optional<EquippableRecord> equippable;
};

// One link of an AI chain, outermost first. A HostileEnemy ends the chain; a ConfusedEnemy
// that ends it has an empty previous_ai.
struct AiLink {
  bool confused;
  int turns_remaining = 0;
  std::vector<std::pair<int, int>> path;
};

struct ActorRecord {
  EntityFields fields;
  std::vector<AiLink> ai;  // empty: dead
  int max_hp, hp, base_defense, base_power;
  int current_level, current_xp, level_up_base, level_up_factor, xp_given;
  int capacity;
  std::vector<ItemRecord> items;
  std::optional<std::size_t> weapon, armor;  // indices into `items`
};

using EntityRecord = std::variant<ActorRecord, ItemRecord>;

struct MapRecord {
  int width, height;
  std::vector<tile_dt> palette;
  std::vector<std::uint32_t> cells;
  std::string visible, explored;
  std::pair<int, int> downstairs_location;
  std::vector<EntityRecord> entities;
  std::vector<std::int64_t> ids;  // parallel to `entities`
};

struct WorldRecord {
  int map_width, map_height, max_rooms, room_min_size, room_max_size, current_floor;
};

// The message log as tables and numbers into them, the way the payload holds it: a long
// log becomes Message objects only once the whole save is known good.
struct LogRecord {
  struct Entry {
    std::size_t text;
    std::size_t color;
  };
  using Counted = CountedMessage;
  std::vector<std::string> texts;
  std::vector<color::Color> colors;
  std::vector<Entry> entries;
  std::vector<Counted> messages;
};

struct EngineRecord {
  std::size_t player;  // index into map.entities
  std::pair<int, int> mouse_location;
  std::int64_t turn = 0;
  std::optional<std::uint64_t> seed;  // a seed the player chose
  std::string recording;
  std::int64_t started = 0;
  std::map<std::string, std::int64_t> kills;
  WorldRecord world;
  MapRecord map;
  LogRecord log;
};

}  // namespace save_format
