/*
 * Turns a running game into the text of a save: write_payload walks from the engine down through
 * floor, entities, carried items and message log, and each helper returns or fills one JSON piece
 * that its caller nests. Nothing in the engine is changed. The floor is converted before the root
 * object, because numbering its entities is also what finds the player's id. State that has no
 * representation here, such as an unknown AI kind or an equipped item nobody carries, ends the
 * save with std::runtime_error instead of being left out. Tiles and log messages are stored as
 * tables of distinct values plus numbers into them, so the order in which those tables fill is
 * part of the result.
 */
#include "save_writer.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine.hpp"
#include "entity.hpp"
#include "game_map.hpp"
#include "save_format.hpp"
#include "text.hpp"

namespace save_format {
namespace {

// The save holds names rather than enum numbers, so reordering the enum leaves saved text
// unchanged, while renaming a string here changes the format.
const char* render_order_name(RenderOrder order) {
  switch (order) {
    case RenderOrder::CORPSE: return "CORPSE";
    case RenderOrder::ITEM: return "ITEM";
    case RenderOrder::ACTOR: return "ACTOR";
  }
  // Reached only by a value outside the named cases, for example one cast from a stray integer;
  // throwing keeps a null pointer from reaching the JSON.
  throw std::runtime_error("cannot save render order " + std::to_string(static_cast<int>(order)));
}

const char* equipment_type_name(EquipmentType type) {
  switch (type) {
    case EquipmentType::WEAPON: return "WEAPON";
    case EquipmentType::ARMOR: return "ARMOR";
  }
  throw std::runtime_error("cannot save equipment type " + std::to_string(static_cast<int>(type)));
}

// The position in the array is the only label a channel gets, so the order red, green, blue must
// stay. The 8-bit channels come out as JSON numbers, not characters.
OrderedJson rgb_json(color::Color c) { return OrderedJson::array({c.r, c.g, c.b}); }
OrderedJson rgba_json(TCOD_ColorRGBA c) { return OrderedJson::array({c.r, c.g, c.b, c.a}); }
OrderedJson xy_json(std::pair<int, int> p) { return OrderedJson::array({p.first, p.second}); }

OrderedJson graphic_json(const graphic_dt& g) {
  return OrderedJson{{"ch", g.ch}, {"fg", rgba_json(g.fg)}, {"bg", rgba_json(g.bg)}};
}

OrderedJson tile_json(const tile_dt& t) {
  return OrderedJson{{"walkable", t.walkable},
                     {"transparent", t.transparent},
                     {"dark", graphic_json(t.dark)},
                     {"light", graphic_json(t.light)}};
}

// Every field of a tile, as a key for numbering the distinct tiles of a floor.
using TileKey = std::array<int, 20>;
// Flags take slots 0 and 1, the dark graphic's nine numbers slots 2 to 10, the light one's slots
// 11 to 19. A field left out would let two different tiles share one palette entry, so a new tile
// field needs a slot here, a larger array and a place in tile_json.
TileKey tile_key(const tile_dt& t) {
  const auto g = [](const graphic_dt& x, int* out) {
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

// The palette lists each distinct tile once, in order of first appearance; the cells name it.
// A floor of more kinds than a cell can name is left for the check before writing to refuse.
OrderedJson tiles_json(const Grid<tile_dt>& tiles) {
  std::map<TileKey, int> numbers;
  OrderedJson palette = OrderedJson::array();
  std::string cells;
  cells.reserve(tiles.size());
  const tile_dt* previous = nullptr;
  int number = 0;
  for (const tile_dt& tile : tiles) {
    if (previous == nullptr || !(tile == *previous)) {  // runs of one tile need no lookup
      // The size is read before the insertion, so a new tile's number equals the index its palette
      // entry is about to get. Tiles A A B A give the numbers 0 0 1 0 and the palette [A, B]; the
      // second A skips the lookup, the last one finds its old number.
      const auto [it, added] = numbers.emplace(tile_key(tile), static_cast<int>(numbers.size()));
      if (added) palette.push_back(tile_json(tile));
      number = it->second;
      previous = &tile;
    }
    // Exactly one character is added per tile, even past the last digit, so the text keeps the
    // grid's length and order.
    cells.push_back(number < static_cast<int>(cell_digits.size()) ? cell_digits[number] : '?');
  }
  return OrderedJson{{"palette", std::move(palette)}, {"cells", std::move(cells)}};
}

// Four cells to a hexadecimal digit, the first cell in its highest bit; the last digit's unused
// bits are 0.
std::string flags_text(const Grid<bool>& grid) {
  std::string out;
  out.reserve(grid.size() / 4 + 1);
  unsigned digit = 0;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    // Earlier cells move up one bit as each new one enters at the bottom. The reset after every
    // fourth cell keeps the value within 0 to 15, the range of the digit table.
    digit = digit << 1 | (grid.data()[i] ? 1u : 0u);
    if (i % 4 == 3) {
      out.push_back(hex_digits[digit]);
      digit = 0;
    }
  }
  // A leftover group is shifted up so that its first cell still lands in the highest bit. Six
  // cells 1 0 1 1 0 1 give 1011, digit 11, then 01 shifted by 2 to 0100, digit 4. A size divisible
  // by four adds nothing here.
  if (grid.size() % 4 != 0) out.push_back(hex_digits[digit << (4 - grid.size() % 4)]);
  return out;
}

// The fields every entity has, into an object that already holds its kind (and id).
void add_entity_fields(OrderedJson& j, const Entity& e) {
  j["x"] = e.x;
  j["y"] = e.y;
  // The cast makes the character a plain number in the JSON, not a piece of text.
  j["char"] = static_cast<std::uint32_t>(e.char_);
  j["color"] = rgb_json(e.color);
  j["name"] = valid_utf8(e.name);
  j["blocks_movement"] = e.blocks_movement;
  j["render_order"] = render_order_name(e.render_order);
}

// The AI chain, outermost first, each ConfusedEnemy holding the next link as its previous_ai.
// Built innermost first, so that the first kind that cannot be saved is the one reported.
OrderedJson ai_json(const BaseAI* ai) {
  std::vector<const BaseAI*> chain;
  for (const BaseAI* link = ai; link != nullptr;) {
    chain.push_back(link);
    const auto* confused = dynamic_cast<const ConfusedEnemy*>(link);
    // Only a ConfusedEnemy leads further; any other kind ends the walk, even one that the loop
    // below will refuse.
    link = confused ? confused->previous_ai.get() : nullptr;
  }
  // Null is both the result for an actor without an AI and the previous_ai of a ConfusedEnemy that
  // wraps nothing.
  OrderedJson j = nullptr;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (const auto* hostile = dynamic_cast<const HostileEnemy*>(*it)) {
      OrderedJson path = OrderedJson::array();
      for (const auto& step : hostile->path) path.push_back(xy_json(step));
      j = OrderedJson{{"kind", "HostileEnemy"}, {"path", std::move(path)}};
    } else if (const auto* confused = dynamic_cast<const ConfusedEnemy*>(*it)) {
      // The object built so far moves inside the new one, which then takes its place. A confusion
      // of 5 turns around a HostileEnemy first makes the hostile record, then a ConfusedEnemy
      // record with turns_remaining 5 holding it.
      j = OrderedJson{
          {"kind", "ConfusedEnemy"}, {"turns_remaining", confused->turns_remaining}, {"previous_ai", std::move(j)}};
    } else {
      throw std::runtime_error("cannot save an AI of kind " + std::string((*it)->kind()));
    }
  }
  return j;
}

// An item without a consumable gives null, so the field is present either way. The concrete class
// decides which numbers follow the kind; a new consumable class needs a branch here or saving an
// item that has it throws.
OrderedJson consumable_json(const Consumable* c) {
  if (c == nullptr) return nullptr;
  OrderedJson j{{"kind", c->kind()}};
  if (const auto* heal = dynamic_cast<const HealingConsumable*>(c)) {
    j["amount"] = heal->amount;
  } else if (const auto* lightning = dynamic_cast<const LightningDamageConsumable*>(c)) {
    j["damage"] = lightning->damage;
    j["maximum_range"] = lightning->maximum_range;
  } else if (const auto* confusion = dynamic_cast<const ConfusionConsumable*>(c)) {
    j["number_of_turns"] = confusion->number_of_turns;
  } else if (const auto* fireball = dynamic_cast<const FireballDamageConsumable*>(c)) {
    j["damage"] = fireball->damage;
    j["radius"] = fireball->radius;
  } else {
    throw std::runtime_error("cannot save a consumable of kind " + std::string(c->kind()));
  }
  return j;
}

// The type and both bonuses are written from the object's current values, not implied by its kind,
// so changed bonuses survive a save. The class check comes first, so an unknown class is reported
// before its equipment type is looked at.
OrderedJson equippable_json(const Equippable* e) {
  if (e == nullptr) return nullptr;
  if (!dynamic_cast<const Dagger*>(e) && !dynamic_cast<const Sword*>(e) && !dynamic_cast<const LeatherArmor*>(e) &&
      !dynamic_cast<const ChainMail*>(e)) {
    throw std::runtime_error("cannot save an equippable of kind " + std::string(e->kind()));
  }
  return OrderedJson{{"kind", e->kind()},
                     {"equipment_type", equipment_type_name(e->equipment_type)},
                     {"power_bonus", e->power_bonus},
                     {"defense_bonus", e->defense_bonus}};
}

// Serves floor items and carried ones alike: the caller has already put an id in the record of a
// floor item, while a carried one starts empty.
void add_item_fields(OrderedJson& j, const Item& item) {
  j["kind"] = "Item";
  add_entity_fields(j, item);
  j["consumable"] = consumable_json(item.consumable.get());
  j["equippable"] = equippable_json(item.equippable.get());
}

// An empty slot is null; otherwise the slot is the item's index in the owner's inventory. The
// match is by address, not by name, so of two identical daggers the one really in hand is named.
OrderedJson slot_json(const Actor& actor, const Item* equipped) {
  if (equipped == nullptr) return nullptr;
  const auto& items = actor.inventory.items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].get() == equipped) return i;
  }
  throw std::runtime_error("cannot save: " + actor.name + " has equipped " + equipped->name +
                           ", which is not in their inventory");
}

