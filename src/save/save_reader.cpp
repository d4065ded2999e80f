/*
 * Reads a parsed JSON save into an EngineRecord and stops at the first value that breaks a rule,
 * so what comes back has passed the checks here. read_document settles the format name and
 * version, and read_engine then reads the world, the map and the message log through one reader
 * per kind of record. A Where travels down beside the JSON value and grows by a field name or an
 * index at each step, so that an error can name the place it concerns. The field set of an object
 * is checked before its fields are fetched with at(), so a missing field is reported with its
 * place. Order matters where one value limits another: the map size comes before positions, the
 * palette before cells, the inventory before equipment slots, and the entities before the player's
 * id.
 */
#include "save_reader.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "old_saves.hpp"
#include "random.hpp"
#include "save_errors.hpp"
#include "save_limits.hpp"
#include "save_values.hpp"

namespace save_format {
namespace {

// The match is exact and case-sensitive. fail does not return, which is why nothing follows it
// when no name matches.
RenderOrder read_render_order(const Json& j, const Where& at) {
  const std::string name = read_string(j, at, 16);
  if (name == "CORPSE") return RenderOrder::CORPSE;
  if (name == "ITEM") return RenderOrder::ITEM;
  if (name == "ACTOR") return RenderOrder::ACTOR;
  fail(at, "unknown render order " + quoted_excerpt(name));
}

// Gives the single type that read_slot later compares with the slot, so an item can fit the weapon
// slot or the armor slot but not both.
EquipmentType read_equipment_type(const Json& j, const Where& at) {
  const std::string name = read_string(j, at, 16);
  if (name == "WEAPON") return EquipmentType::WEAPON;
  if (name == "ARMOR") return EquipmentType::ARMOR;
  fail(at, "unknown equipment type " + quoted_excerpt(name));
}

// The "kind" field of a record, read before its other fields so that an unknown kind is
// reported as such rather than as a field mismatch.
std::string read_kind(const Json& j, const Where& at) {
  // Both checks come before at("kind"): the callers run expect_fields only once the kind is known,
  // so nothing has yet shown that j is an object or has this field.
  if (!j.is_object()) fail(at, "expected an object, found " + describe_type(j));
  if (!j.contains("kind")) fail(at, "missing field \"kind\"");
  return read_string(j.at("kind"), at + ".kind", 64);
}

// On a floor an entity must stand on the map; a carried item keeps wherever it was picked up.
EntityFields read_entity_fields(const Json& j, const Where& at, const Bounds* floor) {
  // The fields are fetched with at() unchecked here, so the caller must already have run
  // expect_fields for the kind of record it is reading.
  EntityFields f;
  // The range reaches below zero because a carried item (floor is null) has no map to be tested
  // against. The braces evaluate in order, so a record with both coordinates bad is reported for
  // x.
  const std::pair<int, int> xy{read_int32(j.at("x"), at + ".x", -limits::max_coordinate, limits::max_coordinate),
                               read_int32(j.at("y"), at + ".y", -limits::max_coordinate, limits::max_coordinate)};
  if (floor != nullptr && !floor->contains(xy)) {
    fail(at, "stands at (" + std::to_string(xy.first) + ", " + std::to_string(xy.second) + "), off the " +
                 std::to_string(floor->width) + " x " + std::to_string(floor->height) + " map");
  }
  f.xy = xy;
  f.char_ = static_cast<char32_t>(read_int(j.at("char"), at + ".char", 0, limits::max_code_point));
  f.color = read_rgb(j.at("color"), at + ".color");
  f.name = read_string(j.at("name"), at + ".name", limits::max_name_bytes);
  f.blocks_movement = read_bool(j.at("blocks_movement"), at + ".blocks_movement");
  f.render_order = read_render_order(j.at("render_order"), at + ".render_order");
  return f;
}

// Ranges and radii are bounded by the largest map: more means nothing, and the area cursor
// squares the radius.
std::optional<ConsumableRecord> read_consumable(const Json& j, const Where& at) {
  // Null is the normal way to say that the item has no consumable; it is not an error. The field
  // itself must still be present.
  if (j.is_null()) return std::nullopt;
  const std::string kind = read_kind(j, at);
  ConsumableRecord r{};
  if (kind == "HealingConsumable") {
    // Each kind has its own field set, so this check has to wait until the kind is known. With one
    // number to store, b keeps its default of 0.
    expect_fields(j, at, {"kind", "amount"});
    r = {ConsumableTag::healing, read_int32(j.at("amount"), at + ".amount", 0, limits::max_stat)};
  } else if (kind == "LightningDamageConsumable") {
    expect_fields(j, at, {"kind", "damage", "maximum_range"});
    // Two numbers share the generic slots: a damage of 20 and a maximum_range of 5 are stored as a
    // = 20 and b = 5. The tag is what tells a later reader how to interpret them.
    r = {ConsumableTag::lightning, read_int32(j.at("damage"), at + ".damage", 0, limits::max_stat),
         read_int32(j.at("maximum_range"), at + ".maximum_range", 0, limits::max_coordinate)};
  } else if (kind == "ConfusionConsumable") {
    expect_fields(j, at, {"kind", "number_of_turns"});
    r = {ConsumableTag::confusion, read_int32(j.at("number_of_turns"), at + ".number_of_turns", 0, limits::max_stat)};
  } else if (kind == "FireballDamageConsumable") {
    expect_fields(j, at, {"kind", "damage", "radius"});
    // Here b is the radius, not a range as it is for lightning.
    r = {ConsumableTag::fireball, read_int32(j.at("damage"), at + ".damage", 0, limits::max_stat),
         read_int32(j.at("radius"), at + ".radius", 0, limits::max_coordinate)};
  } else {
    fail(at + ".kind", "unknown consumable kind " + quoted_excerpt(kind));
  }
  return r;
}

// Returns nothing for null, meaning the item cannot be equipped. The kinds share one field set, so
// the branches choose only the tag and the fields are read once after them.
std::optional<EquippableRecord> read_equippable(const Json& j, const Where& at) {
  if (j.is_null()) return std::nullopt;
  const std::string kind = read_kind(j, at);
  // Left without a value because each branch below either sets it or ends in fail. A new branch
  // must do the same.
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
    fail(at + ".kind", "unknown equippable kind " + quoted_excerpt(kind));
  }
  expect_fields(j, at, {"kind", "equipment_type", "power_bonus", "defense_bonus"});
  // The equipment type is read from the save and is not compared with the kind; read_slot relies
  // on this stored type, not on the tag.
  return EquippableRecord{tag, read_equipment_type(j.at("equipment_type"), at + ".equipment_type"),
                          read_int32(j.at("power_bonus"), at + ".power_bonus", 0, limits::max_stat),
                          read_int32(j.at("defense_bonus"), at + ".defense_bonus", 0, limits::max_stat)};
}

// Walks the previous_ai links in a loop, so a deep chain costs no stack and is cut off at
// limits::max_ai_depth.
std::vector<AiLink> read_ai(const Json& j, const Where& at, const Bounds& floor) {
  // Stays empty when the value is null at the start, and read_actor takes an empty chain to mean
  // that the actor is dead.
  std::vector<AiLink> chain;
  const Json* node = &j;
  while (!node->is_null()) {
    // Tested before a link is read, so a chain of exactly limits::max_ai_depth links is accepted
    // and one more is refused.
    if (chain.size() == limits::max_ai_depth) {
      fail(at, "AI chain deeper than " + std::to_string(limits::max_ai_depth) + " links");
    }
    // The first link is reported under the plain ".ai" place; deeper ones get their depth, which
    // is the number of links already read.
    const Where link_at = chain.empty() ? at : Where::ai_link(at, chain.size());
    const std::string kind = read_kind(*node, link_at);
    if (kind == "HostileEnemy") {
      expect_fields(*node, link_at, {"kind", "path"});
      // A path may have no more steps than the floor has cells: 80 x 43 allows 3440. The sizes are
      // widened before multiplying, so the product is not computed in int.
      const Json& path = read_array(node->at("path"), link_at + ".path",
                                    static_cast<std::size_t>(floor.width) * static_cast<std::size_t>(floor.height));
      AiLink link{.confused = false, .turns_remaining = 0, .path = {}};
      link.path.reserve(path.size());
      for (std::size_t i = 0; i < path.size(); ++i) {
        // Each step must lie on the map, but steps are not checked for being neighbours or for
        // repeating.
        link.path.push_back(read_map_xy(path[i], Where{link_at, ".path", i}, floor));
      }
      chain.push_back(std::move(link));
      // This kind has no previous_ai field, so there is nothing further to follow. A ConfusedEnemy
      // with 3 turns over a HostileEnemy therefore gives two links, the confused one first.
      break;
    }
    if (kind != "ConfusedEnemy") fail(link_at + ".kind", "unknown AI kind " + quoted_excerpt(kind));
    expect_fields(*node, link_at, {"kind", "turns_remaining", "previous_ai"});
    const int turns = read_int32(node->at("turns_remaining"), link_at + ".turns_remaining", 0, limits::max_stat);
    chain.push_back(AiLink{.confused = true, .turns_remaining = turns, .path = {}});
    // Steps to the wrapped AI by pointing into the document, which must stay alive and unchanged
    // during the walk. A null here ends the loop and leaves a confused link as the last one.
    node = &node->at("previous_ai");
  }
  return chain;
}

// Serves both floor and carried items: floor is null for a carried one, which skips the on-the-map
// check. The two optional parts are read independently, so an item may have both or neither.
ItemRecord read_item(const Json& j, const Where& at, const Bounds* floor) {
  ItemRecord r;
  r.fields = read_entity_fields(j, at, floor);
  r.consumable = read_consumable(j.at("consumable"), at + ".consumable");
  r.equippable = read_equippable(j.at("equippable"), at + ".equippable");
  return r;
}

// Resolves a slot to an index into the owner's items, which must already be read. With items
// [potion, sword], a weapon value of 1 is accepted if the sword's type is WEAPON, 0 is refused
// because the potion has no equippable part, and 2 is refused as outside the inventory.
std::optional<std::size_t> read_slot(const Json& j, const Where& at, const std::vector<ItemRecord>& items,
                                     EquipmentType slot_type) {
  if (j.is_null()) return std::nullopt;
  const auto index = static_cast<std::size_t>(read_int(j, at, 0, limits::max_capacity));
  // The range given to read_int is only a coarse limit; this test against the real number of items
  // is what makes the indexing below valid.
  if (index >= items.size()) {
    fail(at, "equipped item " + std::to_string(index) + " is not in the owner's inventory of " +
                 std::to_string(items.size()) + " items");
  }
  const ItemRecord& item = items[index];
  // The missing equippable part is tested first, since the type can be read only when there is
  // one.
  if (!item.equippable || item.equippable->equipment_type != slot_type) {
    fail(at, "item " + std::to_string(index) + " (" + quoted_excerpt(item.fields.name) + ") cannot be worn in the " +
                 (slot_type == EquipmentType::WEAPON ? "weapon" : "armor") + " slot");
  }
  return index;
}

ActorRecord read_actor(const Json& j, const Where& at, const Bounds& floor) {
  ActorRecord r;
  // Passing the floor makes an actor's position subject to the map check, unlike that of the items
  // it carries.
  r.fields = read_entity_fields(j, at, &floor);
  r.ai = read_ai(j.at("ai"), at + ".ai", floor);

  const Json& fighter = j.at("fighter");
  const Where fat = at + ".fighter";
  expect_fields(fighter, fat, {"max_hp", "hp", "base_defense", "base_power"});
  // At least 1, while hp below may be 0, so a dead actor still has a maximum. Reading max_hp first
  // lets hp be compared with it.
  r.max_hp = read_int32(fighter.at("max_hp"), fat + ".max_hp", 1, limits::max_stat);
  r.hp = read_int32(fighter.at("hp"), fat + ".hp", 0, limits::max_stat);
  if (r.hp > r.max_hp) {
    fail(fat + ".hp", "hp " + std::to_string(r.hp) + " exceeds max_hp " + std::to_string(r.max_hp));
  }
  // A living actor at 0 hp cannot arise in play: reaching 0 kills at once. Such a record is
  // damaged, not a state worth carrying on with.
  if (!r.ai.empty() && r.hp == 0) fail(fat + ".hp", "a living actor (one with an AI) has 0 hp");
  r.base_defense = read_int32(fighter.at("base_defense"), fat + ".base_defense", 0, limits::max_stat);
  r.base_power = read_int32(fighter.at("base_power"), fat + ".base_power", 0, limits::max_stat);

  const Json& level = j.at("level");
  const Where lat = at + ".level";
  expect_fields(level, lat, {"current_level", "current_xp", "level_up_base", "level_up_factor", "xp_given"});
  r.current_level = read_int32(level.at("current_level"), lat + ".current_level", 1, limits::max_level);
  r.current_xp = read_int32(level.at("current_xp"), lat + ".current_xp", 0, limits::max_xp);
  r.level_up_base = read_int32(level.at("level_up_base"), lat + ".level_up_base", 0, limits::max_stat);
  r.level_up_factor = read_int32(level.at("level_up_factor"), lat + ".level_up_factor", 0, limits::max_level_up_factor);
  r.xp_given = read_int32(level.at("xp_given"), lat + ".xp_given", 0, limits::max_stat);

  const Json& inventory = j.at("inventory");
  const Where iat = at + ".inventory";
  expect_fields(inventory, iat, {"capacity", "items"});
  // Read before the items because it limits how many there may be; a capacity of 0 accepts only an
  // empty list.
  r.capacity = read_int32(inventory.at("capacity"), iat + ".capacity", 0, limits::max_capacity);
  const Json& items = read_array(inventory.at("items"), iat + ".items", static_cast<std::size_t>(r.capacity));
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Where item_at{iat, ".items", i};
    const std::string kind = read_kind(items[i], item_at);
    // Actors cannot be nested in an inventory, which also keeps the reading of entities from
    // recursing.
    if (kind != "Item") fail(item_at + ".kind", "an inventory holds only items, found kind " + quoted_excerpt(kind));
    // The same fields as an item on the floor but without "id": carried items are referred to by
    // their index in the inventory, so an id here is an unexpected field.
    expect_fields(
        items[i], item_at,
        {"kind", "x", "y", "char", "color", "name", "blocks_movement", "render_order", "consumable", "equippable"});
    r.items.push_back(read_item(items[i], item_at, nullptr));
  }

