#include "save_codec.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "engine.hpp"
#include "entity.hpp"
#include "game_map.hpp"

// The payload is one JSON document:
//
//   {"format": "velkaran-save", "version": 1,
//    "engine": {"player": <entity id>, "mouse_location": [x, y],
//               "message_log": [{"plain_text": ..., "fg": [r, g, b], "count": n}, ...],
//               "game_world": {"map_width": ..., ..., "current_floor": n},
//               "game_map": {"width": w, "height": h, "downstairs_location": [x, y],
//                            "tiles": {"palette": [<tile>, ...], "cells": [<palette index>, ...]},
//                            "visible": "0110...", "explored": "1110...",
//                            "entities": [{"id": 0, "kind": "Actor", ...}, ...]}}}
//
// Grids are row-major (index y * width + x), like Grid itself. Only the floor entities carry ids;
// items in an inventory are nested in their carrier's record, and equipment slots name an index
// into that list, so an equipped item can only ever be one its owner carries. Back links
// (parents, an AI's actor, the floor's and world's engine) are not stored: they follow from
// where a record sits and are rebuilt on load.
//
// Decoding runs in two phases. The first reads the whole document into plain records and checks
// every kind, reference, size, position and range; it builds no game object, so a rejected save
// leaves nothing half made. The second builds the objects from records that are known good.

namespace {

using Json = nlohmann::ordered_json;  // keeps fields in the order written, for readable saves

constexpr const char* kFormat = "velkaran-save";
constexpr std::int64_t kVersion = 1;

// Limits that keep a hostile or damaged save from asking for absurd allocations, or from
// pushing later arithmetic (power + bonus, base + level * factor, xp gains) out of int range.
constexpr std::int64_t kMaxMapSide = 1000;
constexpr std::int64_t kMaxCoordinate = 1'000'000;  // carried items keep their old floor position
constexpr std::int64_t kMaxStat = 1'000'000;
constexpr std::int64_t kMaxLevel = 10'000;
constexpr std::int64_t kMaxLevelUpFactor = 100'000;
constexpr std::int64_t kMaxXp = 1'000'000'000;
constexpr std::int64_t kMaxCapacity = 1000;
constexpr std::int64_t kMaxMessageCount = 1'000'000'000;
constexpr std::int64_t kMaxFloor = 1'000'000;
constexpr std::int64_t kMaxRooms = 10'000;
constexpr std::int64_t kMaxCodePoint = 0x10FFFF;
constexpr std::size_t kMaxNameBytes = 1024;
constexpr std::size_t kMaxMessageBytes = 4096;
constexpr std::size_t kMaxMessages = 1'000'000;
constexpr std::size_t kMaxEntities = 100'000;
// Every confusion scroll read on a confused monster wraps its AI once more; no honest game gets
// anywhere near this.
constexpr std::size_t kMaxAiDepth = 256;

// ---- shared names ---------------------------------------------------------------------------

const char* render_order_name(RenderOrder order) {
  switch (order) {
    case RenderOrder::CORPSE: return "CORPSE";
    case RenderOrder::ITEM: return "ITEM";
    case RenderOrder::ACTOR: return "ACTOR";
  }
  throw std::runtime_error("cannot save render order " + std::to_string(static_cast<int>(order)));
}

const char* equipment_type_name(EquipmentType type) {
  switch (type) {
    case EquipmentType::WEAPON: return "WEAPON";
    case EquipmentType::ARMOR: return "ARMOR";
  }
  throw std::runtime_error("cannot save equipment type " + std::to_string(static_cast<int>(type)));
}

// ---- encoding -------------------------------------------------------------------------------

Json encode_rgb(color::Color c) { return Json::array({c.r, c.g, c.b}); }
Json encode_rgba(TCOD_ColorRGBA c) { return Json::array({c.r, c.g, c.b, c.a}); }
Json encode_xy(std::pair<int, int> p) { return Json::array({p.first, p.second}); }

Json encode_graphic(const graphic_dt& g) {
  Json out;
  out["ch"] = g.ch;
  out["fg"] = encode_rgba(g.fg);
  out["bg"] = encode_rgba(g.bg);
  return out;
}

Json encode_tile(const tile_dt& t) {
  Json out;
  out["walkable"] = t.walkable;
  out["transparent"] = t.transparent;
  out["dark"] = encode_graphic(t.dark);
  out["light"] = encode_graphic(t.light);
  return out;
}

// A sortable key holding every field of a tile, for building the palette in O(n log n).
using TileKey = std::array<int, 20>;
TileKey tile_key(const tile_dt& t) {
  auto g = [](const graphic_dt& x, int* out) {
    const int values[9] = {x.ch, x.fg.r, x.fg.g, x.fg.b, x.fg.a, x.bg.r, x.bg.g, x.bg.b, x.bg.a};
    std::copy(values, values + 9, out);
  };
  TileKey key{};
  key[0] = t.walkable;
  key[1] = t.transparent;
  g(t.dark, key.data() + 2);
  g(t.light, key.data() + 11);
  return key;
}

Json encode_tiles(const Grid<tile_dt>& tiles) {
  Json palette = Json::array();
  Json cells = Json::array();
  std::map<TileKey, int> index_of;
  for (const tile_dt& tile : tiles) {
    auto [it, added] = index_of.emplace(tile_key(tile), static_cast<int>(palette.size()));
    if (added) palette.push_back(encode_tile(tile));
    cells.push_back(it->second);
  }
  Json out;
  out["palette"] = std::move(palette);
  out["cells"] = std::move(cells);
  return out;
}

std::string encode_flags(const Grid<bool>& grid) {
  std::string out;
  out.reserve(grid.size());
  for (bool flag : grid) out.push_back(flag ? '1' : '0');
  return out;
}

void encode_entity_fields(Json& out, const Entity& e) {
  out["x"] = e.x;
  out["y"] = e.y;
  out["char"] = static_cast<std::uint32_t>(e.char_);
  out["color"] = encode_rgb(e.color);
  out["name"] = e.name;
  out["blocks_movement"] = e.blocks_movement;
  out["render_order"] = render_order_name(e.render_order);
}

// The AI chain, innermost first in the loop below so the JSON nests without recursion here.
Json encode_ai(const BaseAI* ai) {
  std::vector<const BaseAI*> chain;
  for (const BaseAI* link = ai; link != nullptr;) {
    chain.push_back(link);
    const auto* confused = dynamic_cast<const ConfusedEnemy*>(link);
    link = confused ? confused->previous_ai.get() : nullptr;
  }
  Json inner = nullptr;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    Json node;
    if (const auto* hostile = dynamic_cast<const HostileEnemy*>(*it)) {
      node["kind"] = "HostileEnemy";
      Json path = Json::array();
      for (const auto& step : hostile->path) path.push_back(encode_xy(step));
      node["path"] = std::move(path);
    } else if (const auto* confused = dynamic_cast<const ConfusedEnemy*>(*it)) {
      node["kind"] = "ConfusedEnemy";
      node["turns_remaining"] = confused->turns_remaining;
      node["previous_ai"] = std::move(inner);
    } else {
      throw std::runtime_error("cannot save an AI of kind " + std::string((*it)->kind()));
    }
    inner = std::move(node);
  }
  return inner;
}

