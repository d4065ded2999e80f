#include "save_codec.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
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

// Writes the payload as it goes, without building a document first: byte for byte what
// nlohmann's compact dump (no indent, UTF-8 kept, invalid UTF-8 replaced) gives for the same
// document, which the tests hold it to. Commas come from one flag: set after each value, cleared
// by an opening bracket or a key.
class Writer {
 public:
  explicit Writer(std::size_t expected_size = 256) { out_.resize(std::max<std::size_t>(expected_size, 256)); }

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  void key(std::string_view name) {
    separate();
    string_body(name);
    put(':');
    comma_ = false;
  }

  void integer(std::int64_t value) { number(value); }
  void unsigned_integer(std::uint64_t value) { number(value); }
  void boolean(bool value) { scalar(value ? "true" : "false"); }
  void null() { scalar("null"); }
  void string(std::string_view text) {
    separate();
    string_body(text);
    comma_ = true;
  }
  // An array of integers in one go: a floor's cells are thousands of them.
  void integer_array(const std::vector<int>& values) {
    begin_array();
    constexpr std::size_t widest = 12;  // "-2147483648,"
    char* at = room(values.size() * widest);
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) *at++ = ',';
      at = std::to_chars(at, at + widest, values[i]).ptr;
    }
    size_ = static_cast<std::size_t>(at - out_.data());
    end_array();
  }
  // A value already written out by another Writer.
  void raw(std::string_view json) {
    separate();
    put(json);
    comma_ = true;
  }

  std::string_view text() const { return {out_.data(), size_}; }
  std::string take() {
    out_.resize(size_);
    return std::move(out_);
  }

 private:
  // The text so far is out_[0, size_); out_ grows ahead of it, so each character is one store.
  char* room(std::size_t n) {
    if (out_.size() - size_ < n) out_.resize(std::max(2 * out_.size(), size_ + n));
    return out_.data() + size_;
  }
  void put(char c) {
    *room(1) = c;
    size_ += 1;
  }
  void put(std::string_view text) {
    std::copy(text.begin(), text.end(), room(text.size()));
    size_ += text.size();
  }
  void separate() {
    if (comma_) put(',');
  }
  void open(char bracket) {
    separate();
    put(bracket);
    comma_ = false;
  }
  void close(char bracket) {
    put(bracket);
    comma_ = true;
  }
  void scalar(std::string_view literal) {
    separate();
    put(literal);
    comma_ = true;
  }
  template <class Integer>
  void number(Integer value) {
    separate();
    char* at = room(24);
    size_ = static_cast<std::size_t>(std::to_chars(at, at + 24, value).ptr - out_.data());
    comma_ = true;
  }
  // Printable ASCII other than '"' and '\' goes out as it is; anything else is left to nlohmann,
  // so escapes and the replacement of invalid UTF-8 are exactly its own.
  void string_body(std::string_view text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
      return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    });
    if (plain) {
      char* at = room(text.size() + 2);
      *at++ = '"';
      at = std::copy(text.begin(), text.end(), at);
      *at = '"';
      size_ += text.size() + 2;
    } else {
      put(Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace));
    }
  }

  std::string out_;
  std::size_t size_ = 0;
  bool comma_ = false;
};

void write_rgb(Writer& w, color::Color c) {
  w.begin_array();
  w.unsigned_integer(c.r);
  w.unsigned_integer(c.g);
  w.unsigned_integer(c.b);
  w.end_array();
}

void write_rgba(Writer& w, TCOD_ColorRGBA c) {
  w.begin_array();
  w.unsigned_integer(c.r);
  w.unsigned_integer(c.g);
  w.unsigned_integer(c.b);
  w.unsigned_integer(c.a);
  w.end_array();
}

void write_xy(Writer& w, std::pair<int, int> p) {
  w.begin_array();
  w.integer(p.first);
  w.integer(p.second);
  w.end_array();
}

void write_graphic(Writer& w, const graphic_dt& g) {
  w.begin_object();
  w.key("ch");
  w.integer(g.ch);
  w.key("fg");
  write_rgba(w, g.fg);
  w.key("bg");
  write_rgba(w, g.bg);
  w.end_object();
}

