#include "save_codec.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "engine.hpp"
#include "entity.hpp"
#include "game_map.hpp"
#include "save_limits.hpp"
#include "text.hpp"

// The payload is one JSON document:
//
//   {"format": "velkaran-save", "version": 3,
//    "engine": {"player": <entity id>, "mouse_location": [x, y],
//               "game_world": {"map_width": ..., ..., "current_floor": n},
//               "game_map": {"width": w, "height": h, "downstairs_location": [x, y],
//                            "tiles": {"palette": [<tile>, ...], "cells": "0011..."},
//                            "visible": "06f0...", "explored": "0ff8...",
//                            "entities": [{"id": 0, "kind": "Actor", ...}, ...]},
//               "message_log": {"texts": ["Hello and welcome...", ...], "colors": [[r, g, b], ...],
//                               "entries": [[text, color], ...], "messages": [entry, entry, -count, ...]}}}
//
// Grids are row-major (index y * width + x), like Grid itself. Only the floor entities carry ids;
// items in an inventory are nested in their carrier's record, and equipment slots name an index
// into that list, so an equipped item can only ever be one its owner carries. Back links
// (parents, an AI's actor, the floor's and world's engine) are not stored: they follow from
// where a record sits and are rebuilt on load.
//
// A long game's log holds hundreds of thousands of messages drawn from a few hundred texts, so
// each text and colour is stored once, each (text, colour) pair that occurs is an entry, and each
// message is the number of its entry, followed by minus its count when it was counted more than
// once: [0, 3, 3, -2] is entry 0, then entry 3, then entry 3 counted twice.
//
// A tile cell is one character naming its place in the palette: 0-9, then A-Z, then a-z; the
// visible and explored flags go four cells to a hexadecimal digit. A short string costs the
// reader far less than an array of numbers.
//
// Older saves still load: version 2 wrote the cells as an array of palette numbers and the flags
// as one '0' or '1' a cell, and version 1 also stored every message whole ({"plain_text": ...,
// "fg": [r, g, b], "count": n}).
//
// Reading runs in three steps. The document is parsed with every limit of save_limits.hpp checked
// as each value arrives, so a hostile payload is refused before it costs much; the numbers of
// the messages go straight into one compact array. Then the document is read into plain records,
// checking every kind, reference, size, position and range; no game object is built yet, so a
// rejected save leaves nothing half made. Last, the objects are built from records known good.
// Writing builds the same document and runs the same checks on it before it is written, so that
// the game never writes a save it would refuse.

namespace {

namespace limits = save_limits;
// Written with the fields in the order they are set, for readable saves; read into a document
// whose objects are sorted maps, so that a file with many fields costs no more than log time each.
using OrderedJson = nlohmann::ordered_json;
using Json = nlohmann::json;

constexpr const char* kFormat = "velkaran-save";
constexpr std::int64_t kVersion = 3;
constexpr std::int64_t kNumberedCellsVersion = 2;
constexpr std::int64_t kWholeMessagesVersion = 1;

constexpr std::string_view kHexDigits = "0123456789abcdef";

// The characters that name palette entries in a cell string, in order.
constexpr std::string_view kCellDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
static_assert(kCellDigits.size() == save_limits::max_tile_kinds);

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

// ---- writing --------------------------------------------------------------------------------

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
      const auto [it, added] = numbers.emplace(tile_key(tile), static_cast<int>(numbers.size()));
      if (added) palette.push_back(tile_json(tile));
      number = it->second;
      previous = &tile;
    }
    cells.push_back(number < static_cast<int>(kCellDigits.size()) ? kCellDigits[number] : '?');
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
    digit = digit << 1 | (grid.data()[i] ? 1u : 0u);
    if (i % 4 == 3) {
      out.push_back(kHexDigits[digit]);
      digit = 0;
    }
  }
  if (grid.size() % 4 != 0) out.push_back(kHexDigits[digit << (4 - grid.size() % 4)]);
  return out;
}

// The fields every entity has, into an object that already holds its kind (and id).
void add_entity_fields(OrderedJson& j, const Entity& e) {
  j["x"] = e.x;
  j["y"] = e.y;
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
    link = confused ? confused->previous_ai.get() : nullptr;
  }
  OrderedJson j = nullptr;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (const auto* hostile = dynamic_cast<const HostileEnemy*>(*it)) {
      OrderedJson path = OrderedJson::array();
      for (const auto& step : hostile->path) path.push_back(xy_json(step));
      j = OrderedJson{{"kind", "HostileEnemy"}, {"path", std::move(path)}};
    } else if (const auto* confused = dynamic_cast<const ConfusedEnemy*>(*it)) {
      j = OrderedJson{
          {"kind", "ConfusedEnemy"}, {"turns_remaining", confused->turns_remaining}, {"previous_ai", std::move(j)}};
    } else {
      throw std::runtime_error("cannot save an AI of kind " + std::string((*it)->kind()));
    }
  }
  return j;
}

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