Json encode_consumable(const Consumable* c) {
  if (c == nullptr) return nullptr;
  Json out;
  out["kind"] = std::string(c->kind());
  if (const auto* heal = dynamic_cast<const HealingConsumable*>(c)) {
    out["amount"] = heal->amount;
  } else if (const auto* lightning = dynamic_cast<const LightningDamageConsumable*>(c)) {
    out["damage"] = lightning->damage;
    out["maximum_range"] = lightning->maximum_range;
  } else if (const auto* confusion = dynamic_cast<const ConfusionConsumable*>(c)) {
    out["number_of_turns"] = confusion->number_of_turns;
  } else if (const auto* fireball = dynamic_cast<const FireballDamageConsumable*>(c)) {
    out["damage"] = fireball->damage;
    out["radius"] = fireball->radius;
  } else {
    throw std::runtime_error("cannot save a consumable of kind " + std::string(c->kind()));
  }
  return out;
}

Json encode_equippable(const Equippable* e) {
  if (e == nullptr) return nullptr;
  if (!dynamic_cast<const Dagger*>(e) && !dynamic_cast<const Sword*>(e) && !dynamic_cast<const LeatherArmor*>(e) &&
      !dynamic_cast<const ChainMail*>(e)) {
    throw std::runtime_error("cannot save an equippable of kind " + std::string(e->kind()));
  }
  Json out;
  out["kind"] = std::string(e->kind());
  out["equipment_type"] = equipment_type_name(e->equipment_type);
  out["power_bonus"] = e->power_bonus;
  out["defense_bonus"] = e->defense_bonus;
  return out;
}

Json encode_item(const Item& item) {
  Json out;
  out["kind"] = "Item";
  encode_entity_fields(out, item);
  out["consumable"] = encode_consumable(item.consumable.get());
  out["equippable"] = encode_equippable(item.equippable.get());
  return out;
}

Json encode_slot(const Actor& actor, const Item* equipped) {
  if (equipped == nullptr) return nullptr;
  const auto& items = actor.inventory.items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].get() == equipped) return i;
  }
  throw std::runtime_error("cannot save: " + actor.name + " has equipped " + equipped->name +
                           ", which is not in their inventory");
}

Json encode_actor(const Actor& actor) {
  Json out;
  out["kind"] = "Actor";
  encode_entity_fields(out, actor);
  out["ai"] = encode_ai(actor.ai.get());

  Json fighter;
  fighter["max_hp"] = actor.fighter.max_hp;
  fighter["hp"] = actor.fighter.hp();
  fighter["base_defense"] = actor.fighter.base_defense;
  fighter["base_power"] = actor.fighter.base_power;
  out["fighter"] = std::move(fighter);

  Json level;
  level["current_level"] = actor.level.current_level;
  level["current_xp"] = actor.level.current_xp;
  level["level_up_base"] = actor.level.level_up_base;
  level["level_up_factor"] = actor.level.level_up_factor;
  level["xp_given"] = actor.level.xp_given;
  out["level"] = std::move(level);

  Json inventory;
  inventory["capacity"] = actor.inventory.capacity;
  Json items = Json::array();
  for (const auto& item : actor.inventory.items) items.push_back(encode_item(*item));
  inventory["items"] = std::move(items);
  out["inventory"] = std::move(inventory);

  Json equipment;
  equipment["weapon"] = encode_slot(actor, actor.equipment.weapon);
  equipment["armor"] = encode_slot(actor, actor.equipment.armor);
  out["equipment"] = std::move(equipment);
  return out;
}

// ---- decoding: records ----------------------------------------------------------------------

[[noreturn]] void fail(const std::string& at, const std::string& problem) {
  throw std::runtime_error("malformed save: " + at + ": " + problem);
}

std::string describe_type(const Json& j) {
  if (j.is_number_float()) return "a fractional number";
  if (j.is_number()) return "an integer";
  if (j.is_boolean()) return "a boolean";
  if (j.is_null()) return "null";
  if (j.is_string()) return "a string";
  if (j.is_array()) return "an array";
  if (j.is_object()) return "an object";
  return j.type_name();
}