  const Json& equipment = j.at("equipment");
  const Where eat = at + ".equipment";
  expect_fields(equipment, eat, {"weapon", "armor"});
  // Both slots need r.items complete, because they store indices into it. Reordering or removing
  // items afterwards would make the slots point at the wrong ones.
  r.weapon = read_slot(equipment.at("weapon"), eat + ".weapon", r.items, EquipmentType::WEAPON);
  r.armor = read_slot(equipment.at("armor"), eat + ".armor", r.items, EquipmentType::ARMOR);
  return r;
}

graphic_dt read_graphic(const Json& j, const Where& at) {
  expect_fields(j, at, {"ch", "fg", "bg"});
  return graphic_dt{read_int32(j.at("ch"), at + ".ch", 0, limits::max_code_point), read_rgba(j.at("fg"), at + ".fg"),
                    read_rgba(j.at("bg"), at + ".bg")};
}

// Four cells to a hexadecimal digit (see flags_text), read into one '0' or '1' a cell.
std::string read_flag_digits(const Json& j, const Where& at, std::size_t cells) {
  if (!j.is_string()) fail(at, "expected a string of hexadecimal digits, found " + describe_type(j));
  const std::string_view s = j.get_ref<const std::string&>();
  // Rounds up to whole digits: 10 cells need (10 + 3) / 4 = 3 digits, which carry 12 flags.
  const std::size_t digits = (cells + 3) / 4;
  if (s.size() != digits) {
    fail(at, "expected " + std::to_string(digits) + " hexadecimal digits for " + std::to_string(cells) +
                 " cells (width x height), found " + std::to_string(s.size()));
  }
  std::string flags;
  flags.reserve(4 * digits);
  for (std::size_t i = 0; i < digits; ++i) {
    // The position of the character in hex_digits is its value, so the order of that table
    // matters.
    const std::size_t value = hex_digits.find(s[i]);
    if (value == std::string_view::npos) fail(at, "digit " + std::to_string(i) + " is not 0-9 or a-f");
    // The highest bit belongs to the first of the four cells: the digit a, worth 10, becomes
    // "1010".
    for (int bit = 3; bit >= 0; --bit) flags.push_back((value >> bit) & 1u ? '1' : '0');
  }
  // When the cell count is not a multiple of 4, the last digit has spare bits, and they must be 0.
  // With 10 cells, flags 10 and 11 are checked here and then cut off by resize.
  if (flags.find('1', cells) != std::string::npos) fail(at, "flags set past the last cell");
  flags.resize(cells);
  return flags;
}