void write_tile(Writer& w, const tile_dt& t) {
  w.begin_object();
  w.key("walkable");
  w.boolean(t.walkable);
  w.key("transparent");
  w.boolean(t.transparent);
  w.key("dark");
  write_graphic(w, t.dark);
  w.key("light");
  write_graphic(w, t.light);
  w.end_object();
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

// Numbers the distinct tiles of a floor in order of first appearance. A floor made by the game
// has a handful, which a scan of the palette finds fastest; a map takes over once a floor (from
// a crafted save) holds many, so that saving stays O(n log n).
class TilePalette {
 public:
  int index_of(const tile_dt& tile) {
    if (by_key_.empty()) {
      for (std::size_t i = 0; i < tiles_.size(); ++i) {
        if (*tiles_[i] == tile) return static_cast<int>(i);
      }
      if (tiles_.size() < scan_limit) return add(tile);
      for (std::size_t i = 0; i < tiles_.size(); ++i) by_key_.emplace(tile_key(*tiles_[i]), static_cast<int>(i));
    }
    const auto [it, added] = by_key_.emplace(tile_key(tile), static_cast<int>(tiles_.size()));
    if (added) tiles_.push_back(&tile);
    return it->second;
  }
  const std::vector<const tile_dt*>& tiles() const { return tiles_; }

 private:
  static constexpr std::size_t scan_limit = 16;

  int add(const tile_dt& tile) {
    tiles_.push_back(&tile);
    return static_cast<int>(tiles_.size() - 1);
  }

  std::vector<const tile_dt*> tiles_;
  std::map<TileKey, int> by_key_;
};

// The palette lists each distinct tile once, in order of first appearance; the cells index it.
void write_tiles(Writer& w, const Grid<tile_dt>& tiles) {
  TilePalette palette;
  std::vector<int> cells;
  cells.reserve(tiles.size());
  const tile_dt* previous = nullptr;
  int previous_index = 0;
  for (const tile_dt& tile : tiles) {
    // Runs of the same tile are common; they need no lookup.
    if (previous == nullptr || !(tile == *previous)) {
      previous_index = palette.index_of(tile);
      previous = &tile;
    }
    cells.push_back(previous_index);
  }
  w.begin_object();
  w.key("palette");
  w.begin_array();
  for (const tile_dt* tile : palette.tiles()) write_tile(w, *tile);
  w.end_array();
  w.key("cells");
  w.integer_array(cells);
  w.end_object();
}

void write_flags(Writer& w, const Grid<bool>& grid) {
  std::string out;
  out.reserve(grid.size());
  for (bool flag : grid) out.push_back(flag ? '1' : '0');
  w.string(out);
}

void write_entity_fields(Writer& w, const Entity& e) {
  w.key("x");
  w.integer(e.x);
  w.key("y");
  w.integer(e.y);
  w.key("char");
  w.unsigned_integer(static_cast<std::uint32_t>(e.char_));
  w.key("color");
  write_rgb(w, e.color);
  w.key("name");
  w.string(e.name);
  w.key("blocks_movement");
  w.boolean(e.blocks_movement);
  w.key("render_order");
  w.string(render_order_name(e.render_order));
}

// The AI chain, outermost first, each ConfusedEnemy holding the next link as its previous_ai.
// Every link is checked before anything is written, innermost first, so that the first kind
// that cannot be saved is the one reported.
void write_ai(Writer& w, const BaseAI* ai) {
  std::vector<const BaseAI*> chain;
  for (const BaseAI* link = ai; link != nullptr;) {
    chain.push_back(link);
    const auto* confused = dynamic_cast<const ConfusedEnemy*>(link);
    link = confused ? confused->previous_ai.get() : nullptr;
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!dynamic_cast<const HostileEnemy*>(*it) && !dynamic_cast<const ConfusedEnemy*>(*it)) {
      throw std::runtime_error("cannot save an AI of kind " + std::string((*it)->kind()));
    }
  }
  if (chain.empty()) {
    w.null();
    return;
  }
  std::size_t open = 0;
  for (const BaseAI* link : chain) {
    w.begin_object();
    w.key("kind");
    if (const auto* hostile = dynamic_cast<const HostileEnemy*>(link)) {
      w.string("HostileEnemy");
      w.key("path");
      w.begin_array();
      for (const auto& step : hostile->path) write_xy(w, step);
      w.end_array();
      w.end_object();
    } else {
      const auto& confused = dynamic_cast<const ConfusedEnemy&>(*link);
      w.string("ConfusedEnemy");
      w.key("turns_remaining");
      w.integer(confused.turns_remaining);
      w.key("previous_ai");
      ++open;
      if (!confused.previous_ai) w.null();
    }
  }
  for (; open > 0; --open) w.end_object();
}

void write_consumable(Writer& w, const Consumable* c) {
  if (c == nullptr) {
    w.null();
    return;
  }
  w.begin_object();
  w.key("kind");
  w.string(c->kind());
  if (const auto* heal = dynamic_cast<const HealingConsumable*>(c)) {
    w.key("amount");
    w.integer(heal->amount);
  } else if (const auto* lightning = dynamic_cast<const LightningDamageConsumable*>(c)) {
    w.key("damage");
    w.integer(lightning->damage);
    w.key("maximum_range");
    w.integer(lightning->maximum_range);
  } else if (const auto* confusion = dynamic_cast<const ConfusionConsumable*>(c)) {
    w.key("number_of_turns");
    w.integer(confusion->number_of_turns);
  } else if (const auto* fireball = dynamic_cast<const FireballDamageConsumable*>(c)) {
    w.key("damage");
    w.integer(fireball->damage);
    w.key("radius");
    w.integer(fireball->radius);
  } else {
    throw std::runtime_error("cannot save a consumable of kind " + std::string(c->kind()));
  }
  w.end_object();
}

void write_equippable(Writer& w, const Equippable* e) {
  if (e == nullptr) {
    w.null();
    return;
  }
  if (!dynamic_cast<const Dagger*>(e) && !dynamic_cast<const Sword*>(e) && !dynamic_cast<const LeatherArmor*>(e) &&
      !dynamic_cast<const ChainMail*>(e)) {
    throw std::runtime_error("cannot save an equippable of kind " + std::string(e->kind()));
  }
  w.begin_object();
  w.key("kind");
  w.string(e->kind());
  w.key("equipment_type");
  w.string(equipment_type_name(e->equipment_type));
  w.key("power_bonus");
  w.integer(e->power_bonus);
  w.key("defense_bonus");
  w.integer(e->defense_bonus);
  w.end_object();
}