// `j` must be an object with exactly the fields `keys`.
void expect_fields(const Json& j, const std::string& at, std::initializer_list<const char*> keys) {
  if (!j.is_object()) fail(at, "expected an object, found " + describe_type(j));
  for (const char* key : keys) {
    if (!j.contains(key)) fail(at, std::string("missing field \"") + key + "\"");
  }
  if (j.size() != keys.size()) {
    for (const auto& [key, value] : j.items()) {
      bool known = false;
      for (const char* k : keys) known = known || key == k;
      if (!known) fail(at, "unexpected field \"" + key + "\"");
    }
  }
}

std::int64_t read_int(const Json& j, const std::string& at, std::int64_t lo, std::int64_t hi) {
  std::int64_t value = 0;
  if (j.is_number_unsigned()) {
    const auto u = j.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(hi)) {
      fail(at, "expected an integer in [" + std::to_string(lo) + ", " + std::to_string(hi) + "], found " +
                   std::to_string(u));
    }
    value = static_cast<std::int64_t>(u);
  } else if (j.is_number_integer()) {
    value = j.get<std::int64_t>();
  } else {
    fail(at, "expected an integer, found " + describe_type(j));
  }
  if (value < lo || value > hi) {
    fail(at, "expected an integer in [" + std::to_string(lo) + ", " + std::to_string(hi) + "], found " +
                 std::to_string(value));
  }
  return value;
}

int read_int32(const Json& j, const std::string& at, std::int64_t lo, std::int64_t hi) {
  return static_cast<int>(read_int(j, at, lo, hi));
}

bool read_bool(const Json& j, const std::string& at) {
  if (!j.is_boolean()) fail(at, "expected true or false, found " + describe_type(j));
  return j.get<bool>();
}

std::string read_string(const Json& j, const std::string& at, std::size_t max_bytes) {
  if (!j.is_string()) fail(at, "expected a string, found " + describe_type(j));
  const auto& s = j.get_ref<const std::string&>();
  if (s.size() > max_bytes) fail(at, "text longer than " + std::to_string(max_bytes) + " bytes");
  return s;
}

const Json& read_array(const Json& j, const std::string& at, std::size_t max_size) {
  if (!j.is_array()) fail(at, "expected an array, found " + describe_type(j));
  if (j.size() > max_size) fail(at, "more than " + std::to_string(max_size) + " elements");
  return j;
}

void expect_array_of(const Json& j, const std::string& at, std::size_t size) {
  if (!j.is_array()) fail(at, "expected an array, found " + describe_type(j));
  if (j.size() != size) fail(at, "expected " + std::to_string(size) + " elements, found " + std::to_string(j.size()));
}

color::Color read_rgb(const Json& j, const std::string& at) {
  expect_array_of(j, at, 3);
  return {static_cast<std::uint8_t>(read_int(j[0], at + "[0]", 0, 255)),
          static_cast<std::uint8_t>(read_int(j[1], at + "[1]", 0, 255)),
          static_cast<std::uint8_t>(read_int(j[2], at + "[2]", 0, 255))};
}

TCOD_ColorRGBA read_rgba(const Json& j, const std::string& at) {
  expect_array_of(j, at, 4);
  return {static_cast<std::uint8_t>(read_int(j[0], at + "[0]", 0, 255)),
          static_cast<std::uint8_t>(read_int(j[1], at + "[1]", 0, 255)),
          static_cast<std::uint8_t>(read_int(j[2], at + "[2]", 0, 255)),
          static_cast<std::uint8_t>(read_int(j[3], at + "[3]", 0, 255))};
}

std::pair<int, int> read_xy(const Json& j, const std::string& at, std::int64_t lo, std::int64_t hi) {
  expect_array_of(j, at, 2);
  return {read_int32(j[0], at + "[0]", lo, hi), read_int32(j[1], at + "[1]", lo, hi)};
}

// The width and height of the floor being read, for every "is this on the map" check.
struct Bounds {
  int width;
  int height;
  bool contains(std::pair<int, int> p) const {
    return 0 <= p.first && p.first < width && 0 <= p.second && p.second < height;
  }
};

std::pair<int, int> read_map_xy(const Json& j, const std::string& at, const Bounds& bounds) {
  const auto p = read_xy(j, at, 0, kMaxMapSide);
  if (!bounds.contains(p)) {
    fail(at, "(" + std::to_string(p.first) + ", " + std::to_string(p.second) + ") is off the " +
                 std::to_string(bounds.width) + " x " + std::to_string(bounds.height) + " map");
  }
  return p;
}

RenderOrder read_render_order(const Json& j, const std::string& at) {
  const std::string name = read_string(j, at, 16);
  if (name == "CORPSE") return RenderOrder::CORPSE;
  if (name == "ITEM") return RenderOrder::ITEM;
  if (name == "ACTOR") return RenderOrder::ACTOR;
  fail(at, "unknown render order \"" + name + "\"");
}

EquipmentType read_equipment_type(const Json& j, const std::string& at) {
  const std::string name = read_string(j, at, 16);
  if (name == "WEAPON") return EquipmentType::WEAPON;
  if (name == "ARMOR") return EquipmentType::ARMOR;
  fail(at, "unknown equipment type \"" + name + "\"");
}

// The "kind" field of a record, read before its other fields so that an unknown kind is
// reported as such rather than as a field mismatch.
std::string read_kind(const Json& j, const std::string& at) {
  if (!j.is_object()) fail(at, "expected an object, found " + describe_type(j));
  if (!j.contains("kind")) fail(at, "missing field \"kind\"");
  return read_string(j.at("kind"), at + ".kind", 64);
}

struct EntityFields {
  std::pair<int, int> xy;
  char32_t char_;
  color::Color color;
  std::string name;
  bool blocks_movement;
  RenderOrder render_order;
};