// Older versions store the flags in another form, so the version picks the reader. The same
// threshold picks the form of the tile cells in read_map, and the two must change together.
std::string read_flags(const Json& j, const Where& at, std::size_t cells, std::int64_t version) {
  return version <= numbered_cells_version ? read_flag_characters(j, at, cells) : read_flag_digits(j, at, cells);
}

// The cells as one character each.
std::vector<std::uint32_t> read_cell_string(const Json& j, const Where& at, std::size_t cells, std::size_t palette) {
  if (!j.is_string()) fail(at, "expected a string of palette characters, found " + describe_type(j));
  const std::string_view s = j.get_ref<const std::string&>();
  if (s.size() != cells) {
    fail(at, "expected " + std::to_string(cells) + " cells (width x height), found " + std::to_string(s.size()));
  }
  std::vector<std::uint32_t> out;
  out.reserve(cells);
  for (std::size_t i = 0; i < cells; ++i) {
    const std::size_t number = cell_digits.find(s[i]);
    // One comparison covers two errors: a character that is not in cell_digits gives npos, the
    // largest size_t, and a known character beyond the palette gives its position. With a palette
    // of 2, only positions 0 and 1 pass.
    if (number >= palette) {
      fail(at,
           "cell " + std::to_string(i) + " names no palette entry (the palette has " + std::to_string(palette) + ")");
    }
    out.push_back(static_cast<std::uint32_t>(number));
  }
  return out;
}