// The fields of an item's record, into an object already opened.
void write_item_fields(Writer& w, const Item& item) {
  w.key("kind");
  w.string("Item");
  write_entity_fields(w, item);
  w.key("consumable");
  write_consumable(w, item.consumable.get());
  w.key("equippable");
  write_equippable(w, item.equippable.get());
}

void write_slot(Writer& w, const Actor& actor, const Item* equipped) {
  if (equipped == nullptr) {
    w.null();
    return;
  }
  const auto& items = actor.inventory.items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].get() == equipped) {
      w.unsigned_integer(i);
      return;
    }
  }
  throw std::runtime_error("cannot save: " + actor.name + " has equipped " + equipped->name +
                           ", which is not in their inventory");
}

// The fields of an actor's record, into an object already opened.
void write_actor_fields(Writer& w, const Actor& actor) {
  w.key("kind");
  w.string("Actor");
  write_entity_fields(w, actor);
  w.key("ai");
  write_ai(w, actor.ai.get());

  w.key("fighter");
  w.begin_object();
  w.key("max_hp");
  w.integer(actor.fighter.max_hp);
  w.key("hp");
  w.integer(actor.fighter.hp());
  w.key("base_defense");
  w.integer(actor.fighter.base_defense);
  w.key("base_power");
  w.integer(actor.fighter.base_power);
  w.end_object();

  w.key("level");
  w.begin_object();
  w.key("current_level");
  w.integer(actor.level.current_level);
  w.key("current_xp");
  w.integer(actor.level.current_xp);
  w.key("level_up_base");
  w.integer(actor.level.level_up_base);
  w.key("level_up_factor");
  w.integer(actor.level.level_up_factor);
  w.key("xp_given");
  w.integer(actor.level.xp_given);
  w.end_object();

  w.key("inventory");
  w.begin_object();
  w.key("capacity");
  w.integer(actor.inventory.capacity);
  w.key("items");
  w.begin_array();
  for (const auto& item : actor.inventory.items) {
    w.begin_object();
    write_item_fields(w, *item);
    w.end_object();
  }
  w.end_array();
  w.end_object();

  w.key("equipment");
  w.begin_object();
  w.key("weapon");
  write_slot(w, actor, actor.equipment.weapon);
  w.key("armor");
  write_slot(w, actor, actor.equipment.armor);
  w.end_object();
}

// ---- decoding: the document -----------------------------------------------------------------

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

// A payload as the game writes it is read by PlainDocument below, without building nlohmann's
// document; anything else, and anything wrong, is read by nlohmann. The readers further down
// take either.
//
// PlainDocument takes a strict subset of JSON on which it agrees with nlohmann value for value:
// strings of printable ASCII without escapes, integers without fraction or exponent that fit
// 64 bits, no byte order mark, at most kMaxPlainDepth levels of nesting. A key that an object
// holds twice (nlohmann keeps the last value) is refused when it is looked up. On anything
// outside that it gives up, and the payload goes the thorough way; so whenever it does read a
// payload, the records are the ones nlohmann's reading would have given.
constexpr std::size_t kMaxPlainPayload = 4u << 20;
constexpr std::size_t kMaxPlainDepth = 1024;

class PlainDocument;

// Thrown inside the quick reading when a value is not what it was asked for; the thorough
// reading then takes over and words the complaint.
struct NotPlain : std::exception {};

// One value of a PlainDocument, answering the questions the readers ask of nlohmann's values.
struct PlainValue {
  enum class Kind : std::uint8_t { null, boolean, integer, unsigned_integer, string, array, object };

  bool is_null() const { return kind == Kind::null; }
  bool is_boolean() const { return kind == Kind::boolean; }
  bool is_string() const { return kind == Kind::string; }
  bool is_array() const { return kind == Kind::array; }
  bool is_object() const { return kind == Kind::object; }
  bool is_number_float() const { return false; }
  bool is_number_unsigned() const { return kind == Kind::unsigned_integer; }
  bool is_number_integer() const { return kind == Kind::integer || kind == Kind::unsigned_integer; }
  bool is_number() const { return is_number_integer(); }
  const char* type_name() const {
    switch (kind) {
      case Kind::null: return "null";
      case Kind::boolean: return "boolean";
      case Kind::integer:
      case Kind::unsigned_integer: return "number";
      case Kind::string: return "string";
      case Kind::array: return "array";
      case Kind::object: return "object";
    }
    return "unknown";
  }

  std::size_t size() const { return is_array() || is_object() ? count : is_null() ? 0 : 1; }
  bool empty() const { return size() == 0; }
  bool contains(std::string_view key) const;
  const PlainValue& at(std::string_view key) const;
  const PlainValue& operator[](std::size_t index) const;
  std::vector<std::pair<std::string_view, const PlainValue*>> items() const;
  bool operator!=(const char* text) const;

