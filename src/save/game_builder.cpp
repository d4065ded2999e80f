/*
 * Turns a checked EngineRecord into live game objects, moving the log texts, kills and recording
 * name out of it. Entities come first, because the engine is constructed around the player and the
 * map takes the whole list; then the engine, the map and its cells, the world and the log. Indexes
 * and sizes are used here without a test, so the record must already have passed the reader's
 * checks. Parent pointers are set by hand at each level, once the owner exists at its final
 * address.
 */
#include "game_builder.hpp"

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "engine.hpp"
#include "entity.hpp"
#include "game_map.hpp"

namespace save_format {
namespace {

std::unique_ptr<Item> build_item(const ItemRecord& r) {
  std::unique_ptr<Consumable> consumable;
  if (r.consumable) {
    const ConsumableRecord& c = *r.consumable;
    // The tag decides which stored numbers count: lightning and fireball take both a and b,
    // healing and confusion only a.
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
    // The tag picks only the class. The stored slot and bonuses then replace whatever its
    // constructor set, so a saved item keeps its own numbers even where the class has others.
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
  // The parts were moved into the item, so their back pointers can be set only now. They stay
  // valid when the unique_ptr is handed on, since the item itself does not move.
  if (item->consumable) item->consumable->parent = item.get();
  if (item->equippable) item->equippable->parent = item.get();
  return item;
}

// The order matters: the components get their parent once the actor exists, the AI links need the
// actor to refer to, and the equipment is set last because it points into the filled inventory.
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
  // The record lists the outermost link first, so it is read backwards. For confused (3 turns),
  // confused (5 turns), hostile, the hostile link is built first, the 5-turn one wraps it, and the
  // 3-turn one wraps both and becomes the actor's AI. A hostile link wraps nothing and would
  // replace what was built before it, so it has to come last in the record. An empty list leaves
  // the actor without an AI.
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
  // The stored numbers index the record's items, which match the inventory because the loop above
  // keeps their order. Equipment only points at the item; the inventory goes on owning it.
  actor->equipment.weapon = r.weapon ? actor->inventory.items[*r.weapon].get() : nullptr;
  actor->equipment.armor = r.armor ? actor->inventory.items[*r.armor].get() : nullptr;
  return actor;
}

// Each text is taken into the log once, on its first message, and every message names it: a
// text used by many messages costs its bytes once.
MessageLog build_message_log(LogRecord& log) {
  MessageLog built;
  std::vector<std::optional<MessageLog::TextId>> ids(log.texts.size());
  for (const LogRecord::Counted& counted : log.messages) {
    const LogRecord::Entry& entry = log.entries[counted.entry];
    std::optional<MessageLog::TextId>& id = ids[entry.text];
    // Interning moves the text out of the record, so it may happen only once per text. Two entries
    // with the same text in different colors share one id; a text no message uses is never
    // interned.
    if (!id) id = built.intern(std::move(log.texts[entry.text]));
    built.append(*id, log.colors[entry.color], counted.count);
  }
  return built;
}

}  // namespace

std::shared_ptr<Engine> build_game(EngineRecord& record, GameSeed fresh, RestoreHp restore_hp) {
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
  const GameSeed seed = record.seed ? GameSeed{*record.seed, true} : fresh;
  auto engine = std::make_shared<Engine>(std::move(player), seed);
  engine->turn = record.turn;
  engine->recording_name = std::move(record.recording);
  engine->started = record.started;
  engine->kills = std::move(record.kills);
  // Releasing the player left a null in this slot. Filling the same slot again keeps the entity
  // order, and it must happen before the list is moved into the map.
  entities[record.player] = take_player_for_new_floor(*engine);
  engine->game_map = std::make_unique<GameMap>(*engine, m.width, m.height, std::move(entities));
  GameMap& map = *engine->game_map;
  // Only entities lying directly on the floor get the map as parent; carried items keep their
  // inventory.
  for (const auto& entity : map.entities) entity->parent = &map;

  map.tiles = Grid<tile_dt>(m.width, m.height, m.palette.front());
  map.visible = Grid<bool>(m.width, m.height, false);
  map.explored = Grid<bool>(m.width, m.height, false);
  // The four sequences run in the same cell order. A cell holding 2 takes the third palette tile,
  // and a flag is true only for '1'.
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
  // Replaces the log whole, so nothing logged while the engine was being built stays in the loaded
  // game.
  engine->message_log = build_message_log(record.log);
  engine->mouse_location = record.mouse_location;
  return engine;
}

}  // namespace save_format