MapRecord read_map(const Json& j, const Where& at, std::int64_t version) {
  expect_fields(j, at, {"width", "height", "downstairs_location", "tiles", "visible", "explored", "entities"});
  MapRecord r;
  r.width = read_int32(j.at("width"), at + ".width", 1, limits::max_map_width);
  r.height = read_int32(j.at("height"), at + ".height", 1, limits::max_map_height);
  const Bounds bounds{r.width, r.height};
  // The count that the flags and the cells must match exactly. Both sides are at least 1, so it is
  // never 0.
  const std::size_t cells = static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height);
  r.downstairs_location = read_map_xy(j.at("downstairs_location"), at + ".downstairs_location", bounds);

  const Json& tiles = j.at("tiles");
  const Where tat = at + ".tiles";
  expect_fields(tiles, tat, {"palette", "cells"});
  // A palette needs no more entries than there are cells, so a 2 x 2 map may list at most 4
  // however high the general limit is.
  const Json& palette = read_array(tiles.at("palette"), tat + ".palette", std::min(cells, limits::max_tile_kinds));
  // There is at least one cell, and it could not name an entry in an empty palette.
  if (palette.empty()) fail(tat + ".palette", "no tiles");
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const Where pat{tat, ".palette", i};
    expect_fields(palette[i], pat, {"walkable", "transparent", "dark", "light"});
    r.palette.push_back(tile_dt{read_bool(palette[i].at("walkable"), pat + ".walkable"),
                                read_bool(palette[i].at("transparent"), pat + ".transparent"),
                                read_graphic(palette[i].at("dark"), pat + ".dark"),
                                read_graphic(palette[i].at("light"), pat + ".light")});
  }
  // The palette must be complete by now, since its size decides which cell numbers are valid.
  r.cells = version <= numbered_cells_version
                ? read_numbered_cells(tiles.at("cells"), tat + ".cells", cells, r.palette.size())
                : read_cell_string(tiles.at("cells"), tat + ".cells", cells, r.palette.size());
  r.visible = read_flags(j.at("visible"), at + ".visible", cells, version);
  r.explored = read_flags(j.at("explored"), at + ".explored", cells, version);

  const Json& entities = read_array(j.at("entities"), at + ".entities", limits::max_entities);
  std::unordered_map<std::int64_t, std::size_t> seen;
  for (std::size_t i = 0; i < entities.size(); ++i) {
    const Json& e = entities[i];
    const Where eat{at, ".entities", i};
    const std::string kind = read_kind(e, eat);
    // The field set depends on the kind, so an unknown kind is refused before its fields are
    // looked at.
    if (kind == "Actor") {
      expect_fields(e, eat,
                    {"id", "kind", "x", "y", "char", "color", "name", "blocks_movement", "render_order", "ai",
                     "fighter", "level", "inventory", "equipment"});
    } else if (kind == "Item") {
      expect_fields(e, eat,
                    {"id", "kind", "x", "y", "char", "color", "name", "blocks_movement", "render_order", "consumable",
                     "equippable"});
    } else {
      fail(eat + ".kind", "unknown entity kind " + quoted_excerpt(kind));
    }
    const std::int64_t id = read_int(e.at("id"), eat + ".id", 0, std::numeric_limits<int>::max());
    // emplace adds nothing and returns false when the id is already there. Unique ids are what let
    // read_engine find a single player.
    if (!seen.emplace(id, i).second) fail(eat + ".id", "id " + std::to_string(id) + " is used twice");
    // One id and one entity are appended per pass, which keeps the two lists parallel; skipping
    // either would shift the index stored for the player.
    r.ids.push_back(id);
    if (kind == "Actor") {
      r.entities.emplace_back(read_actor(e, eat, bounds));
    } else {
      // Only "Item" can reach this branch, as other kinds failed above.
      r.entities.emplace_back(read_item(e, eat, &bounds));
    }
  }
  return r;
}