void add_actor_fields(OrderedJson& j, const Actor& actor) {
  j["kind"] = "Actor";
  add_entity_fields(j, actor);
  j["ai"] = ai_json(actor.ai.get());
  const Fighter& f = actor.fighter;
  j["fighter"] =
      OrderedJson{{"max_hp", f.max_hp}, {"hp", f.hp()}, {"base_defense", f.base_defense}, {"base_power", f.base_power}};
  const Level& l = actor.level;
  j["level"] = OrderedJson{{"current_level", l.current_level},
                           {"current_xp", l.current_xp},
                           {"level_up_base", l.level_up_base},
                           {"level_up_factor", l.level_up_factor},
                           {"xp_given", l.xp_given}};
  // Written in inventory order without skipping any, because the slot indices below count
  // positions in this same list.
  OrderedJson items = OrderedJson::array();
  for (const auto& item : actor.inventory.items) {
    OrderedJson record = OrderedJson::object();
    add_item_fields(record, *item);
    items.push_back(std::move(record));
  }
  j["inventory"] = OrderedJson{{"capacity", actor.inventory.capacity}, {"items", std::move(items)}};
  j["equipment"] = OrderedJson{{"weapon", slot_json(actor, actor.equipment.weapon)},
                               {"armor", slot_json(actor, actor.equipment.armor)}};
}