void add_item_fields(OrderedJson& j, const Item& item) {
  j["kind"] = "Item";
  add_entity_fields(j, item);
  j["consumable"] = consumable_json(item.consumable.get());
  j["equippable"] = equippable_json(item.equippable.get());
}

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
    if (&entity == engine.player) player_id = id;
  }
  return entities;
}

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
    if (m.count < 1) throw std::runtime_error("cannot save: a message counted " + std::to_string(m.count) + " times");
    auto [number, new_id] = numbers_of_ids.try_emplace(log.text_id(i), 0);
    if (new_id) {
      auto [text, new_text] = text_numbers.try_emplace(valid_utf8(m.plain_text), static_cast<int>(text_numbers.size()));
      if (new_text) texts.push_back(text->first);
      number->second = text->second;
    }
    auto [color, new_color] =
        color_numbers.try_emplace({m.fg.r, m.fg.g, m.fg.b}, static_cast<int>(color_numbers.size()));
    if (new_color) colors.push_back(rgb_json(m.fg));
    auto [entry, new_entry] =
        entry_numbers.try_emplace({number->second, color->second}, static_cast<int>(entry_numbers.size()));
    if (new_entry) entries.push_back(OrderedJson::array({number->second, color->second}));
    messages.push_back(entry->second);
    if (m.count > 1) messages.push_back(-m.count);
  }
  return OrderedJson{{"texts", std::move(texts)},
                     {"colors", std::move(colors)},
                     {"entries", std::move(entries)},
                     {"messages", std::move(messages)}};
}

// Where in the document a value sits, as a message names it ("engine.game_map.entities[3].x").
// Spelled out only when a message needs it: reading a good save builds no such text. A Where
// refers to its parent, so it lives no longer than the parent does.
class Where {
 public:
  explicit Where(const char* root) : text_{root} {}
  Where(const Where& parent, const char* field) : parent_{&parent}, text_{field} {}
  // The parent, then `field`, then "[index]".
  Where(const Where& parent, const char* field, std::size_t index)
      : parent_{&parent}, text_{field}, index_{index}, form_{Form::indexed} {}
  // The parent, then " (previous_ai link N)".
  static Where ai_link(const Where& parent, std::size_t link) {
    Where where{parent, ""};
    where.index_ = link;
    where.form_ = Form::ai_link;
    return where;
  }

  std::string str() const {
    std::string out = parent_ ? parent_->str() : std::string{};
    out += text_;
    if (form_ == Form::indexed) out += "[" + std::to_string(index_) + "]";
    if (form_ == Form::ai_link) out += " (previous_ai link " + std::to_string(index_) + ")";
    return out;
  }

 private:
  enum class Form : std::uint8_t { field, indexed, ai_link };
  const Where* parent_ = nullptr;
  const char* text_;
  std::size_t index_ = 0;
  Form form_ = Form::field;
};

Where operator+(const Where& parent, const char* field) { return Where{parent, field}; }

// ---- reading: the document ------------------------------------------------------------------

[[noreturn]] void fail(const std::string& where, const std::string& problem) {
  throw std::runtime_error("malformed save: " + where + ": " + problem);
}

// A text from the file as a message may show it: a short excerpt, with anything a terminal
// could act on escaped. Whatever the file holds, the message stays short and harmless.
constexpr std::size_t kExcerptChars = 40;
std::string excerpt(std::string_view text) { return escaped_excerpt(text, 2 * kExcerptChars); }
std::string quoted_excerpt(std::string_view text) { return "\"" + escaped_excerpt(text, kExcerptChars) + "\""; }

// The parser's message without its "[json.exception...] " tag, and with the token it quotes (up
// to a few hundred KiB of the file) cut to an escaped excerpt. The rest is the parser's own words,
// escaped only as a guard.
std::string parser_reason(std::string_view text, const std::string& last_token) {
  constexpr std::size_t max_words = 160;
  if (const auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
  if (!last_token.empty()) {
    const std::string token = "'" + last_token + "'";
    if (const auto at = text.find(token); at != std::string_view::npos) {
      return escaped_excerpt(text.substr(0, at), max_words) + "'" + escaped_excerpt(last_token, kExcerptChars) + "'" +
             escaped_excerpt(text.substr(at + token.size()), max_words);
    }
  }
  return escaped_excerpt(text, max_words);
}

// A message as the reader holds it until the log is built. With its number in the payload and
// the message itself, it is what one message costs beyond its text.
struct CountedMessage {
  std::uint32_t entry;
  std::int32_t count;
};
static_assert(sizeof(std::int32_t) + sizeof(CountedMessage) + sizeof(Message) <= limits::loaded_message_bytes,
              "a loaded message costs more than the load budget counts for it");
constexpr std::size_t kLoadedMessageCost = limits::loaded_message_bytes;
// The longest log the limits allow must fit, with room for the largest floor beside it.
static_assert(limits::max_messages * kLoadedMessageCost + (16u << 20) <= limits::max_loaded_bytes,
              "the load budget cannot hold the longest log allowed");

// The payload as the parser reads it, one byte at a time, with the input ending early once more
// than limits::max_token_bytes pass without a parsing event. The parser gathers a whole token,
// and copies it into its error message several times, before it reports anything: a 30 MiB
// number would cost seconds and hundreds of MiB. Cut short, it is a parse error like any other.
class TokenGuard {
 public:
  explicit TokenGuard(std::string_view payload) : payload_{payload} {}

  // What the parser iterates with: a position in the payload, or the end of what it may read.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    Iterator(TokenGuard& guard, bool end) : guard_{&guard}, end_{end} {}
    reference operator*() const { return guard_->payload_[guard_->read_]; }
    Iterator& operator++() {
      ++guard_->read_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    // The reading position and the end meet where the payload ends, or where a token ran long.
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.end_ == b.end_ || a.guard_->exhausted(); }

   private:
    TokenGuard* guard_;
    bool end_;
  };

  Iterator begin() { return {*this, false}; }
  Iterator end() { return {*this, true}; }
  // Called at each parsing event: the next token starts about here.
  void event() { event_at_ = read_; }
  // Whether the input was ended early, and where.
  bool cut() const { return cut_; }
  std::size_t position() const { return read_; }

 private:
  friend bool operator==(const Iterator& a, const Iterator& b);
  bool exhausted() {
    if (read_ >= payload_.size()) return true;
    if (read_ - event_at_ <= limits::max_token_bytes) return false;
    cut_ = true;
    return true;
  }

  std::string_view payload_;
  std::size_t read_ = 0;
  std::size_t event_at_ = 0;
  bool cut_ = false;
};