WorldRecord read_world(const Json& j, const Where& at) {
  expect_fields(j, at, {"map_width", "map_height", "max_rooms", "room_min_size", "room_max_size", "current_floor"});
  WorldRecord r;
  r.map_width = read_int32(j.at("map_width"), at + ".map_width", 1, limits::max_map_width);
  r.map_height = read_int32(j.at("map_height"), at + ".map_height", 1, limits::max_map_height);
  r.max_rooms = read_int32(j.at("max_rooms"), at + ".max_rooms", 0, limits::max_rooms);
  r.room_min_size = read_int32(j.at("room_min_size"), at + ".room_min_size", 1, limits::max_coordinate);
  // The minimum just read is the lower limit, so the two sizes can never be the wrong way round.
  r.room_max_size = read_int32(j.at("room_max_size"), at + ".room_max_size", r.room_min_size, limits::max_coordinate);
  // The next floor is generated from these, and a room and its walls must fit on it.
  if (r.room_max_size >= r.map_width || r.room_max_size >= r.map_height) {
    fail(at + ".room_max_size", "rooms of size " + std::to_string(r.room_max_size) + " do not fit on a " +
                                    std::to_string(r.map_width) + " x " + std::to_string(r.map_height) + " map");
  }
  r.current_floor = read_int32(j.at("current_floor"), at + ".current_floor", 0, limits::max_floor);
  return r;
}