// The floor's entities with their ids; the player's id through `player_id`.
OrderedJson entities_json(const Engine& engine, std::optional<int>& player_id) {
  OrderedJson entities = OrderedJson::array();
  int next_id = 0;
  for (const auto& owned : engine.game_map->entities) {
    const Entity& entity = *owned;
    // The id is simply the entity's position in the floor's list, so it holds for this one payload
    // and may differ in the next save.
    const int id = next_id++;
    OrderedJson record{{"id", id}};
    if (const auto* actor = dynamic_cast<const Actor*>(&entity)) {
      add_actor_fields(record, *actor);
    } else if (const auto* item = dynamic_cast<const Item*>(&entity)) {
      add_item_fields(record, *item);
    } else {
      throw std::runtime_error("cannot save " + entity.name + ": neither an actor nor an item");
    }
    entities.push_back(std::move(record));
    // The player is recognised by address. If no entity matches, player_id stays empty and
    // write_payload refuses the save.
    if (&entity == engine.player) player_id = id;
  }
  return entities;
}

// Besides returning the floor, this sets player_id through entities_json.
OrderedJson map_json(const Engine& engine, std::optional<int>& player_id) {
  const GameMap& map = *engine.game_map;
  return OrderedJson{{"width", map.width},
                     {"height", map.height},
                     {"downstairs_location", xy_json(map.downstairs_location)},
                     {"tiles", tiles_json(map.tiles)},
                     {"visible", flags_text(map.visible)},
                     {"explored", flags_text(map.explored)},
                     {"entities", entities_json(engine, player_id)}};
}

OrderedJson world_json(const GameWorld& world) {
  return OrderedJson{{"map_width", world.map_width},         {"map_height", world.map_height},
                     {"max_rooms", world.max_rooms},         {"room_min_size", world.room_min_size},
                     {"room_max_size", world.room_max_size}, {"current_floor", world.current_floor}};
}