// Builds the document from nlohmann's parsing events, checking the limits as each value
// arrives: the length of a token, nesting, the memory the document takes, a key given twice,
// and the numbers of the messages, which go into one compact array instead of the document.
class LimitedDocument : public nlohmann::json_sax<Json> {
 public:
  // The document once parse() has succeeded, with an empty array where the messages were.
  Json root;
  std::vector<std::int32_t> messages;

  // Parses `payload` whole; throws with the first thing wrong with it.
  void parse(std::string_view payload) {
    // The parser takes a NUL byte for the end of its input and would ignore what follows. JSON
    // has no place for one (inside a string it must be escaped), so it is junk wherever it is.
    if (const std::size_t nul = payload.find('\0'); nul != std::string_view::npos) {
      throw std::runtime_error("the save is not valid JSON: a NUL byte at byte " + std::to_string(nul + 1));
    }
    TokenGuard guard{payload};
    guard_ = &guard;
    const bool parsed = Json::sax_parse(guard.begin(), guard.end(), this);
    guard_ = nullptr;
    if (!parsed) throw std::runtime_error(failure_);
  }

  bool null() override { return add(Json(nullptr)); }
  bool boolean(bool value) override { return add(Json(value)); }
  bool number_integer(number_integer_t value) override {
    return in_messages_ ? add_message_number(value) : add(Json(value));
  }
  bool number_unsigned(number_unsigned_t value) override {
    if (!in_messages_) return add(Json(value));
    return add_message_number(value > limits::max_message_count ? limits::max_message_count + 1
                                                                : static_cast<std::int64_t>(value));
  }
  bool number_float(number_float_t value, const string_t&) override { return add(Json(value)); }
  bool string(string_t& value) override {
    if (!spend(value.size() + sizeof(string_t))) return false;
    return add(Json(std::move(value)));
  }
  bool binary(binary_t&) override { return refuse("binary data"); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override {
    const bool messages_here = path_ == "engine.message_log" && open_.back()->is_object() && pending_key_ == "messages";
    if (!open(Json::array())) return false;
    in_messages_ = messages_here;
    return true;
  }
  bool end_object() override { return close(); }
  bool end_array() override {
    in_messages_ = false;
    return close();
  }
  bool key(string_t& name) override {
    guard_->event();
    if (!spend(name.size() + kMemberCost)) return false;
    pending_key_ = std::move(name);
    return true;
  }

  bool parse_error(std::size_t, const std::string& last_token, const nlohmann::json::exception& e) override {
    if (guard_ != nullptr && guard_->cut()) {
      return refuse("a value or name is longer than any a game holds (over " +
                    std::to_string(limits::max_token_bytes >> 10) + " KiB by byte " +
                    std::to_string(guard_->position()) + "): " + escaped_excerpt(last_token, kExcerptChars));
    }
    failure_ = "the save is not valid JSON: " + parser_reason(e.what(), last_token);
    return false;
  }

 private:
  // What one value costs beyond its own size, and one member of an object beyond its key:
  // the value itself, and room for the container it sits in to grow.
  static constexpr std::size_t kValueCost = 2 * sizeof(Json);
  static constexpr std::size_t kMemberCost = sizeof(string_t) + sizeof(Json);

  // The path is made of the file's own keys, so it is quoted only as an escaped excerpt.
  bool refuse(const std::string& problem) {
    failure_ = "malformed save: " + (path_.empty() ? std::string{"save"} : excerpt(path_)) + ": " + problem;
    return false;
  }

  bool spend(std::size_t bytes) {
    spent_ += bytes;
    if (spent_ > limits::max_document_bytes) {
      return refuse("holds more than any game (over " + std::to_string(limits::max_document_bytes >> 20) +
                    " MiB of data)");
    }
    return within_load_budget();
  }

  // What the game read so far will cost once loaded: the document (each distinct message text
  // in it once), and each message at its fixed cost, however large the text it names.
  bool within_load_budget() {
    if (spent_ + message_cost_ <= limits::max_loaded_bytes) return true;
    return refuse("would take more memory than any game (over " + std::to_string(limits::max_loaded_bytes >> 20) +
                  " MiB once loaded)");
  }

  // Puts `value` where the parser is: the root, the next element of an array, or the member of
  // an object under the key just read. Returns where it went, or null for a key given twice.
  Json* place(Json&& value) {
    if (open_.empty()) {
      root = std::move(value);
      return &root;
    }
    Json& container = *open_.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    const auto [member, added] = container.get_ref<Json::object_t&>().emplace(pending_key_, std::move(value));
    if (!added) {
      refuse("the field " + quoted_excerpt(pending_key_) + " is given twice");
      return nullptr;
    }
    return &member->second;
  }

  // Each message is an entry number, and perhaps minus its count after it.
  bool add_message_number(std::int64_t value) {
    guard_->event();
    if (messages.size() == 2 * limits::max_messages) {
      return refuse("more than " + std::to_string(limits::max_messages) + " messages");
    }
    if (value > limits::max_message_count || value < -limits::max_message_count) {
      return refuse("expected entry numbers and counts, found " + std::to_string(value));
    }
    messages.push_back(static_cast<std::int32_t>(value));
    // A count belongs to the message before it and costs only its number.
    message_cost_ += value < 0 ? sizeof(std::int32_t) : kLoadedMessageCost;
    return within_load_budget();
  }

  bool add(Json&& value) {
    guard_->event();
    if (in_messages_) return refuse("expected whole numbers");
    if (!spend(kValueCost)) return false;
    return place(std::move(value)) != nullptr;
  }

  bool open(Json&& container) {
    guard_->event();
    if (in_messages_) return refuse("expected whole numbers");
    if (open_.size() == limits::max_nesting) {
      return refuse("nested deeper than " + std::to_string(limits::max_nesting) + " levels");
    }
    if (!spend(kValueCost)) return false;
    const bool member = !open_.empty() && open_.back()->is_object();
    Json* placed = place(std::move(container));
    if (placed == nullptr) return false;
    open_.push_back(placed);
    path_lengths_.push_back(path_.size());
    if (member) {
      if (!path_.empty()) path_ += '.';
      path_ += pending_key_;
    }
    return true;
  }

  bool close() {
    guard_->event();
    open_.pop_back();
    path_.resize(path_lengths_.back());
    path_lengths_.pop_back();
    return true;
  }

  TokenGuard* guard_ = nullptr;  // while parse() runs
  std::vector<Json*> open_;      // the containers being filled, innermost last
  std::string pending_key_;      // the key of the object member about to be read
  std::string path_;             // the keys leading to the innermost container, as "engine.game_map"
  std::vector<std::size_t> path_lengths_;
  bool in_messages_ = false;
  std::size_t spent_ = 0;         // the document
  std::size_t message_cost_ = 0;  // the messages, at kLoadedMessageCost each
  std::string failure_ = "the save is not valid JSON";
};

// ---- decoding: records ----------------------------------------------------------------------

[[noreturn]] void fail(const Where& at, const std::string& problem) { fail(at.str(), problem); }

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
void expect_fields(const Json& j, const Where& at, std::initializer_list<const char*> keys) {
  if (!j.is_object()) fail(at, "expected an object, found " + describe_type(j));
  for (const char* key : keys) {
    if (!j.contains(key)) fail(at, std::string("missing field \"") + key + "\"");
  }
  if (j.size() != keys.size()) {
    for (const auto& [key, value] : j.items()) {
      bool known = false;
      for (const char* k : keys) known = known || key == k;
      if (!known) fail(at, "unexpected field " + quoted_excerpt(key));
    }
  }
}

std::int64_t read_int(const Json& j, const Where& at, std::int64_t lo, std::int64_t hi) {
  std::int64_t value = 0;
  if (j.is_number_unsigned()) {
    const std::uint64_t u = j.get<std::uint64_t>();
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

int read_int32(const Json& j, const Where& at, std::int64_t lo, std::int64_t hi) {
  return static_cast<int>(read_int(j, at, lo, hi));
}

bool read_bool(const Json& j, const Where& at) {
  if (!j.is_boolean()) fail(at, "expected true or false, found " + describe_type(j));
  return j.get<bool>();
}

std::string read_string(const Json& j, const Where& at, std::size_t max_bytes) {
  if (!j.is_string()) fail(at, "expected a string, found " + describe_type(j));
  const std::string_view s = j.get_ref<const std::string&>();
  if (s.size() > max_bytes) fail(at, "text longer than " + std::to_string(max_bytes) + " bytes");
  return std::string(s);
}

const Json& read_array(const Json& j, const Where& at, std::size_t max_size) {
  if (!j.is_array()) fail(at, "expected an array, found " + describe_type(j));
  if (j.size() > max_size) fail(at, "more than " + std::to_string(max_size) + " elements");
  return j;
}

void expect_array_of(const Json& j, const Where& at, std::size_t size) {
  if (!j.is_array()) fail(at, "expected an array, found " + describe_type(j));
  if (j.size() != size) fail(at, "expected " + std::to_string(size) + " elements, found " + std::to_string(j.size()));
}

color::Color read_rgb(const Json& j, const Where& at) {
  expect_array_of(j, at, 3);
  return {static_cast<std::uint8_t>(read_int(j[0], Where{at, "", 0}, 0, 255)),
          static_cast<std::uint8_t>(read_int(j[1], Where{at, "", 1}, 0, 255)),
          static_cast<std::uint8_t>(read_int(j[2], Where{at, "", 2}, 0, 255))};
}

TCOD_ColorRGBA read_rgba(const Json& j, const Where& at) {
  expect_array_of(j, at, 4);
  return {static_cast<std::uint8_t>(read_int(j[0], Where{at, "", 0}, 0, 255)),
          static_cast<std::uint8_t>(read_int(j[1], Where{at, "", 1}, 0, 255)),
          static_cast<std::uint8_t>(read_int(j[2], Where{at, "", 2}, 0, 255)),
          static_cast<std::uint8_t>(read_int(j[3], Where{at, "", 3}, 0, 255))};
}

std::pair<int, int> read_xy(const Json& j, const Where& at, std::int64_t lo, std::int64_t hi) {
  expect_array_of(j, at, 2);
  return {read_int32(j[0], Where{at, "", 0}, lo, hi), read_int32(j[1], Where{at, "", 1}, lo, hi)};
}

// The width and height of the floor being read, for every "is this on the map" check.
struct Bounds {
  int width;
  int height;
  bool contains(std::pair<int, int> p) const {
    return 0 <= p.first && p.first < width && 0 <= p.second && p.second < height;
  }
};

std::pair<int, int> read_map_xy(const Json& j, const Where& at, const Bounds& bounds) {
  const auto p = read_xy(j, at, 0, limits::max_coordinate);
  if (!bounds.contains(p)) {
    fail(at, "(" + std::to_string(p.first) + ", " + std::to_string(p.second) + ") is off the " +
                 std::to_string(bounds.width) + " x " + std::to_string(bounds.height) + " map");
  }
  return p;
}

RenderOrder read_render_order(const Json& j, const Where& at) {
  const std::string name = read_string(j, at, 16);
  if (name == "CORPSE") return RenderOrder::CORPSE;
  if (name == "ITEM") return RenderOrder::ITEM;
  if (name == "ACTOR") return RenderOrder::ACTOR;
  fail(at, "unknown render order " + quoted_excerpt(name));
}

EquipmentType read_equipment_type(const Json& j, const Where& at) {
  const std::string name = read_string(j, at, 16);
  if (name == "WEAPON") return EquipmentType::WEAPON;
  if (name == "ARMOR") return EquipmentType::ARMOR;
  fail(at, "unknown equipment type " + quoted_excerpt(name));
}

// The "kind" field of a record, read before its other fields so that an unknown kind is
// reported as such rather than as a field mismatch.
std::string read_kind(const Json& j, const Where& at) {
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
EntityFields read_entity_fields(const Json& j, const Where& at, const Bounds* floor) {
  EntityFields f;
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
std::optional<ConsumableRecord> read_consumable(const Json& j, const Where& at) {
  if (j.is_null()) return std::nullopt;
  const std::string kind = read_kind(j, at);
  ConsumableRecord r{};
  if (kind == "HealingConsumable") {
    expect_fields(j, at, {"kind", "amount"});
    r = {ConsumableTag::healing, read_int32(j.at("amount"), at + ".amount", 0, limits::max_stat)};
  } else if (kind == "LightningDamageConsumable") {
    expect_fields(j, at, {"kind", "damage", "maximum_range"});
    r = {ConsumableTag::lightning, read_int32(j.at("damage"), at + ".damage", 0, limits::max_stat),
         read_int32(j.at("maximum_range"), at + ".maximum_range", 0, limits::max_coordinate)};
  } else if (kind == "ConfusionConsumable") {
    expect_fields(j, at, {"kind", "number_of_turns"});
    r = {ConsumableTag::confusion, read_int32(j.at("number_of_turns"), at + ".number_of_turns", 0, limits::max_stat)};
  } else if (kind == "FireballDamageConsumable") {
    expect_fields(j, at, {"kind", "damage", "radius"});
    r = {ConsumableTag::fireball, read_int32(j.at("damage"), at + ".damage", 0, limits::max_stat),
         read_int32(j.at("radius"), at + ".radius", 0, limits::max_coordinate)};
  } else {
    fail(at + ".kind", "unknown consumable kind " + quoted_excerpt(kind));
  }
  return r;
}

std::optional<EquippableRecord> read_equippable(const Json& j, const Where& at) {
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
    fail(at + ".kind", "unknown equippable kind " + quoted_excerpt(kind));
  }
  expect_fields(j, at, {"kind", "equipment_type", "power_bonus", "defense_bonus"});
  return EquippableRecord{tag, read_equipment_type(j.at("equipment_type"), at + ".equipment_type"),
                          read_int32(j.at("power_bonus"), at + ".power_bonus", 0, limits::max_stat),
                          read_int32(j.at("defense_bonus"), at + ".defense_bonus", 0, limits::max_stat)};
}

// Walks the previous_ai links in a loop, so a deep chain costs no stack and is cut off at
// limits::max_ai_depth.
std::vector<AiLink> read_ai(const Json& j, const Where& at, const Bounds& floor) {
  std::vector<AiLink> chain;
  const Json* node = &j;
  while (!node->is_null()) {
    if (chain.size() == limits::max_ai_depth) {
      fail(at, "AI chain deeper than " + std::to_string(limits::max_ai_depth) + " links");
    }
    const Where link_at = chain.empty() ? at : Where::ai_link(at, chain.size());
    const std::string kind = read_kind(*node, link_at);
    if (kind == "HostileEnemy") {
      expect_fields(*node, link_at, {"kind", "path"});
      const Json& path = read_array(node->at("path"), link_at + ".path",
                                    static_cast<std::size_t>(floor.width) * static_cast<std::size_t>(floor.height));
      AiLink link{.confused = false, .turns_remaining = 0, .path = {}};
      link.path.reserve(path.size());
      for (std::size_t i = 0; i < path.size(); ++i) {
        link.path.push_back(read_map_xy(path[i], Where{link_at, ".path", i}, floor));
      }
      chain.push_back(std::move(link));
      break;
    }
    if (kind != "ConfusedEnemy") fail(link_at + ".kind", "unknown AI kind " + quoted_excerpt(kind));
    expect_fields(*node, link_at, {"kind", "turns_remaining", "previous_ai"});
    const int turns = read_int32(node->at("turns_remaining"), link_at + ".turns_remaining", 0, limits::max_stat);
    chain.push_back(AiLink{.confused = true, .turns_remaining = turns, .path = {}});
    node = &node->at("previous_ai");
  }
  return chain;
}

ItemRecord read_item(const Json& j, const Where& at, const Bounds* floor) {
  ItemRecord r;
  r.fields = read_entity_fields(j, at, floor);
  r.consumable = read_consumable(j.at("consumable"), at + ".consumable");
  r.equippable = read_equippable(j.at("equippable"), at + ".equippable");
  return r;
}

std::optional<std::size_t> read_slot(const Json& j, const Where& at, const std::vector<ItemRecord>& items,
                                     EquipmentType slot_type) {
  if (j.is_null()) return std::nullopt;
  const auto index = static_cast<std::size_t>(read_int(j, at, 0, limits::max_capacity));
  if (index >= items.size()) {
    fail(at, "equipped item " + std::to_string(index) + " is not in the owner's inventory of " +
                 std::to_string(items.size()) + " items");
  }
  const ItemRecord& item = items[index];
  if (!item.equippable || item.equippable->equipment_type != slot_type) {
    fail(at, "item " + std::to_string(index) + " (" + quoted_excerpt(item.fields.name) + ") cannot be worn in the " +
                 (slot_type == EquipmentType::WEAPON ? "weapon" : "armor") + " slot");
  }
  return index;
}

ActorRecord read_actor(const Json& j, const Where& at, const Bounds& floor) {
  ActorRecord r;
  r.fields = read_entity_fields(j, at, &floor);
  r.ai = read_ai(j.at("ai"), at + ".ai", floor);

  const Json& fighter = j.at("fighter");
  const Where fat = at + ".fighter";
  expect_fields(fighter, fat, {"max_hp", "hp", "base_defense", "base_power"});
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
  r.capacity = read_int32(inventory.at("capacity"), iat + ".capacity", 0, limits::max_capacity);
  const Json& items = read_array(inventory.at("items"), iat + ".items", static_cast<std::size_t>(r.capacity));
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Where item_at{iat, ".items", i};
    const std::string kind = read_kind(items[i], item_at);
    if (kind != "Item") fail(item_at + ".kind", "an inventory holds only items, found kind " + quoted_excerpt(kind));
    expect_fields(
        items[i], item_at,
        {"kind", "x", "y", "char", "color", "name", "blocks_movement", "render_order", "consumable", "equippable"});
    r.items.push_back(read_item(items[i], item_at, nullptr));
  }

  const Json& equipment = j.at("equipment");
  const Where eat = at + ".equipment";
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
  WorldRecord world;
  MapRecord map;
  LogRecord log;
};

graphic_dt read_graphic(const Json& j, const Where& at) {
  expect_fields(j, at, {"ch", "fg", "bg"});
  return graphic_dt{read_int32(j.at("ch"), at + ".ch", 0, limits::max_code_point), read_rgba(j.at("fg"), at + ".fg"),
                    read_rgba(j.at("bg"), at + ".bg")};
}

// Version 2's flags: one '0' or '1' a cell.
std::string read_flag_characters(const Json& j, const Where& at, std::size_t cells) {
  if (!j.is_string()) fail(at, "expected a string of 0s and 1s, found " + describe_type(j));
  const std::string_view s = j.get_ref<const std::string&>();
  if (s.size() != cells) {
    fail(at, "expected " + std::to_string(cells) + " cells (width x height), found " + std::to_string(s.size()));
  }
  if (!std::all_of(s.begin(), s.end(), [](char c) { return c == '0' || c == '1'; }))
    fail(at, "cells must be '0' or '1'");
  return std::string(s);
}

// Four cells to a hexadecimal digit (see flags_text), read into one '0' or '1' a cell.
std::string read_flag_digits(const Json& j, const Where& at, std::size_t cells) {
  if (!j.is_string()) fail(at, "expected a string of hexadecimal digits, found " + describe_type(j));
  const std::string_view s = j.get_ref<const std::string&>();
  const std::size_t digits = (cells + 3) / 4;
  if (s.size() != digits) {
    fail(at, "expected " + std::to_string(digits) + " hexadecimal digits for " + std::to_string(cells) +
                 " cells (width x height), found " + std::to_string(s.size()));
  }
  std::string flags;
  flags.reserve(4 * digits);
  for (std::size_t i = 0; i < digits; ++i) {
    const std::size_t value = kHexDigits.find(s[i]);
    if (value == std::string_view::npos) fail(at, "digit " + std::to_string(i) + " is not 0-9 or a-f");
    for (int bit = 3; bit >= 0; --bit) flags.push_back((value >> bit) & 1u ? '1' : '0');
  }
  if (flags.find('1', cells) != std::string::npos) fail(at, "flags set past the last cell");
  flags.resize(cells);
  return flags;
}

std::string read_flags(const Json& j, const Where& at, std::size_t cells, std::int64_t version) {
  return version <= kNumberedCellsVersion ? read_flag_characters(j, at, cells) : read_flag_digits(j, at, cells);
}

// Version 2's cells: an array of palette numbers.
std::vector<std::uint32_t> read_numbered_cells(const Json& j, const Where& at, std::size_t cells, std::size_t palette) {
  if (!j.is_array()) fail(at, "expected an array, found " + describe_type(j));
  if (j.size() != cells) {
    fail(at, "expected " + std::to_string(cells) + " cells (width x height), found " + std::to_string(j.size()));
  }
  std::vector<std::uint32_t> out;
  out.reserve(cells);
  const auto last = static_cast<std::int64_t>(palette) - 1;
  for (std::size_t i = 0; i < cells; ++i) {
    out.push_back(static_cast<std::uint32_t>(read_int(j[i], Where{at, "", i}, 0, last)));
  }
  return out;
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
    const std::size_t number = kCellDigits.find(s[i]);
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
  const std::size_t cells = static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height);
  r.downstairs_location = read_map_xy(j.at("downstairs_location"), at + ".downstairs_location", bounds);

  const Json& tiles = j.at("tiles");
  const Where tat = at + ".tiles";
  expect_fields(tiles, tat, {"palette", "cells"});
  const Json& palette = read_array(tiles.at("palette"), tat + ".palette", std::min(cells, limits::max_tile_kinds));
  if (palette.empty()) fail(tat + ".palette", "no tiles");
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const Where pat{tat, ".palette", i};
    expect_fields(palette[i], pat, {"walkable", "transparent", "dark", "light"});
    r.palette.push_back(tile_dt{read_bool(palette[i].at("walkable"), pat + ".walkable"),
                                read_bool(palette[i].at("transparent"), pat + ".transparent"),
                                read_graphic(palette[i].at("dark"), pat + ".dark"),
                                read_graphic(palette[i].at("light"), pat + ".light")});
  }
  r.cells = version <= kNumberedCellsVersion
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

WorldRecord read_world(const Json& j, const Where& at) {
  expect_fields(j, at, {"map_width", "map_height", "max_rooms", "room_min_size", "room_max_size", "current_floor"});
  WorldRecord r;
  r.map_width = read_int32(j.at("map_width"), at + ".map_width", 1, limits::max_map_width);
  r.map_height = read_int32(j.at("map_height"), at + ".map_height", 1, limits::max_map_height);
  r.max_rooms = read_int32(j.at("max_rooms"), at + ".max_rooms", 0, limits::max_rooms);
  r.room_min_size = read_int32(j.at("room_min_size"), at + ".room_min_size", 1, limits::max_coordinate);
  r.room_max_size = read_int32(j.at("room_max_size"), at + ".room_max_size", r.room_min_size, limits::max_coordinate);
  // The next floor is generated from these, and a room and its walls must fit on it.
  if (r.room_max_size >= r.map_width || r.room_max_size >= r.map_height) {
    fail(at + ".room_max_size", "rooms of size " + std::to_string(r.room_max_size) + " do not fit on a " +
                                    std::to_string(r.map_width) + " x " + std::to_string(r.map_height) + " map");
  }
  r.current_floor = read_int32(j.at("current_floor"), at + ".current_floor", 0, limits::max_floor);
  return r;
}

// Version 1: each message whole.
LogRecord read_whole_messages(const Json& j, const Where& at) {
  const Json& list = read_array(j, at, limits::max_messages);
  LogRecord log;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Where mat{at, "", i};
    expect_fields(list[i], mat, {"plain_text", "fg", "count"});
    log.texts.push_back(read_string(list[i].at("plain_text"), mat + ".plain_text", limits::max_message_bytes));
    log.colors.push_back(read_rgb(list[i].at("fg"), mat + ".fg"));
    log.entries.push_back({i, i});
    log.messages.push_back(
        {static_cast<std::uint32_t>(i), read_int32(list[i].at("count"), mat + ".count", 1, limits::max_message_count)});
  }
  return log;
}

// Version 2: the tables, and the messages as entry numbers with their counts, from `numbers`
// (the document's own "messages" array is left empty by the parser).
LogRecord read_message_tables(const Json& j, const Where& at, std::span<const std::int32_t> numbers) {
  expect_fields(j, at, {"texts", "colors", "entries", "messages"});
  if (!j.at("messages").is_array() || !j.at("messages").empty()) fail(at + ".messages", "expected whole numbers");
  // No table holds more than the messages that use it.
  const auto entry_count =
      static_cast<std::size_t>(std::count_if(numbers.begin(), numbers.end(), [](int n) { return n >= 0; }));
  if (entry_count > limits::max_messages) {
    fail(at + ".messages", "more than " + std::to_string(limits::max_messages) + " messages");
  }
  LogRecord log;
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

// Each text is taken into the log once, on its first message, and every message names it: a
// text used by many messages costs its bytes once.
MessageLog build_message_log(LogRecord& log) {
  MessageLog built;
  std::vector<std::optional<MessageLog::TextId>> ids(log.texts.size());
  for (const LogRecord::Counted& counted : log.messages) {
    const LogRecord::Entry& entry = log.entries[counted.entry];
    std::optional<MessageLog::TextId>& id = ids[entry.text];
    if (!id) id = built.intern(std::move(log.texts[entry.text]));
    built.append(*id, log.colors[entry.color], counted.count);
  }
  return built;
}

EngineRecord read_engine(const Json& j, const Where& at, std::int64_t version, std::span<const std::int32_t> numbers) {
  expect_fields(j, at, {"player", "mouse_location", "game_world", "game_map", "message_log"});
  EngineRecord r;
  r.world = read_world(j.at("game_world"), at + ".game_world");
  r.map = read_map(j.at("game_map"), at + ".game_map", version);
  r.log = version == kWholeMessagesVersion ? read_whole_messages(j.at("message_log"), at + ".message_log")
                                           : read_message_tables(j.at("message_log"), at + ".message_log", numbers);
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
EngineRecord read_document(const Json& root, std::span<const std::int32_t> numbers) {
  if (!root.is_object() || !root.contains("format") || root.at("format") != kFormat) throw std::runtime_error("");
  expect_fields(root, Where{"save"}, {"format", "version", "engine"});
  const std::int64_t version = read_int(root.at("version"), Where{"version"}, 0, std::numeric_limits<int>::max());
  if (version < kWholeMessagesVersion || version > kVersion) {
    throw std::runtime_error("unsupported save version " + std::to_string(version) + " (this game reads versions " +
                             std::to_string(kWholeMessagesVersion) + " to " + std::to_string(kVersion) + ")");
  }
  return read_engine(root.at("engine"), Where{"engine"}, version, numbers);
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

// The payload parsed within the limits and read into checked records.
EngineRecord read_payload(std::string_view payload) {
  if (payload.size() > limits::max_payload_bytes) {
    throw std::runtime_error("the save is too large (" + std::to_string(payload.size()) + " bytes of data; at most " +
                             std::to_string(limits::max_payload_bytes) + ")");
  }
  LimitedDocument document;
  document.parse(payload);
  return read_document(document.root, document.messages);
}

}  // namespace

std::string SaveCodec::encode(const Engine& engine) {
  if (!engine.game_map || !engine.game_world) throw std::runtime_error("cannot save: the game has no floor");
  std::optional<int> player_id;
  Json game_map = map_json(engine, player_id);
  if (!player_id) throw std::runtime_error("cannot save: the player is not on the current floor");
  OrderedJson root{{"format", kFormat},
                   {"version", kVersion},
                   {"engine",
                    {{"player", *player_id},
                     {"mouse_location", xy_json(engine.mouse_location)},
                     {"game_world", world_json(*engine.game_world)},
                     {"game_map", std::move(game_map)},
                     {"message_log", message_log_json(engine.message_log)}}}};
  std::string payload = root.dump();
  root = nullptr;
  // The loader's own reading, limits and checks, so that a game beyond any of them is refused
  // here, with the reason, rather than written and then refused when the player continues.
  try {
    read_payload(payload);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string{"cannot save this game, it could not be loaded again: "} + e.what());
  }
  return payload;
}

std::shared_ptr<Engine> SaveCodec::decode(std::string_view payload, Random& rng) {
  EngineRecord record = read_payload(payload);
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
  engine->message_log = build_message_log(record.log);
  engine->mouse_location = record.mouse_location;
  return engine;
}