// Version 2: the tables, and the messages as entry numbers with their counts, from `numbers`
// (the document's own "messages" array is left empty by the parser).
LogRecord read_message_tables(const Json& j, const Where& at, std::span<const std::int32_t> numbers) {
  expect_fields(j, at, {"texts", "colors", "entries", "messages"});
  // The field must still be present as an empty array; anything in it means the messages did not
  // arrive through numbers.
  if (!j.at("messages").is_array() || !j.at("messages").empty()) fail(at + ".messages", "expected whole numbers");
  // No table holds more than the messages that use it.
  const auto entry_count =
      static_cast<std::size_t>(std::count_if(numbers.begin(), numbers.end(), [](int n) { return n >= 0; }));
  // Only non-negative numbers count as messages; a negative one is a repeat count for the message
  // before it. The numbers 0, 1, -3, 0 hold three messages, and the second is shown as repeated 3
  // times.
  if (entry_count > limits::max_messages) {
    fail(at + ".messages", "more than " + std::to_string(limits::max_messages) + " messages");
  }
  LogRecord log;
  // The number of messages limits each table, so a log without messages must have empty tables.
  const Json& texts = read_array(j.at("texts"), at + ".texts", entry_count);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    log.texts.push_back(read_string(texts[i], Where{at, ".texts", i}, limits::max_message_bytes));
  }
  const Json& colors = read_array(j.at("colors"), at + ".colors", entry_count);
  for (std::size_t i = 0; i < colors.size(); ++i) log.colors.push_back(read_rgb(colors[i], Where{at, ".colors", i}));
  const Json& entries = read_array(j.at("entries"), at + ".entries", entry_count);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Where eat{at, ".entries", i};
    expect_array_of(entries[i], eat, 2);
    // Each entry pairs a text index with a color index, so both tables must be read first. If one
    // of them is empty its upper limit is -1 and no index passes.
    log.entries.push_back({static_cast<std::size_t>(read_int(entries[i][0], eat, 0, std::ssize(log.texts) - 1)),
                           static_cast<std::size_t>(read_int(entries[i][1], eat, 0, std::ssize(log.colors) - 1))});
  }

  log.messages.reserve(entry_count);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const std::int32_t n = numbers[i];
    if (n >= 0) {
      if (static_cast<std::size_t>(n) >= log.entries.size()) {
        fail(Where{at, ".messages", i}, "entry " + std::to_string(n) + " of " + std::to_string(log.entries.size()));
      }
      // A message starts with a count of 1, which also marks it as not yet having had a count of
      // its own.
      log.messages.push_back({static_cast<std::uint32_t>(n), 1});
    } else if (log.messages.empty() || log.messages.back().count != 1 || n == -1) {
      fail(Where{at, ".messages", i}, "a count (" + std::to_string(-static_cast<std::int64_t>(n)) +
                                          ") must follow its message's entry and be at least 2");
    } else {
      log.messages.back().count = -n;
    }
  }
  return log;
}