  // An integer's value, two's complement when negative.
  std::uint64_t bits() const { return std::uint64_t{count} << 32 | first; }
  void set_bits(std::uint64_t value) {
    first = static_cast<std::uint32_t>(value);
    count = static_cast<std::uint32_t>(value >> 32);
  }

  Kind kind;
  bool flag;            // a boolean's value
  std::uint32_t first;  // a container's first member, a string's offset in the text; an integer's low half
  std::uint32_t count;  // a container's number of members, a string's length; an integer's high half
  const PlainDocument* document;
};

class PlainDocument {
 public:
  // False when the text is not one value of the subset described above (and then nothing of
  // this document may be used).
  bool parse(std::string_view text);
  const PlainValue& root() const { return values_.front(); }
  // Forgets the text; keeps the storage unless a large payload made it large.
  void release();

  std::string_view text_of(const PlainValue& v) const { return text_.substr(v.first, v.count); }
  std::string_view key_of(std::uint32_t member) const {
    return text_.substr(members_[member].key_offset, members_[member].key_length);
  }
  const PlainValue& value_of(std::uint32_t member) const { return values_[members_[member].value]; }

 private:
  // A container's member; array members have an empty key.
  struct Member {
    std::uint32_t key_offset;
    std::uint32_t key_length;
    std::uint32_t value;
  };
  struct Open {
    std::uint32_t value;
    std::size_t first_pending;
  };

  bool string_at(std::size_t& at, std::uint32_t& offset, std::uint32_t& length) const;
  bool number_at(std::size_t& at, PlainValue& value) const;
  void close(const Open& open);

  std::string_view text_;
  std::vector<PlainValue> values_;
  std::vector<Member> members_;  // each container's members together, in order
  std::vector<Member> pending_;  // members of the containers still open
  std::vector<Open> open_;       // the containers still open, innermost last
};

void PlainDocument::release() {
  text_ = {};
  constexpr std::size_t kept_values = 64u << 10;
  if (values_.capacity() > kept_values) {
    values_ = {};
    members_ = {};
    pending_ = {};
    open_ = {};
  }
}

bool PlainValue::contains(std::string_view key) const {
  if (!is_object()) return false;
  for (std::uint32_t i = first; i < first + count; ++i) {
    if (document->key_of(i) == key) return true;
  }
  return false;
}

const PlainValue& PlainValue::at(std::string_view key) const {
  const PlainValue* found = nullptr;
  if (is_object()) {
    for (std::uint32_t i = first; i < first + count; ++i) {
      if (document->key_of(i) != key) continue;
      if (found) throw NotPlain{};  // a key given twice
      found = &document->value_of(i);
    }
  }
  if (!found) throw NotPlain{};
  return *found;
}

const PlainValue& PlainValue::operator[](std::size_t index) const {
  if (!is_array() || index >= count) throw NotPlain{};
  return document->value_of(first + static_cast<std::uint32_t>(index));
}

std::vector<std::pair<std::string_view, const PlainValue*>> PlainValue::items() const {
  std::vector<std::pair<std::string_view, const PlainValue*>> out;
  if (is_object()) {
    for (std::uint32_t i = first; i < first + count; ++i) out.emplace_back(document->key_of(i), &document->value_of(i));
  }
  return out;
}

bool PlainValue::operator!=(const char* text) const { return !is_string() || document->text_of(*this) != text; }

// Past the JSON whitespace (only these four) at text[at].
inline void skip_space(std::string_view text, std::size_t& at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
}

// A string starting at text_[at] (the opening quote); leaves `at` past the closing quote.
bool PlainDocument::string_at(std::size_t& at, std::uint32_t& offset, std::uint32_t& length) const {
  if (at >= text_.size() || text_[at] != '"') return false;
  const std::size_t start = ++at;
  for (; at < text_.size(); ++at) {
    const char c = text_[at];
    if (c == '"') {
      offset = static_cast<std::uint32_t>(start);
      length = static_cast<std::uint32_t>(at - start);
      ++at;
      return true;
    }
    if (c < 0x20 || c > 0x7E || c == '\\') return false;  // escapes and other bytes: nlohmann's part
  }
  return false;
}

// An integer starting at text_[at]: '-'? then 0 or a digit string not starting with 0.
bool PlainDocument::number_at(std::size_t& at, PlainValue& value) const {
  const bool negative = text_[at] == '-';
  if (negative) ++at;
  const auto digit = [&](std::size_t i) { return i < text_.size() && text_[i] >= '0' && text_[i] <= '9'; };
  if (!digit(at)) return false;
  std::uint64_t magnitude = 0;
  if (text_[at] == '0') {
    ++at;
    if (digit(at)) return false;
  } else {
    for (; digit(at); ++at) {
      const auto d = static_cast<std::uint64_t>(text_[at] - '0');
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;  // nlohmann: a float
      magnitude = magnitude * 10 + d;
    }
  }
  if (at < text_.size() && (text_[at] == '.' || text_[at] == 'e' || text_[at] == 'E')) return false;
  if (negative) {
    if (magnitude > std::uint64_t{1} << 63) return false;  // nlohmann: a float
    value.kind = PlainValue::Kind::integer;
    value.set_bits(~magnitude + 1);
  } else {
    value.kind = PlainValue::Kind::unsigned_integer;
    value.set_bits(magnitude);
  }
  return true;
}