// On a floor an entity must stand on the map; a carried item keeps wherever it was picked up.
EntityFields read_entity_fields(const Json& j, const std::string& at, const Bounds* floor) {
  EntityFields f;
  const std::pair<int, int> xy{read_int32(j.at("x"), at + ".x", -kMaxCoordinate, kMaxCoordinate),
                               read_int32(j.at("y"), at + ".y", -kMaxCoordinate, kMaxCoordinate)};
  if (floor != nullptr && !floor->contains(xy)) {
    fail(at, "stands at (" + std::to_string(xy.first) + ", " + std::to_string(xy.second) + "), off the " +
                 std::to_string(floor->width) + " x " + std::to_string(floor->height) + " map");
  }
  f.xy = xy;
  f.char_ = static_cast<char32_t>(read_int(j.at("char"), at + ".char", 0, kMaxCodePoint));
  f.color = read_rgb(j.at("color"), at + ".color");
  f.name = read_string(j.at("name"), at + ".name", kMaxNameBytes);
  f.blocks_movement = read_bool(j.at("blocks_movement"), at + ".blocks_movement");
  f.render_order = read_render_order(j.at("render_order"), at + ".render_order");
  return f;
}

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

// Ranges and radii are bounded by the largest map: more means nothing, and the area cursor
// squares the radius.
std::optional<ConsumableRecord> read_consumable(const Json& j, const std::string& at) {
  if (j.is_null()) return std::nullopt;
  const std::string kind = read_kind(j, at);
  ConsumableRecord r{};
  if (kind == "HealingConsumable") {
    expect_fields(j, at, {"kind", "amount"});
    r = {ConsumableTag::healing, read_int32(j.at("amount"), at + ".amount", 0, kMaxStat)};
  } else if (kind == "LightningDamageConsumable") {
    expect_fields(j, at, {"kind", "damage", "maximum_range"});
    r = {ConsumableTag::lightning, read_int32(j.at("damage"), at + ".damage", 0, kMaxStat),
         read_int32(j.at("maximum_range"), at + ".maximum_range", 0, kMaxMapSide)};
  } else if (kind == "ConfusionConsumable") {
    expect_fields(j, at, {"kind", "number_of_turns"});
    r = {ConsumableTag::confusion, read_int32(j.at("number_of_turns"), at + ".number_of_turns", 0, kMaxStat)};
  } else if (kind == "FireballDamageConsumable") {
    expect_fields(j, at, {"kind", "damage", "radius"});
    r = {ConsumableTag::fireball, read_int32(j.at("damage"), at + ".damage", 0, kMaxStat),
         read_int32(j.at("radius"), at + ".radius", 0, kMaxMapSide)};
  } else {
    fail(at + ".kind", "unknown consumable kind \"" + kind + "\"");
  }
  return r;
}

std::optional<EquippableRecord> read_equippable(const Json& j, const std::string& at) {
  if (j.is_null()) return std::nullopt;
  const std::string kind = read_kind(j, at);
  EquippableTag tag;
  if (kind == "Dagger") {
    tag = EquippableTag::dagger;
  } else if (kind == "Sword") {
    tag = EquippableTag::sword;
  } else if (kind == "LeatherArmor") {
    tag = EquippableTag::leather_armor;
  } else if (kind == "ChainMail") {
    tag = EquippableTag::chain_mail;
  } else {
    fail(at + ".kind", "unknown equippable kind \"" + kind + "\"");
  }
  expect_fields(j, at, {"kind", "equipment_type", "power_bonus", "defense_bonus"});
  return EquippableRecord{tag, read_equipment_type(j.at("equipment_type"), at + ".equipment_type"),
                          read_int32(j.at("power_bonus"), at + ".power_bonus", 0, kMaxStat),
                          read_int32(j.at("defense_bonus"), at + ".defense_bonus", 0, kMaxStat)};
}

// Walks the previous_ai links in a loop, so a deep chain costs no stack and is cut off at
// kMaxAiDepth.
std::vector<AiLink> read_ai(const Json& j, const std::string& at, const Bounds& floor) {
  std::vector<AiLink> chain;
  const Json* node = &j;
  while (!node->is_null()) {
    if (chain.size() == kMaxAiDepth) {
      fail(at, "AI chain deeper than " + std::to_string(kMaxAiDepth) + " links");
    }
    const std::string link_at = chain.empty() ? at : at + " (previous_ai link " + std::to_string(chain.size()) + ")";
    const std::string kind = read_kind(*node, link_at);
    if (kind == "HostileEnemy") {
      expect_fields(*node, link_at, {"kind", "path"});
      const Json& path = read_array(node->at("path"), link_at + ".path",
                                    static_cast<std::size_t>(floor.width) * static_cast<std::size_t>(floor.height));
      AiLink link{.confused = false, .turns_remaining = 0, .path = {}};
      link.path.reserve(path.size());
      for (std::size_t i = 0; i < path.size(); ++i) {
        link.path.push_back(read_map_xy(path[i], link_at + ".path[" + std::to_string(i) + "]", floor));
      }
      chain.push_back(std::move(link));
      break;
    }
    if (kind != "ConfusedEnemy") fail(link_at + ".kind", "unknown AI kind \"" + kind + "\"");
    expect_fields(*node, link_at, {"kind", "turns_remaining", "previous_ai"});
    const int turns = read_int32(node->at("turns_remaining"), link_at + ".turns_remaining", 0, kMaxStat);
    chain.push_back(AiLink{.confused = true, .turns_remaining = turns, .path = {}});
    node = &node->at("previous_ai");
  }
  return chain;
}