// The log's tables of texts, colours and entries, each in order of first use, and the messages
// as entry numbers, each followed by minus its count when that is more than one.
OrderedJson message_log_json(const MessageLog& log) {
  OrderedJson texts = OrderedJson::array(), colors = OrderedJson::array(), entries = OrderedJson::array();
  // The log holds each text once: each is looked at once, through its number in the log.
  // Texts that differ only in bytes that are not UTF-8 are written as one.
  std::unordered_map<std::string, int> text_numbers;
  std::unordered_map<MessageLog::TextId, int> numbers_of_ids;
  std::map<std::array<std::uint8_t, 3>, int> color_numbers;
  std::map<std::pair<int, int>, int> entry_numbers;
  std::vector<std::int32_t> messages;
  messages.reserve(log.size());
  for (std::size_t i = 0; i < log.size(); ++i) {
    const Message m = log[i];
    // A count below 1 could not be told from 1 in the output, as only counts above 1 are written.
    if (m.count < 1) throw std::runtime_error("cannot save: a message counted " + std::to_string(m.count) + " times");
    // The 0 is a placeholder, replaced below when the id is new; a known id already carries its
    // text number.
    auto [number, new_id] = numbers_of_ids.try_emplace(log.text_id(i), 0);
    if (new_id) {
      // Two different ids can arrive at the same cleaned text; the second then takes the first
      // one's number and adds nothing to the table.
      auto [text, new_text] = text_numbers.try_emplace(valid_utf8(m.plain_text), static_cast<int>(text_numbers.size()));
      if (new_text) texts.push_back(text->first);
      number->second = text->second;
    }
    auto [color, new_color] =
        color_numbers.try_emplace({m.fg.r, m.fg.g, m.fg.b}, static_cast<int>(color_numbers.size()));
    if (new_color) colors.push_back(rgb_json(m.fg));
    // An entry is a pair of text and colour, so the same words in two colours make two entries but
    // one text.
    auto [entry, new_entry] =
        entry_numbers.try_emplace({number->second, color->second}, static_cast<int>(entry_numbers.size()));
    if (new_entry) entries.push_back(OrderedJson::array({number->second, color->second}));
    messages.push_back(entry->second);
    // Entry numbers are never negative, so the sign alone marks a count. Entry 4 shown three times
    // becomes 4, -3; shown once, it is just 4.
    if (m.count > 1) messages.push_back(-m.count);
  }
  return OrderedJson{{"texts", std::move(texts)},
                     {"colors", std::move(colors)},
                     {"entries", std::move(entries)},
                     {"messages", std::move(messages)}};
}

// Names the game wrote itself; checked like any name, as the limits hold whatever made them.
OrderedJson kills_json(const std::map<std::string, std::int64_t>& kills) {
  if (kills.size() > limits::max_kill_kinds) throw std::runtime_error("cannot save: too many kinds of monster killed");
  OrderedJson counts = OrderedJson::object();
  // The map iterates in name order, so equal tallies give the same text whatever order the kills
  // came in.
  for (const auto& [name, count] : kills) {
    if (name.size() > limits::max_name_bytes)
      throw std::runtime_error("cannot save: a killed monster's name is too long");
    counts[valid_utf8(name)] = count;
  }
  return counts;
}

}  // namespace

std::string write_payload(const Engine& engine) {
  // Must come first: the helpers below dereference both pointers without checking.
  if (!engine.game_map || !engine.game_world) throw std::runtime_error("cannot save: the game has no floor");
  std::optional<int> player_id;
  // Converted ahead of the root object, which needs the player's id this call fills in.
  Json game_map = map_json(engine, player_id);
  if (!player_id) throw std::runtime_error("cannot save: the player is not on the current floor");
  OrderedJson root{{"format", format_name},
                   {"version", format_version},
                   {"engine",
                    {{"player", *player_id},
                     {"mouse_location", xy_json(engine.mouse_location)},
                     {"game_world", world_json(*engine.game_world)},
                     {"game_map", std::move(game_map)},
                     {"message_log", message_log_json(engine.message_log)},
                     {"turn", engine.turn},
                     {"started", engine.started},
                     {"kills", kills_json(engine.kills)}}}};
  // These two fields are present only when they apply, so a reader has to accept an engine object
  // without them: no seed means it was not fixed, no recording means the name was empty.
  OrderedJson& fields = root["engine"];
  if (engine.seed.fixed) fields["seed"] = seed_text(engine.seed.value);
  if (!engine.recording_name.empty()) fields["recording"] = engine.recording_name;
  // With its default arguments dump() writes compact text and throws on a string that is not valid
  // UTF-8, which is why entity names, log texts and kill names pass through valid_utf8 beforehand.
  return root.dump();
}

}  // namespace save_format