// The fields a version-4 engine has, besides those of every version: the turn, and the seed and
// recording a game has only when it has them.
void read_turn_seed_recording(const Json& j, const Where& at, EngineRecord& r) {
  // The caller must have run expect_fields with "turn" required and "seed" and "recording"
  // optional; that is why only the last two are tested with contains.
  r.turn = read_int(j.at("turn"), at + ".turn", 0, limits::max_turn);
  if (j.contains("seed")) {
    const std::string text = read_string(j.at("seed"), at + ".seed", 32);
    r.seed = parse_seed(text);
    // Text that does not parse is an error, so an empty r.seed in the finished record means that
    // the save had no seed.
    if (!r.seed) fail(at + ".seed", "not a seed: " + quoted_excerpt(text));
  }
  if (j.contains("recording")) {
    // An empty name fails the check below, so an empty r.recording in the record can only mean
    // that the field was absent.
    r.recording = read_string(j.at("recording"), at + ".recording", limits::max_recording_name_bytes);
    // A name, never a path: the game opens it in its own recordings folder.
    if (!is_plain_file_name(r.recording))
      fail(at + ".recording", "not a plain file name: " + quoted_excerpt(r.recording));
  }
}

// The monsters killed, by name: {"Kobold": 3, ...}.
std::map<std::string, std::int64_t> read_kills(const Json& j, const Where& at) {
  if (!j.is_object()) fail(at, "expected an object of counts");
  // Checked on the whole object before copying, so an oversized one is refused without building
  // the map.
  if (j.size() > limits::max_kill_kinds)
    fail(at, "more than " + std::to_string(limits::max_kill_kinds) + " kinds of monster");
  std::map<std::string, std::int64_t> kills;
  for (const auto& [name, count] : j.items()) {
    if (name.size() > limits::max_name_bytes)
      fail(at, "a name longer than " + std::to_string(limits::max_name_bytes) + " bytes");
    // The count starts at 1: a monster never killed is left out, and an entry of 0 is refused. An
    // empty object is accepted and gives an empty map.
    kills[name] = read_int(count, at, 1, limits::max_kills);
  }
  return kills;
}