ItemRecord read_item(const Json& j, const std::string& at, const Bounds* floor) {
  ItemRecord r;
  r.fields = read_entity_fields(j, at, floor);
  r.consumable = read_consumable(j.at("consumable"), at + ".consumable");
  r.equippable = read_equippable(j.at("equippable"), at + ".equippable");
  return r;
}

std::optional<std::size_t> read_slot(const Json& j, const std::string& at, const std::vector<ItemRecord>& items,
                                     EquipmentType slot_type) {
  if (j.is_null()) return std::nullopt;
  const auto index = static_cast<std::size_t>(read_int(j, at, 0, kMaxCapacity));
  if (index >= items.size()) {
    fail(at, "equipped item " + std::to_string(index) + " is not in the owner's inventory of " +
                 std::to_string(items.size()) + " items");
  }
  const ItemRecord& item = items[index];
  if (!item.equippable || item.equippable->equipment_type != slot_type) {
    fail(at, "item " + std::to_string(index) + " (" + item.fields.name + ") cannot be worn in the " +
                 (slot_type == EquipmentType::WEAPON ? "weapon" : "armor") + " slot");
  }
  return index;
}

ActorRecord read_actor(const Json& j, const std::string& at, const Bounds& floor) {
  ActorRecord r;
  r.fields = read_entity_fields(j, at, &floor);
  r.ai = read_ai(j.at("ai"), at + ".ai", floor);

  const Json& fighter = j.at("fighter");
  const std::string fat = at + ".fighter";
  expect_fields(fighter, fat, {"max_hp", "hp", "base_defense", "base_power"});
  r.max_hp = read_int32(fighter.at("max_hp"), fat + ".max_hp", 1, kMaxStat);
  r.hp = read_int32(fighter.at("hp"), fat + ".hp", 0, kMaxStat);
  if (r.hp > r.max_hp) {
    fail(fat + ".hp", "hp " + std::to_string(r.hp) + " exceeds max_hp " + std::to_string(r.max_hp));
  }
  // A living actor at 0 hp cannot arise in play: reaching 0 kills at once. Such a record is
  // damaged, not a state worth carrying on with.
  if (!r.ai.empty() && r.hp == 0) fail(fat + ".hp", "a living actor (one with an AI) has 0 hp");
  r.base_defense = read_int32(fighter.at("base_defense"), fat + ".base_defense", 0, kMaxStat);
  r.base_power = read_int32(fighter.at("base_power"), fat + ".base_power", 0, kMaxStat);

  const Json& level = j.at("level");
  const std::string lat = at + ".level";
  expect_fields(level, lat, {"current_level", "current_xp", "level_up_base", "level_up_factor", "xp_given"});
  r.current_level = read_int32(level.at("current_level"), lat + ".current_level", 1, kMaxLevel);
  r.current_xp = read_int32(level.at("current_xp"), lat + ".current_xp", 0, kMaxXp);
  r.level_up_base = read_int32(level.at("level_up_base"), lat + ".level_up_base", 0, kMaxStat);
  r.level_up_factor = read_int32(level.at("level_up_factor"), lat + ".level_up_factor", 0, kMaxLevelUpFactor);
  r.xp_given = read_int32(level.at("xp_given"), lat + ".xp_given", 0, kMaxStat);

  const Json& inventory = j.at("inventory");
  const std::string iat = at + ".inventory";
  expect_fields(inventory, iat, {"capacity", "items"});
  r.capacity = read_int32(inventory.at("capacity"), iat + ".capacity", 0, kMaxCapacity);
  const Json& items = read_array(inventory.at("items"), iat + ".items", static_cast<std::size_t>(r.capacity));
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string item_at = iat + ".items[" + std::to_string(i) + "]";
    const std::string kind = read_kind(items[i], item_at);
    if (kind != "Item") fail(item_at + ".kind", "an inventory holds only items, found kind \"" + kind + "\"");
    expect_fields(items[i], item_at,
                  {"kind", "x", "y", "char", "color", "name", "blocks_movement", "render_order", "consumable",
                   "equippable"});
    r.items.push_back(read_item(items[i], item_at, nullptr));
  }

  const Json& equipment = j.at("equipment");
  const std::string eat = at + ".equipment";
  expect_fields(equipment, eat, {"weapon", "armor"});
  r.weapon = read_slot(equipment.at("weapon"), eat + ".weapon", r.items, EquipmentType::WEAPON);
  r.armor = read_slot(equipment.at("armor"), eat + ".armor", r.items, EquipmentType::ARMOR);
  return r;
}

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

struct EngineRecord {
  std::size_t player;  // index into map.entities
  std::pair<int, int> mouse_location;
  WorldRecord world;
  MapRecord map;
  std::vector<Message> messages;
};

graphic_dt read_graphic(const Json& j, const std::string& at) {
  expect_fields(j, at, {"ch", "fg", "bg"});
  return graphic_dt{read_int32(j.at("ch"), at + ".ch", 0, kMaxCodePoint), read_rgba(j.at("fg"), at + ".fg"),
                    read_rgba(j.at("bg"), at + ".bg")};
}

std::string read_flags(const Json& j, const std::string& at, std::size_t cells) {
  if (!j.is_string()) fail(at, "expected a string of 0s and 1s, found " + describe_type(j));
  const auto& s = j.get_ref<const std::string&>();
  if (s.size() != cells) {
    fail(at, "expected " + std::to_string(cells) + " cells (width x height), found " + std::to_string(s.size()));
  }
  if (s.find_first_not_of("01") != std::string::npos) fail(at, "cells must be '0' or '1'");
  return s;
}