// Moves a finished container's members from the pending list into place.
void PlainDocument::close(const Open& open) {
  PlainValue& container = values_[open.value];
  container.first = static_cast<std::uint32_t>(members_.size());
  container.count = static_cast<std::uint32_t>(pending_.size() - open.first_pending);
  members_.insert(members_.end(), pending_.begin() + static_cast<std::ptrdiff_t>(open.first_pending), pending_.end());
  pending_.resize(open.first_pending);
}

bool PlainDocument::parse(std::string_view text) {
  if (text.size() > kMaxPlainPayload) return false;
  text_ = text;
  values_.clear();
  members_.clear();
  pending_.clear();
  open_.clear();
  // About what a save needs (most of its values are the short numbers of the tile cells).
  values_.reserve(text.size() / 6 + 16);
  members_.reserve(text.size() / 6 + 16);
  std::vector<Open>& open = open_;
  const std::size_t n = text.size();
  std::size_t at = 0;
  // After a comma or an opening brace: a key and its colon.
  Member member{0, 0, 0};
  const auto key = [&] {
    if (!string_at(at, member.key_offset, member.key_length)) return false;
    skip_space(text, at);
    if (at >= n || text[at] != ':') return false;
    ++at;
    skip_space(text, at);
    return true;
  };

  skip_space(text, at);
  for (;;) {
    // A value starts at text[at]; `member` holds its key when it is an object's member.
    if (at >= n) return false;
    PlainValue value{PlainValue::Kind::null, false, 0, 0, this};
    const char c = text[at];
    bool container = false;
    if (c == '{' || c == '[') {
      value.kind = c == '{' ? PlainValue::Kind::object : PlainValue::Kind::array;
      container = true;
      ++at;
    } else if (c == '"') {
      value.kind = PlainValue::Kind::string;
      if (!string_at(at, value.first, value.count)) return false;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      if (!number_at(at, value)) return false;
    } else if (text.substr(at, 4) == "true" || text.substr(at, 5) == "false") {
      value.kind = PlainValue::Kind::boolean;
      value.flag = c == 't';
      at += value.flag ? 4 : 5;
    } else if (text.substr(at, 4) == "null") {
      at += 4;
    } else {
      return false;
    }
    member.value = static_cast<std::uint32_t>(values_.size());
    values_.push_back(value);
    if (!open.empty()) pending_.push_back(member);
    member = {0, 0, 0};
    skip_space(text, at);
    if (container) {
      if (open.size() == kMaxPlainDepth) return false;
      open.push_back({static_cast<std::uint32_t>(values_.size() - 1), pending_.size()});
      const bool object = c == '{';
      if (at < n && text[at] == (object ? '}' : ']')) {
        ++at;  // empty; closed below like any other
      } else {
        if (object && !key()) return false;
        continue;
      }
      close(open.back());
      open.pop_back();
      skip_space(text, at);
    }
    // A value has ended: a comma, a closing bracket, or the end of the text follows.
    for (;;) {
      if (open.empty()) return at == n;
      if (at >= n) return false;
      const bool object = values_[open.back().value].kind == PlainValue::Kind::object;
      if (text[at] == ',') {
        ++at;
        skip_space(text, at);
        if (object && !key()) return false;
        break;  // to the next value
      }
      if (text[at] != (object ? '}' : ']')) return false;
      ++at;
      close(open.back());
      open.pop_back();
      skip_space(text, at);
    }
  }
}

// What the readers ask of a value, for both kinds of document.
std::uint64_t unsigned_of(const Json& j) { return j.get<std::uint64_t>(); }
std::int64_t integer_of(const Json& j) { return j.get<std::int64_t>(); }
bool boolean_of(const Json& j) { return j.get<bool>(); }
std::string_view text_of(const Json& j) { return j.get_ref<const std::string&>(); }

std::uint64_t unsigned_of(const PlainValue& v) { return v.bits(); }
std::int64_t integer_of(const PlainValue& v) { return static_cast<std::int64_t>(v.bits()); }
bool boolean_of(const PlainValue& v) { return v.flag; }
std::string_view text_of(const PlainValue& v) { return v.document->text_of(v); }

// ---- decoding: records ----------------------------------------------------------------------

[[noreturn]] void fail(const Where& at, const std::string& problem) {
  throw std::runtime_error("malformed save: " + at.str() + ": " + problem);
}

template <class Json>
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
template <class Json>
void expect_fields(const Json& j, const Where& at, std::initializer_list<const char*> keys) {
  if (!j.is_object()) fail(at, "expected an object, found " + describe_type(j));
  for (const char* key : keys) {
    if (!j.contains(key)) fail(at, std::string("missing field \"") + key + "\"");
  }
  if (j.size() != keys.size()) {
    for (const auto& [key, value] : j.items()) {
      bool known = false;
      for (const char* k : keys) known = known || key == k;
      if (!known) fail(at, "unexpected field \"" + std::string(key) + "\"");
    }
  }
}