EngineRecord read_engine(const Json& j, const Where& at, std::int64_t version, std::span<const std::int32_t> numbers) {
  EngineRecord r;
  // The newest layout is tested first, and each version must match its own field set exactly.
  // Fields an older version lacks keep the defaults of EngineRecord, such as turn 0 and no kills.
  if (version > turn_seed_recording_version) {
    expect_fields(j, at,
                  {"player", "mouse_location", "game_world", "game_map", "message_log", "turn", "started", "kills"},
                  {"seed", "recording"});
    read_turn_seed_recording(j, at, r);
    r.started = read_int(j.at("started"), at + ".started", 0, limits::max_start_time);
    r.kills = read_kills(j.at("kills"), at + ".kills");
  } else if (version > unnumbered_turns_version) {
    expect_fields(j, at, {"player", "mouse_location", "game_world", "game_map", "message_log", "turn"},
                  {"seed", "recording"});
    read_turn_seed_recording(j, at, r);
  } else {
    expect_fields(j, at, {"player", "mouse_location", "game_world", "game_map", "message_log"});
  }
  r.world = read_world(j.at("game_world"), at + ".game_world");
  // Must come before the mouse location and the player, which are checked against the map's size
  // and its list of ids.
  r.map = read_map(j.at("game_map"), at + ".game_map", version);
  // Testing for equality is enough because read_document has already refused lower versions. Only
  // the table form uses numbers.
  r.log = version == whole_messages_version ? read_whole_messages(j.at("message_log"), at + ".message_log")
                                            : read_message_tables(j.at("message_log"), at + ".message_log", numbers);
  // Play only ever stores a position on the map here (the cursor is clamped to it).
  r.mouse_location = read_map_xy(j.at("mouse_location"), at + ".mouse_location", Bounds{r.map.width, r.map.height});

  const std::int64_t player_id = read_int(j.at("player"), at + ".player", 0, std::numeric_limits<int>::max());
  std::optional<std::size_t> player;
  for (std::size_t i = 0; i < r.map.ids.size(); ++i) {
    // Ids are unique on the floor, so at most one index can match and the loop has no need to stop
    // early.
    if (r.map.ids[i] == player_id) player = i;
  }
  if (!player) fail(at + ".player", "no entity on the floor has id " + std::to_string(player_id));
  // An id alone does not show what it belongs to, so the kind of record is checked before the
  // index is accepted as the player.
  if (!std::holds_alternative<ActorRecord>(r.map.entities[*player])) {
    fail(at + ".player", "entity " + std::to_string(player_id) + " is an item, not an actor");
  }
  // From here on the player is an index into map.entities and no longer an id, so the order of
  // that list must be kept.
  r.player = *player;
  return r;
}

}  // namespace

// The whole document. A root that is not our record at all gives an empty message: the load
// popup then says only that loading failed.
EngineRecord read_document(const Json& root, std::span<const std::int32_t> numbers) {
  // The tests run left to right: contains and at are reached only once the root is known to be an
  // object that has the field.
  if (!root.is_object() || !root.contains("format") || root.at("format") != format_name) throw std::runtime_error("");
  expect_fields(root, Where{"save"}, {"format", "version", "engine"});
  // The range is wider than the supported versions on purpose, so that a well-formed but
  // unsupported number gets the clearer message below and not a range error.
  const std::int64_t version = read_int(root.at("version"), Where{"version"}, 0, std::numeric_limits<int>::max());
  if (version < whole_messages_version || version > format_version) {
    throw std::runtime_error("unsupported save version " + std::to_string(version) + " (this game reads versions " +
                             std::to_string(whole_messages_version) + " to " + std::to_string(format_version) + ")");
  }
  // Runs only for a version within the supported span, which the version tests further down depend
  // on.
  return read_engine(root.at("engine"), Where{"engine"}, version, numbers);
}

}  // namespace save_format