MapRecord read_map(const Json& j, const std::string& at) {
  expect_fields(j, at, {"width", "height", "downstairs_location", "tiles", "visible", "explored", "entities"});
  MapRecord r;
  r.width = read_int32(j.at("width"), at + ".width", 1, kMaxMapSide);
  r.height = read_int32(j.at("height"), at + ".height", 1, kMaxMapSide);
  const Bounds bounds{r.width, r.height};
  const std::size_t cells = static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height);
  r.downstairs_location = read_map_xy(j.at("downstairs_location"), at + ".downstairs_location", bounds);

  const Json& tiles = j.at("tiles");
  const std::string tat = at + ".tiles";
  expect_fields(tiles, tat, {"palette", "cells"});
  const Json& palette = read_array(tiles.at("palette"), tat + ".palette", cells);
  if (palette.empty()) fail(tat + ".palette", "no tiles");
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const std::string pat = tat + ".palette[" + std::to_string(i) + "]";
    expect_fields(palette[i], pat, {"walkable", "transparent", "dark", "light"});
    r.palette.push_back(tile_dt{read_bool(palette[i].at("walkable"), pat + ".walkable"),
                                read_bool(palette[i].at("transparent"), pat + ".transparent"),
                                read_graphic(palette[i].at("dark"), pat + ".dark"),
                                read_graphic(palette[i].at("light"), pat + ".light")});
  }
  const Json& cell_indices = tiles.at("cells");
  if (!cell_indices.is_array()) fail(tat + ".cells", "expected an array, found " + describe_type(cell_indices));
  if (cell_indices.size() != cells) {
    fail(tat + ".cells", "expected " + std::to_string(cells) + " cells (width x height), found " +
                             std::to_string(cell_indices.size()));
  }
  r.cells.reserve(cells);
  const auto last = static_cast<std::int64_t>(r.palette.size()) - 1;
  for (std::size_t i = 0; i < cells; ++i) {
    const std::string cell_at = tat + ".cells[" + std::to_string(i) + "]";
    r.cells.push_back(static_cast<std::uint32_t>(read_int(cell_indices[i], cell_at, 0, last)));
  }
  r.visible = read_flags(j.at("visible"), at + ".visible", cells);
  r.explored = read_flags(j.at("explored"), at + ".explored", cells);

  const Json& entities = read_array(j.at("entities"), at + ".entities", kMaxEntities);
  std::unordered_map<std::int64_t, std::size_t> seen;
  for (std::size_t i = 0; i < entities.size(); ++i) {
    const Json& e = entities[i];
    const std::string eat = at + ".entities[" + std::to_string(i) + "]";
    const std::string kind = read_kind(e, eat);
    if (kind == "Actor") {
      expect_fields(e, eat,
                    {"id", "kind", "x", "y", "char", "color", "name", "blocks_movement", "render_order", "ai",
                     "fighter", "level", "inventory", "equipment"});
    } else if (kind == "Item") {
      expect_fields(e, eat,
                    {"id", "kind", "x", "y", "char", "color", "name", "blocks_movement", "render_order",
                     "consumable", "equippable"});
    } else {
      fail(eat + ".kind", "unknown entity kind \"" + kind + "\"");
    }
    const std::int64_t id = read_int(e.at("id"), eat + ".id", 0, std::numeric_limits<int>::max());
    if (!seen.emplace(id, i).second) fail(eat + ".id", "id " + std::to_string(id) + " is used twice");
    r.ids.push_back(id);
    if (kind == "Actor") {
      r.entities.emplace_back(read_actor(e, eat, bounds));
    } else {
      r.entities.emplace_back(read_item(e, eat, &bounds));
    }
  }
  return r;
}

WorldRecord read_world(const Json& j, const std::string& at) {
  expect_fields(j, at, {"map_width", "map_height", "max_rooms", "room_min_size", "room_max_size", "current_floor"});
  WorldRecord r;
  r.map_width = read_int32(j.at("map_width"), at + ".map_width", 1, kMaxMapSide);
  r.map_height = read_int32(j.at("map_height"), at + ".map_height", 1, kMaxMapSide);
  r.max_rooms = read_int32(j.at("max_rooms"), at + ".max_rooms", 0, kMaxRooms);
  r.room_min_size = read_int32(j.at("room_min_size"), at + ".room_min_size", 1, kMaxMapSide);
  r.room_max_size = read_int32(j.at("room_max_size"), at + ".room_max_size", r.room_min_size, kMaxMapSide);
  // The next floor is generated from these, and a room and its walls must fit on it.
  if (r.room_max_size >= r.map_width || r.room_max_size >= r.map_height) {
    fail(at + ".room_max_size", "rooms of size " + std::to_string(r.room_max_size) + " do not fit on a " +
                                    std::to_string(r.map_width) + " x " + std::to_string(r.map_height) + " map");
  }
  r.current_floor = read_int32(j.at("current_floor"), at + ".current_floor", 0, kMaxFloor);
  return r;
}

std::vector<Message> read_messages(const Json& j, const std::string& at) {
  const Json& list = read_array(j, at, kMaxMessages);
  std::vector<Message> messages;
  messages.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string mat = at + "[" + std::to_string(i) + "]";
    expect_fields(list[i], mat, {"plain_text", "fg", "count"});
    Message message{read_string(list[i].at("plain_text"), mat + ".plain_text", kMaxMessageBytes),
                    read_rgb(list[i].at("fg"), mat + ".fg")};
    message.count = read_int32(list[i].at("count"), mat + ".count", 1, kMaxMessageCount);
    messages.push_back(std::move(message));
  }
  return messages;
}