template <class Json>
std::int64_t read_int(const Json& j, const Where& at, std::int64_t lo, std::int64_t hi) {
  std::int64_t value = 0;
  if (j.is_number_unsigned()) {
    const std::uint64_t u = unsigned_of(j);
    if (u > static_cast<std::uint64_t>(hi)) {
      fail(at, "expected an integer in [" + std::to_string(lo) + ", " + std::to_string(hi) + "], found " +
                   std::to_string(u));
    }
    value = static_cast<std::int64_t>(u);
  } else if (j.is_number_integer()) {
    value = integer_of(j);
  } else {
    fail(at, "expected an integer, found " + describe_type(j));
  }
  if (value < lo || value > hi) {
    fail(at, "expected an integer in [" + std::to_string(lo) + ", " + std::to_string(hi) + "], found " +
                 std::to_string(value));
  }
  return value;
}

template <class Json>
int read_int32(const Json& j, const Where& at, std::int64_t lo, std::int64_t hi) {
  return static_cast<int>(read_int(j, at, lo, hi));
}

template <class Json>
bool read_bool(const Json& j, const Where& at) {
  if (!j.is_boolean()) fail(at, "expected true or false, found " + describe_type(j));
  return boolean_of(j);
}

template <class Json>
std::string read_string(const Json& j, const Where& at, std::size_t max_bytes) {
  if (!j.is_string()) fail(at, "expected a string, found " + describe_type(j));
  const std::string_view s = text_of(j);
  if (s.size() > max_bytes) fail(at, "text longer than " + std::to_string(max_bytes) + " bytes");
  return std::string(s);
}

template <class Json>
const Json& read_array(const Json& j, const Where& at, std::size_t max_size) {
  if (!j.is_array()) fail(at, "expected an array, found " + describe_type(j));
  if (j.size() > max_size) fail(at, "more than " + std::to_string(max_size) + " elements");
  return j;
}

template <class Json>
void expect_array_of(const Json& j, const Where& at, std::size_t size) {
  if (!j.is_array()) fail(at, "expected an array, found " + describe_type(j));
  if (j.size() != size) fail(at, "expected " + std::to_string(size) + " elements, found " + std::to_string(j.size()));
}

template <class Json>
color::Color read_rgb(const Json& j, const Where& at) {
  expect_array_of(j, at, 3);
  return {static_cast<std::uint8_t>(read_int(j[0], Where{at, "", 0}, 0, 255)),
          static_cast<std::uint8_t>(read_int(j[1], Where{at, "", 1}, 0, 255)),
          static_cast<std::uint8_t>(read_int(j[2], Where{at, "", 2}, 0, 255))};
}

template <class Json>
TCOD_ColorRGBA read_rgba(const Json& j, const Where& at) {
  expect_array_of(j, at, 4);
  return {static_cast<std::uint8_t>(read_int(j[0], Where{at, "", 0}, 0, 255)),
          static_cast<std::uint8_t>(read_int(j[1], Where{at, "", 1}, 0, 255)),
          static_cast<std::uint8_t>(read_int(j[2], Where{at, "", 2}, 0, 255)),
          static_cast<std::uint8_t>(read_int(j[3], Where{at, "", 3}, 0, 255))};
}

template <class Json>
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

template <class Json>
std::pair<int, int> read_map_xy(const Json& j, const Where& at, const Bounds& bounds) {
  const auto p = read_xy(j, at, 0, kMaxMapSide);
  if (!bounds.contains(p)) {
    fail(at, "(" + std::to_string(p.first) + ", " + std::to_string(p.second) + ") is off the " +
                 std::to_string(bounds.width) + " x " + std::to_string(bounds.height) + " map");
  }
  return p;
}

template <class Json>
RenderOrder read_render_order(const Json& j, const Where& at) {
  const std::string name = read_string(j, at, 16);
  if (name == "CORPSE") return RenderOrder::CORPSE;
  if (name == "ITEM") return RenderOrder::ITEM;
  if (name == "ACTOR") return RenderOrder::ACTOR;
  fail(at, "unknown render order \"" + name + "\"");
}

template <class Json>
EquipmentType read_equipment_type(const Json& j, const Where& at) {
  const std::string name = read_string(j, at, 16);
  if (name == "WEAPON") return EquipmentType::WEAPON;
  if (name == "ARMOR") return EquipmentType::ARMOR;
  fail(at, "unknown equipment type \"" + name + "\"");
}

// The "kind" field of a record, read before its other fields so that an unknown kind is
// reported as such rather than as a field mismatch.
template <class Json>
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
template <class Json>
EntityFields read_entity_fields(const Json& j, const Where& at, const Bounds* floor) {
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
template <class Json>
std::optional<ConsumableRecord> read_consumable(const Json& j, const Where& at) {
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

template <class Json>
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
    fail(at + ".kind", "unknown equippable kind \"" + kind + "\"");
  }
  expect_fields(j, at, {"kind", "equipment_type", "power_bonus", "defense_bonus"});
  return EquippableRecord{tag, read_equipment_type(j.at("equipment_type"), at + ".equipment_type"),
                          read_int32(j.at("power_bonus"), at + ".power_bonus", 0, kMaxStat),
                          read_int32(j.at("defense_bonus"), at + ".defense_bonus", 0, kMaxStat)};
}