EngineRecord read_engine(const Json& j, const std::string& at) {
  expect_fields(j, at, {"player", "mouse_location", "game_world", "game_map", "message_log"});
  EngineRecord r;
  r.world = read_world(j.at("game_world"), at + ".game_world");
  r.map = read_map(j.at("game_map"), at + ".game_map");
  r.messages = read_messages(j.at("message_log"), at + ".message_log");
  // Play only ever stores a position on the map here (the cursor is clamped to it).
  r.mouse_location = read_map_xy(j.at("mouse_location"), at + ".mouse_location", Bounds{r.map.width, r.map.height});

  const std::int64_t player_id = read_int(j.at("player"), at + ".player", 0, std::numeric_limits<int>::max());
  std::optional<std::size_t> player;
  for (std::size_t i = 0; i < r.map.ids.size(); ++i) {
    if (r.map.ids[i] == player_id) player = i;
  }
  if (!player) fail(at + ".player", "no entity on the floor has id " + std::to_string(player_id));
  if (!std::holds_alternative<ActorRecord>(r.map.entities[*player])) {
    fail(at + ".player", "entity " + std::to_string(player_id) + " is an item, not an actor");
  }
  r.player = *player;
  return r;
}

// The whole document. A root that is not our record at all gives an empty message: the load
// popup then says only that loading failed.
EngineRecord read_document(const Json& root) {
  if (!root.is_object() || !root.contains("format") || root.at("format") != kFormat) throw std::runtime_error("");
  expect_fields(root, "save", {"format", "version", "engine"});
  const std::int64_t version = read_int(root.at("version"), "version", 0, std::numeric_limits<int>::max());
  if (version != kVersion) {
    throw std::runtime_error("unsupported save version " + std::to_string(version) + " (this game reads version " +
                             std::to_string(kVersion) + ")");
  }
  return read_engine(root.at("engine"), "engine");
}

// ---- decoding: building ---------------------------------------------------------------------

using RestoreHp = void (*)(Fighter&, int);

std::unique_ptr<Item> build_item(const ItemRecord& r) {
  std::unique_ptr<Consumable> consumable;
  if (r.consumable) {
    const ConsumableRecord& c = *r.consumable;
    switch (c.tag) {
      case ConsumableTag::healing: consumable = std::make_unique<HealingConsumable>(c.a); break;
      case ConsumableTag::lightning: consumable = std::make_unique<LightningDamageConsumable>(c.a, c.b); break;
      case ConsumableTag::confusion: consumable = std::make_unique<ConfusionConsumable>(c.a); break;
      case ConsumableTag::fireball: consumable = std::make_unique<FireballDamageConsumable>(c.a, c.b); break;
    }
  }
  std::unique_ptr<Equippable> equippable;
  if (r.equippable) {
    const EquippableRecord& e = *r.equippable;
    switch (e.tag) {
      case EquippableTag::dagger: equippable = std::make_unique<Dagger>(); break;
      case EquippableTag::sword: equippable = std::make_unique<Sword>(); break;
      case EquippableTag::leather_armor: equippable = std::make_unique<LeatherArmor>(); break;
      case EquippableTag::chain_mail: equippable = std::make_unique<ChainMail>(); break;
    }
    equippable->equipment_type = e.equipment_type;
    equippable->power_bonus = e.power_bonus;
    equippable->defense_bonus = e.defense_bonus;
  }
  const EntityFields& f = r.fields;
  auto item = std::make_unique<Item>(Item::Args{.x = f.xy.first,
                                                .y = f.xy.second,
                                                .char_ = f.char_,
                                                .color = f.color,
                                                .name = f.name,
                                                .consumable = std::move(consumable),
                                                .equippable = std::move(equippable)});
  item->blocks_movement = f.blocks_movement;
  item->render_order = f.render_order;
  if (item->consumable) item->consumable->parent = item.get();
  if (item->equippable) item->equippable->parent = item.get();
  return item;
}

std::unique_ptr<Actor> build_actor(const ActorRecord& r, RestoreHp restore_hp) {
  const EntityFields& f = r.fields;
  auto actor = std::make_unique<Actor>(Actor::Args{
      .x = f.xy.first,
      .y = f.xy.second,
      .char_ = f.char_,
      .color = f.color,
      .name = f.name,
      .ai_cls = [](Actor&) -> std::unique_ptr<BaseAI> { return nullptr; },  // the chain is built below
      .equipment = Equipment{},
      .fighter = Fighter{r.max_hp, r.base_defense, r.base_power},
      .inventory = Inventory{r.capacity},
      .level = Level{r.current_level, r.current_xp, r.level_up_base, r.level_up_factor, r.xp_given},
  });
  actor->blocks_movement = f.blocks_movement;
  actor->render_order = f.render_order;
  actor->equipment.parent = actor.get();
  actor->fighter.parent = actor.get();
  actor->inventory.parent = actor.get();
  actor->level.parent = actor.get();
  actor->fighter.max_hp = r.max_hp;
  restore_hp(actor->fighter, r.hp);

  // Innermost link first, each wrapping the one built before it.
  std::unique_ptr<BaseAI> ai;
  for (auto link = r.ai.rbegin(); link != r.ai.rend(); ++link) {
    if (link->confused) {
      ai = std::make_unique<ConfusedEnemy>(*actor, std::move(ai), link->turns_remaining);
    } else {
      auto hostile = std::make_unique<HostileEnemy>(*actor);
      hostile->path = link->path;
      ai = std::move(hostile);
    }
  }
  actor->ai = std::move(ai);

  // Straight into the list: append() and the equip calls belong to play and may log.
  for (const ItemRecord& item_record : r.items) {
    auto item = build_item(item_record);
    item->parent = &actor->inventory;
    actor->inventory.items.push_back(std::move(item));
  }
  actor->equipment.weapon = r.weapon ? actor->inventory.items[*r.weapon].get() : nullptr;
  actor->equipment.armor = r.armor ? actor->inventory.items[*r.armor].get() : nullptr;
  return actor;
}

std::string parse_failure(const nlohmann::json::exception& e) {
  // what() starts with "[json.exception.parse_error.101] "; the rest is the readable part.
  std::string text = e.what();
  if (const auto end = text.find("] "); text.rfind("[json.exception.", 0) == 0 && end != std::string::npos) {
    text.erase(0, end + 2);
  }
  return text;
}

}  // namespace

std::string SaveCodec::encode(const Engine& engine) {
  if (!engine.game_map || !engine.game_world) throw std::runtime_error("cannot save: the game has no floor");
  const GameMap& map = *engine.game_map;

  Json entities = Json::array();
  std::optional<int> player_id;
  int next_id = 0;
  for (const auto& owned : map.entities) {
    const Entity& entity = *owned;
    const int id = next_id++;
    Json record;
    record["id"] = id;
    Json body;
    if (const auto* actor = dynamic_cast<const Actor*>(&entity)) {
      body = encode_actor(*actor);
    } else if (const auto* item = dynamic_cast<const Item*>(&entity)) {
      body = encode_item(*item);
    } else {
      throw std::runtime_error("cannot save " + entity.name + ": neither an actor nor an item");
    }
    for (auto& [key, value] : body.items()) record[key] = std::move(value);
    entities.push_back(std::move(record));
    if (&entity == engine.player) player_id = id;
  }
  if (!player_id) throw std::runtime_error("cannot save: the player is not on the current floor");

  Json game_map;
  game_map["width"] = map.width;
  game_map["height"] = map.height;
  game_map["downstairs_location"] = encode_xy(map.downstairs_location);
  game_map["tiles"] = encode_tiles(map.tiles);
  game_map["visible"] = encode_flags(map.visible);
  game_map["explored"] = encode_flags(map.explored);
  game_map["entities"] = std::move(entities);

  const GameWorld& world = *engine.game_world;
  Json game_world;
  game_world["map_width"] = world.map_width;
  game_world["map_height"] = world.map_height;
  game_world["max_rooms"] = world.max_rooms;
  game_world["room_min_size"] = world.room_min_size;
  game_world["room_max_size"] = world.room_max_size;
  game_world["current_floor"] = world.current_floor;

  Json messages = Json::array();
  for (const Message& m : engine.message_log.messages) {
    Json message;
    message["plain_text"] = m.plain_text;
    message["fg"] = encode_rgb(m.fg);
    message["count"] = m.count;
    messages.push_back(std::move(message));
  }

  Json engine_record;
  engine_record["player"] = *player_id;
  engine_record["mouse_location"] = encode_xy(engine.mouse_location);
  engine_record["game_world"] = std::move(game_world);
  engine_record["game_map"] = std::move(game_map);
  engine_record["message_log"] = std::move(messages);

  Json root;
  root["format"] = kFormat;
  root["version"] = kVersion;
  root["engine"] = std::move(engine_record);
  // Invalid UTF-8 in a name cannot be written as JSON; replacing it keeps saving from failing.
  return root.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::shared_ptr<Engine> SaveCodec::decode(std::string_view payload, Random& rng) {
  EngineRecord record;
  try {
    Json root;
    try {
      root = Json::parse(payload.begin(), payload.end());
    } catch (const nlohmann::json::parse_error& e) {
      throw std::runtime_error("the save is not valid JSON: " + parse_failure(e));
    }
    record = read_document(root);
  } catch (const nlohmann::json::exception& e) {
    // The readers check every type before touching a value, so this is a safety net.
    throw std::runtime_error("malformed save: " + parse_failure(e));
  }

  // Everything below works from checked records.
  const RestoreHp restore_hp = [](Fighter& fighter, int hp) { fighter._hp = hp; };
  MapRecord& m = record.map;
  std::vector<std::unique_ptr<Entity>> entities;
  entities.reserve(m.entities.size());
  for (const EntityRecord& e : m.entities) {
    if (const auto* actor = std::get_if<ActorRecord>(&e)) {
      entities.push_back(build_actor(*actor, restore_hp));
    } else {
      entities.push_back(build_item(std::get<ItemRecord>(e)));
    }
  }

  // The engine starts out holding the player, and hands it over to the floor as for a new one.
  std::unique_ptr<Actor> player{static_cast<Actor*>(entities[record.player].release())};
  auto engine = std::make_shared<Engine>(std::move(player), rng);
  entities[record.player] = engine->take_player_for_new_floor();
  engine->game_map = std::make_unique<GameMap>(*engine, m.width, m.height, std::move(entities));
  GameMap& map = *engine->game_map;
  for (const auto& entity : map.entities) entity->parent = &map;

  map.tiles = Grid<tile_dt>(m.width, m.height, m.palette.front());
  map.visible = Grid<bool>(m.width, m.height, false);
  map.explored = Grid<bool>(m.width, m.height, false);
  for (std::size_t i = 0; i < m.cells.size(); ++i) {
    map.tiles.data()[i] = m.palette[m.cells[i]];
    map.visible.data()[i] = m.visible[i] == '1';
    map.explored.data()[i] = m.explored[i] == '1';
  }
  map.downstairs_location = m.downstairs_location;

  const WorldRecord& w = record.world;
  engine->game_world = std::make_unique<GameWorld>(GameWorld::Args{.engine = *engine,
                                                                    .map_width = w.map_width,
                                                                    .map_height = w.map_height,
                                                                    .max_rooms = w.max_rooms,
                                                                    .room_min_size = w.room_min_size,
                                                                    .room_max_size = w.room_max_size,
                                                                    .current_floor = w.current_floor});
  engine->message_log.messages = std::move(record.messages);
  engine->mouse_location = record.mouse_location;
  return engine;
}