// Walks the previous_ai links in a loop, so a deep chain costs no stack and is cut off at
// kMaxAiDepth.
template <class Json>
std::vector<AiLink> read_ai(const Json& j, const Where& at, const Bounds& floor) {
  std::vector<AiLink> chain;
  const Json* node = &j;
  while (!node->is_null()) {
    if (chain.size() == kMaxAiDepth) {
      fail(at, "AI chain deeper than " + std::to_string(kMaxAiDepth) + " links");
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
    if (kind != "ConfusedEnemy") fail(link_at + ".kind", "unknown AI kind \"" + kind + "\"");
    expect_fields(*node, link_at, {"kind", "turns_remaining", "previous_ai"});
    const int turns = read_int32(node->at("turns_remaining"), link_at + ".turns_remaining", 0, kMaxStat);
    chain.push_back(AiLink{.confused = true, .turns_remaining = turns, .path = {}});
    node = &node->at("previous_ai");
  }
  return chain;
}

template <class Json>
ItemRecord read_item(const Json& j, const Where& at, const Bounds* floor) {
  ItemRecord r;
  r.fields = read_entity_fields(j, at, floor);
  r.consumable = read_consumable(j.at("consumable"), at + ".consumable");
  r.equippable = read_equippable(j.at("equippable"), at + ".equippable");
  return r;
}

template <class Json>
std::optional<std::size_t> read_slot(const Json& j, const Where& at, const std::vector<ItemRecord>& items,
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

template <class Json>
ActorRecord read_actor(const Json& j, const Where& at, const Bounds& floor) {
  ActorRecord r;
  r.fields = read_entity_fields(j, at, &floor);
  r.ai = read_ai(j.at("ai"), at + ".ai", floor);

  const Json& fighter = j.at("fighter");
  const Where fat = at + ".fighter";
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
  const Where lat = at + ".level";
  expect_fields(level, lat, {"current_level", "current_xp", "level_up_base", "level_up_factor", "xp_given"});
  r.current_level = read_int32(level.at("current_level"), lat + ".current_level", 1, kMaxLevel);
  r.current_xp = read_int32(level.at("current_xp"), lat + ".current_xp", 0, kMaxXp);
  r.level_up_base = read_int32(level.at("level_up_base"), lat + ".level_up_base", 0, kMaxStat);
  r.level_up_factor = read_int32(level.at("level_up_factor"), lat + ".level_up_factor", 0, kMaxLevelUpFactor);
  r.xp_given = read_int32(level.at("xp_given"), lat + ".xp_given", 0, kMaxStat);

  const Json& inventory = j.at("inventory");
  const Where iat = at + ".inventory";
  expect_fields(inventory, iat, {"capacity", "items"});
  r.capacity = read_int32(inventory.at("capacity"), iat + ".capacity", 0, kMaxCapacity);
  const Json& items = read_array(inventory.at("items"), iat + ".items", static_cast<std::size_t>(r.capacity));
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Where item_at{iat, ".items", i};
    const std::string kind = read_kind(items[i], item_at);
    if (kind != "Item") fail(item_at + ".kind", "an inventory holds only items, found kind \"" + kind + "\"");
    expect_fields(items[i], item_at,
                  {"kind", "x", "y", "char", "color", "name", "blocks_movement", "render_order", "consumable",
                   "equippable"});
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

struct EngineRecord {
  std::size_t player;  // index into map.entities
  std::pair<int, int> mouse_location;
  WorldRecord world;
  MapRecord map;
  std::vector<Message> messages;
};

template <class Json>
graphic_dt read_graphic(const Json& j, const Where& at) {
  expect_fields(j, at, {"ch", "fg", "bg"});
  return graphic_dt{read_int32(j.at("ch"), at + ".ch", 0, kMaxCodePoint), read_rgba(j.at("fg"), at + ".fg"),
                    read_rgba(j.at("bg"), at + ".bg")};
}

template <class Json>
std::string read_flags(const Json& j, const Where& at, std::size_t cells) {
  if (!j.is_string()) fail(at, "expected a string of 0s and 1s, found " + describe_type(j));
  const std::string_view s = text_of(j);
  if (s.size() != cells) {
    fail(at, "expected " + std::to_string(cells) + " cells (width x height), found " + std::to_string(s.size()));
  }
  if (!std::all_of(s.begin(), s.end(), [](char c) { return c == '0' || c == '1'; })) fail(at, "cells must be '0' or '1'");
  return std::string(s);
}

template <class Json>
MapRecord read_map(const Json& j, const Where& at) {
  expect_fields(j, at, {"width", "height", "downstairs_location", "tiles", "visible", "explored", "entities"});
  MapRecord r;
  r.width = read_int32(j.at("width"), at + ".width", 1, kMaxMapSide);
  r.height = read_int32(j.at("height"), at + ".height", 1, kMaxMapSide);
  const Bounds bounds{r.width, r.height};
  const std::size_t cells = static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height);
  r.downstairs_location = read_map_xy(j.at("downstairs_location"), at + ".downstairs_location", bounds);

  const Json& tiles = j.at("tiles");
  const Where tat = at + ".tiles";
  expect_fields(tiles, tat, {"palette", "cells"});
  const Json& palette = read_array(tiles.at("palette"), tat + ".palette", cells);
  if (palette.empty()) fail(tat + ".palette", "no tiles");
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const Where pat{tat, ".palette", i};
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
    r.cells.push_back(static_cast<std::uint32_t>(read_int(cell_indices[i], Where{tat, ".cells", i}, 0, last)));
  }
  r.visible = read_flags(j.at("visible"), at + ".visible", cells);
  r.explored = read_flags(j.at("explored"), at + ".explored", cells);

  const Json& entities = read_array(j.at("entities"), at + ".entities", kMaxEntities);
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

template <class Json>
WorldRecord read_world(const Json& j, const Where& at) {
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

template <class Json>
std::vector<Message> read_messages(const Json& j, const Where& at) {
  const Json& list = read_array(j, at, kMaxMessages);
  std::vector<Message> messages;
  messages.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Where mat{at, "", i};
    expect_fields(list[i], mat, {"plain_text", "fg", "count"});
    Message message{read_string(list[i].at("plain_text"), mat + ".plain_text", kMaxMessageBytes),
                    read_rgb(list[i].at("fg"), mat + ".fg")};
    message.count = read_int32(list[i].at("count"), mat + ".count", 1, kMaxMessageCount);
    messages.push_back(std::move(message));
  }
  return messages;
}

template <class Json>
EngineRecord read_engine(const Json& j, const Where& at) {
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
template <class Json>
EngineRecord read_document(const Json& root) {
  if (!root.is_object() || !root.contains("format") || root.at("format") != kFormat) throw std::runtime_error("");
  expect_fields(root, Where{"save"}, {"format", "version", "engine"});
  const std::int64_t version = read_int(root.at("version"), Where{"version"}, 0, std::numeric_limits<int>::max());
  if (version != kVersion) {
    throw std::runtime_error("unsupported save version " + std::to_string(version) + " (this game reads version " +
                             std::to_string(kVersion) + ")");
  }
  return read_engine(root.at("engine"), Where{"engine"});
}


// The quick reading: true when `payload` was read into `record` by PlainDocument. False when the
// payload is not plain JSON as the game writes it, or is wrong in any way; then it must be read
// the thorough way, which also words the complaint.
bool read_plain_payload(std::string_view payload, EngineRecord& record) {
  // Kept for the next load, like the route search's scratch: a save's document is a few hundred
  // kilobytes, and allocating that afresh each time costs more than reading it.
  thread_local PlainDocument document;
  bool read = false;
  if (document.parse(payload)) {
    try {
      record = read_document(document.root());
      read = true;
    } catch (const std::exception&) {
    }
  }
  document.release();
  return read;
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

  Writer entities{map.entities.size() * 512};
  entities.begin_array();
  std::optional<int> player_id;
  int next_id = 0;
  for (const auto& owned : map.entities) {
    const Entity& entity = *owned;
    const int id = next_id++;
    const auto* actor = dynamic_cast<const Actor*>(&entity);
    const auto* item = actor ? nullptr : dynamic_cast<const Item*>(&entity);
    if (!actor && !item) throw std::runtime_error("cannot save " + entity.name + ": neither an actor nor an item");
    entities.begin_object();
    entities.key("id");
    entities.integer(id);
    if (actor) {
      write_actor_fields(entities, *actor);
    } else {
      write_item_fields(entities, *item);
    }
    entities.end_object();
    if (&entity == engine.player) player_id = id;
  }
  entities.end_array();
  if (!player_id) throw std::runtime_error("cannot save: the player is not on the current floor");

  Writer w{entities.text().size() + 4 * map.tiles.size() + 4096};
  w.begin_object();
  w.key("format");
  w.string(kFormat);
  w.key("version");
  w.integer(kVersion);
  w.key("engine");
  w.begin_object();
  w.key("player");
  w.integer(*player_id);
  w.key("mouse_location");
  write_xy(w, engine.mouse_location);

  const GameWorld& world = *engine.game_world;
  w.key("game_world");
  w.begin_object();
  w.key("map_width");
  w.integer(world.map_width);
  w.key("map_height");
  w.integer(world.map_height);
  w.key("max_rooms");
  w.integer(world.max_rooms);
  w.key("room_min_size");
  w.integer(world.room_min_size);
  w.key("room_max_size");
  w.integer(world.room_max_size);
  w.key("current_floor");
  w.integer(world.current_floor);
  w.end_object();

  w.key("game_map");
  w.begin_object();
  w.key("width");
  w.integer(map.width);
  w.key("height");
  w.integer(map.height);
  w.key("downstairs_location");
  write_xy(w, map.downstairs_location);
  w.key("tiles");
  write_tiles(w, map.tiles);
  w.key("visible");
  write_flags(w, map.visible);
  w.key("explored");
  write_flags(w, map.explored);
  w.key("entities");
  w.raw(entities.text());
  w.end_object();

  w.key("message_log");
  w.begin_array();
  for (const Message& m : engine.message_log.messages) {
    w.begin_object();
    w.key("plain_text");
    w.string(m.plain_text);
    w.key("fg");
    write_rgb(w, m.fg);
    w.key("count");
    w.integer(m.count);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  w.end_object();
  return w.take();
}

std::shared_ptr<Engine> SaveCodec::decode(std::string_view payload, Random& rng) {
  EngineRecord record;
  if (!read_plain_payload(payload, record)) {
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
