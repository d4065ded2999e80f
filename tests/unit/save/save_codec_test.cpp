/*
 * Takes a game through SaveCodec and back, and feeds the codec damaged saves. make_scene() builds
 * a floor with known contents; the round-trip tests encode it, decode the bytes and compare the
 * two engines by encoding again, by the texts that the describe functions write without the codec,
 * and by following pointers from owner to part and back. The rejection tests mostly start from the
 * same scene as a JSON document, change a copy and ask rejection() for the message decoding fails
 * with. Item order and coordinates in make_scene() are therefore relied on by the later tests.
 */
#include "save_codec.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "disk_store.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "game_map.hpp"
#include "random.hpp"

namespace {

using nlohmann::json;

// clone() gives back an owner of a base type; its pointer is released, cast to T and owned again
// at once. The cast is not checked, so the clone must really be a T.
template <class T>
std::unique_ptr<T> clone_of(const T& prototype) {
  return std::unique_ptr<T>{static_cast<T*>(prototype.clone().release())};
}

// The parent link is set before the item goes into the list. The returned reference stays good
// after the move, since the owning pointer moves and the item itself keeps its address; it lasts
// as long as the inventory keeps the item.
Item& give(Actor& actor, const Item& prototype) {
  auto item = clone_of(prototype);
  Item& ref = *item;
  item->parent = &actor.inventory;
  actor.inventory.append(std::move(item));
  return ref;
}

// A floor with something of every kind the save has to carry: a hurt player with a weapon and
// armor worn and more items carried, a monster confused twice over its hunting AI (with a path
// in progress), a corpse, items of every consumable kind on the floor, stacked messages, tiles
// that differ in every field, a partly seen and explored map, and a deeper floor number.
struct Scene {
  // The engine owns the whole scene; the pointers below merely look into it and last no longer
  // than it does.
  std::shared_ptr<Engine> engine;
  Actor* player;
  Actor* monster;
  Actor* corpse;
  Item* sword;
  Item* chain_mail;
  Item* potion;
  Item* dagger;
};

// A 20 x 12 floor unless asked otherwise; any size from 19 x 11 up holds everything placed here.
Scene make_scene(Random& rng, int width = 20, int height = 12) {
  Scene s{};
  auto owned_player = clone_of(entity_factories::player());
  s.player = owned_player.get();
  s.engine = std::make_shared<Engine>(std::move(owned_player), rng);
  s.engine->store = &disk_store();
  Engine& engine = *s.engine;
  // These sizes belong to the world and differ from the 20 x 12 floor built by hand below. The
  // values also differ from one another, so two fields swapped in the codec would show.
  engine.game_world = std::make_unique<GameWorld>(GameWorld::Args{.engine = engine,
                                                                  .map_width = 80,
                                                                  .map_height = 43,
                                                                  .max_rooms = 30,
                                                                  .room_min_size = 6,
                                                                  .room_max_size = 10,
                                                                  .current_floor = 4});
  engine.game_map = std::make_unique<GameMap>(engine, width, height);
  GameMap& map = *engine.game_map;
  // Passes the player's ownership on to the floor, which has to exist by now. From here on the
  // player is one of map.entities, as the tests of loaded games expect.
  s.player->place(3, 4, map, take_player_for_new_floor(engine));

  // Fills columns 1 to 18 and rows 1 to 10, which is 18 x 10 = 180 cells. Column 18 needs a width
  // of 19 and row 10 a height of 11, hence the smallest size allowed; on a 20 x 12 floor a border
  // of one cell stays wall.
  for (int y = 1; y < 11; ++y)
    for (int x = 1; x < 19; ++x) map.tiles(x, y) = tile_types::floor;
  map.tiles(15, 8) = tile_types::down_stairs;
  map.downstairs_location = {15, 8};
  // A tile no kind has: an odd glyph and a translucent colour, so every field has to survive.
  map.tiles(2, 9) =
      tile_dt{true, false, {0x2591, {1, 2, 3, 4}, {5, 6, 7, 8}}, {'#', {9, 10, 11, 12}, {13, 14, 15, 255}}};
  // Columns 0 to 7 of row 4 are in view, and rows 2 to 6 of the same columns are explored: 8
  // visible cells within 40 explored ones, so the two grids cannot be mistaken for each other.
  for (int x = 0; x < 8; ++x) {
    map.visible(x, 4) = true;
    for (int y = 2; y < 7; ++y) map.explored(x, y) = true;
  }
  // The very last cell is set, so that the last digit of the explored flags is not zero, even on a
  // floor where it stands for fewer than four cells.
  map.explored(width - 1, height - 1) = true;

  // The order here fixes the places in the inventory: sword 0, potion 1, chain mail 2, dagger 3.
  // Later checks and mutations address the items by these numbers.
  s.sword = &give(*s.player, entity_factories::sword());
  s.potion = &give(*s.player, entity_factories::health_potion());
  s.chain_mail = &give(*s.player, entity_factories::chain_mail());
  s.dagger = &give(*s.player, entity_factories::dagger());
  // Bonuses off the kind's defaults, so the stored values (not the kind's) have to come back.
  s.sword->equippable->power_bonus = 6;
  s.sword->equippable->defense_bonus = 1;
  s.player->equipment.toggle_equip(*s.sword, false);
  s.player->equipment.toggle_equip(*s.chain_mail, false);
  s.player->fighter.take_damage(13);
  s.player->level.current_xp = 55;

  s.monster = static_cast<Actor*>(&entity_factories::goblin().spawn(map, 8, 5));
  auto hunting = std::make_unique<HostileEnemy>(*s.monster);
  hunting->path = {{9, 5}, {10, 6}, {11, 6}};
  // Built from the inside out: hunting, wrapped in a confusion of 2 turns, wrapped in one of 7.
  // The counts differ, so a chain loaded in the wrong order is noticed. The hunting pointer is
  // empty after this, its object having moved into the chain.
  s.monster->ai = std::make_unique<ConfusedEnemy>(
      *s.monster, std::make_unique<ConfusedEnemy>(*s.monster, std::move(hunting), 2), 7);
  s.monster->fighter.take_damage(5);

  s.corpse = static_cast<Actor*>(&entity_factories::kobold().spawn(map, 9, 9));
  s.corpse->fighter.take_damage(100);  // dies: a corpse, and a message

  // Two of the scrolls lie on the same cell, (6, 6), so their order in the floor's list matters to
  // a comparison and not just their places.
  entity_factories::lightning_scroll().spawn(map, 5, 5);
  entity_factories::fireball_scroll().spawn(map, 6, 6);
  entity_factories::confusion_scroll().spawn(map, 6, 6);
  // Fields that play leaves at their defaults still have to come back as stored.
  Entity& armor_on_floor = entity_factories::leather_armor().spawn(map, 12, 3);
  armor_on_floor.blocks_movement = true;
  armor_on_floor.render_order = RenderOrder::CORPSE;

  engine.message_log.add_message("Hello and welcome!", color::welcome_text);
  // The same text and colour three times in a row end up as one message with a count of 3, which
  // the round-trip test reads from the end of the log. Nothing may be added after these without
  // changing that test.
  engine.message_log.add_message("You feel cold.", {1, 2, 3});
  engine.message_log.add_message("You feel cold.", {1, 2, 3});
  engine.message_log.add_message("You feel cold.", {1, 2, 3});
  engine.mouse_location = {17, 10};
  return s;
}

// Every saved field of the floor entities, in the floor's order, for comparing two engines
// independently of the codec.
std::string describe_item(const Item& item);

// Two entities with the same text agree in all the fields written here. Colour channels go through
// int, since a channel of a character type would be printed as a character. An entity that is
// neither an Actor nor an Item ends in a std::bad_cast from the reference cast at the end.
std::string describe_entity(const Entity& e) {
  std::ostringstream out;
  out << e.x << ',' << e.y << ' ' << static_cast<unsigned>(e.char_) << ' ' << int{e.color.r} << '/' << int{e.color.g}
      << '/' << int{e.color.b} << " '" << e.name << "' " << e.blocks_movement << ' '
      << static_cast<int>(e.render_order);
  if (const auto* actor = dynamic_cast<const Actor*>(&e)) {
    out << " ai:";
    // Follows the AI chain from the outside in: a confusion writes its turns and leads on to the
    // AI it wraps, a hunting AI writes its path and ends the loop. For the goblin of the scene the
    // parts are [7]>, then [2]>, then (9,5)(10,6)(11,6), each after its kind. No AI at all writes
    // nothing more, and a confusion around nothing stops after its own part.
    for (const BaseAI* ai = actor->ai.get(); ai != nullptr;) {
      out << ai->kind();
      if (const auto* h = dynamic_cast<const HostileEnemy*>(ai)) {
        for (auto [x, y] : h->path) out << '(' << x << ',' << y << ')';
        ai = nullptr;
      } else {
        const auto& c = dynamic_cast<const ConfusedEnemy&>(*ai);
        out << '[' << c.turns_remaining << "]>";
        ai = c.previous_ai.get();
      }
    }
    const Fighter& f = actor->fighter;
    const Level& l = actor->level;
    out << " hp " << f.hp() << '/' << f.max_hp << " def " << f.base_defense << " pow " << f.base_power << " level "
        << l.current_level << ' ' << l.current_xp << ' ' << l.level_up_base << ' ' << l.level_up_factor << ' '
        << l.xp_given << " capacity " << actor->inventory.capacity << " items [";
    for (const auto& item : actor->inventory.items) {
      out << describe_item(*item);
      if (actor->equipment.weapon == item.get()) out << " =weapon";
      if (actor->equipment.armor == item.get()) out << " =armor";
      out << "; ";
    }
    out << ']';
  } else {
    out << ' ' << describe_item(dynamic_cast<const Item&>(e));
  }
  return out.str();
}

std::string describe_item(const Item& item) {
  std::ostringstream out;
  out << item.name << '@' << item.x << ',' << item.y << ' ' << static_cast<unsigned>(item.char_) << ' '
      << int{item.color.r} << '/' << int{item.color.g} << '/' << int{item.color.b} << ' ' << item.blocks_movement
      << static_cast<int>(item.render_order);
  if (const Consumable* c = item.consumable.get()) {
    out << ' ' << c->kind();
    if (auto* k = dynamic_cast<const HealingConsumable*>(c)) out << k->amount;
    if (auto* k = dynamic_cast<const LightningDamageConsumable*>(c)) out << k->damage << '/' << k->maximum_range;
    if (auto* k = dynamic_cast<const ConfusionConsumable*>(c)) out << k->number_of_turns;
    if (auto* k = dynamic_cast<const FireballDamageConsumable*>(c)) out << k->damage << '/' << k->radius;
  }
  if (const Equippable* q = item.equippable.get()) {
    out << ' ' << q->kind() << static_cast<int>(q->equipment_type) << '+' << q->power_bonus << '+' << q->defense_bonus;
  }
  return out.str();
}

// Keeps the order of the floor's list, so two floors with the same entities in another order are
// not equal.
std::vector<std::string> describe_floor(const GameMap& map) {
  std::vector<std::string> lines;
  for (const auto& entity : map.entities) lines.push_back(describe_entity(*entity));
  return lines;
}

std::shared_ptr<Engine> decode(const std::string& payload, Random& rng) {
  auto engine = SaveCodec::decode(payload, rng);
  engine->store = &disk_store();
  return engine;
}

TEST(SaveCodecRoundTrip, DecodedEngineHasEveryFieldOfTheOriginal) {
  Random rng{7};
  Scene s = make_scene(rng);
  const std::string bytes = SaveCodec::encode(*s.engine);
  // A second source, so that the new seed can be foretold: it must equal the first next_seed() of
  // another Random{8}, which calls for decode() to take nothing from rng2 before the seed.
  Random rng2{8};
  auto loaded = decode(bytes, rng2);

  // Encoding the loaded game must give the same bytes. A field that the codec never writes would
  // pass this check unseen, so the fields are also compared one by one below.
  EXPECT_EQ(SaveCodec::encode(*loaded), bytes);
  // A game whose seed nobody chose takes a fresh one from the loader's source.
  EXPECT_EQ(loaded->seed.value, Random{8}.next_seed());
  EXPECT_FALSE(loaded->seed.fixed);
  EXPECT_EQ(loaded->turn, s.engine->turn);

  const Engine& a = *s.engine;
  const Engine& b = *loaded;
  EXPECT_EQ(b.mouse_location, a.mouse_location);
  EXPECT_EQ(b.game_world->map_width, 80);
  EXPECT_EQ(b.game_world->map_height, 43);
  EXPECT_EQ(b.game_world->max_rooms, 30);
  EXPECT_EQ(b.game_world->room_min_size, 6);
  EXPECT_EQ(b.game_world->room_max_size, 10);
  EXPECT_EQ(b.game_world->current_floor, 4);

  const GameMap& ma = *a.game_map;
  const GameMap& mb = *b.game_map;
  EXPECT_EQ(mb.width, 20);
  EXPECT_EQ(mb.height, 12);
  EXPECT_EQ(mb.downstairs_location, ma.downstairs_location);
  EXPECT_TRUE(mb.tiles == ma.tiles);
  EXPECT_TRUE(mb.visible == ma.visible);
  EXPECT_TRUE(mb.explored == ma.explored);
  EXPECT_EQ(mb.tiles(2, 9), ma.tiles(2, 9));
  EXPECT_EQ(describe_floor(mb), describe_floor(ma));

  ASSERT_EQ(b.message_log.size(), a.message_log.size());
  for (std::size_t i = 0; i < a.message_log.size(); ++i) {
    const Message x = a.message_log[i];
    const Message y = b.message_log[i];
    EXPECT_EQ(y.plain_text, x.plain_text);
    EXPECT_EQ(y.count, x.count);
    EXPECT_TRUE(y.fg.r == x.fg.r && y.fg.g == x.fg.g && y.fg.b == x.fg.b) << i;
  }
  EXPECT_EQ(b.message_log.back().count, 3);
}

TEST(SaveCodecRoundTrip, DecodedEngineKeepsEveryIdentityAndBackLink) {
  Random rng{7};
  Scene s = make_scene(rng);
  auto loaded = decode(SaveCodec::encode(*s.engine), rng);
  Engine& engine = *loaded;
  GameMap& map = *engine.game_map;

  // The engine in s is still alive, so a link left pointing into the old game would not dangle but
  // compare unequal here.
  EXPECT_EQ(&map.engine, &engine);
  EXPECT_EQ(&engine.game_world->engine, &engine);
  ASSERT_NE(engine.player, nullptr);
  EXPECT_TRUE(map.entities.contains(*engine.player));
  EXPECT_EQ(engine.player->name, "Player");
  EXPECT_EQ(engine.player->fighter.hp(), 17);  // 30 - 13, no clamping or death on the way in
  EXPECT_EQ(map.entities.size(), s.engine->game_map->entities.size());

  // Looked up by name, which works because the floor has one goblin and one kobold, the latter
  // renamed when it died. Both stay null if not found, and the assertions further down catch that.
  Actor* monster = nullptr;
  Actor* corpse = nullptr;
  for (const auto& entity : map.entities) {
    EXPECT_EQ(entity->parent, &map) << entity->name;
    auto* actor = dynamic_cast<Actor*>(entity.get());
    if (actor == nullptr) {
      auto& item = dynamic_cast<Item&>(*entity);
      EXPECT_TRUE(!item.consumable || item.consumable->parent == &item);
      EXPECT_TRUE(!item.equippable || item.equippable->parent == &item);
      continue;
    }
    if (actor->name == "Goblin") monster = actor;
    if (actor->name == "remains of Kobold") corpse = actor;
    EXPECT_EQ(actor->fighter.parent, actor);
    EXPECT_EQ(actor->level.parent, actor);
    EXPECT_EQ(actor->inventory.parent, actor);
    EXPECT_EQ(actor->equipment.parent, actor);
    for (const auto& item : actor->inventory.items) {
      EXPECT_EQ(item->parent, &actor->inventory);
      EXPECT_TRUE(!item->consumable || item->consumable->parent == item.get());
      EXPECT_TRUE(!item->equippable || item->equippable->parent == item.get());
    }
    // Each AI in the chain names the actor it steers, the wrapped ones too. The loop goes on
    // through confusions and ends at another kind of AI or at an empty link.
    for (BaseAI* ai = actor->ai.get(); ai != nullptr;) {
      EXPECT_EQ(&ai->entity, actor);
      auto* confused = dynamic_cast<ConfusedEnemy*>(ai);
      ai = confused ? confused->previous_ai.get() : nullptr;
    }
  }

  // The worn items are the very ones in the list, at the places they were carried.
  const auto& items = engine.player->inventory.items;
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(engine.player->equipment.weapon, items[0].get());
  EXPECT_EQ(engine.player->equipment.armor, items[2].get());
  EXPECT_EQ(items[0]->name, "Sword");
  EXPECT_EQ(items[2]->name, "Chain Mail");
  EXPECT_EQ(engine.player->fighter.power(), s.player->fighter.power());
  EXPECT_EQ(engine.player->fighter.defense(), s.player->fighter.defense());

  ASSERT_NE(monster, nullptr);
  // Unwraps the chain from the outside: 7 turns, then 2, then the hunting AI. Each cast is
  // asserted before its pointer is followed.
  auto* outer = dynamic_cast<ConfusedEnemy*>(monster->ai.get());
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->turns_remaining, 7);
  auto* inner = dynamic_cast<ConfusedEnemy*>(outer->previous_ai.get());
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->turns_remaining, 2);
  auto* hunting = dynamic_cast<HostileEnemy*>(inner->previous_ai.get());
  ASSERT_NE(hunting, nullptr);
  EXPECT_EQ(hunting->path, (std::vector<std::pair<int, int>>{{9, 5}, {10, 6}, {11, 6}}));

  ASSERT_NE(corpse, nullptr);
  EXPECT_FALSE(corpse->is_alive());
  EXPECT_EQ(corpse->fighter.hp(), 0);
  EXPECT_EQ(corpse->render_order, RenderOrder::CORPSE);
  EXPECT_FALSE(corpse->blocks_movement);
}

TEST(SaveCodecRoundTrip, DeadPlayerAndEmptyAiLinksLoad) {
  Random rng{7};
  Scene s = make_scene(rng);
  s.player->fighter.take_damage(1000);  // the game-over screen saves a dead player
  // A confusion whose wrapped AI is empty: it ends with the monster left without an AI.
  s.monster->ai = std::make_unique<ConfusedEnemy>(*s.monster, nullptr, 3);
  const std::string bytes = SaveCodec::encode(*s.engine);

  auto loaded = decode(bytes, rng);
  EXPECT_EQ(SaveCodec::encode(*loaded), bytes);
  EXPECT_FALSE(loaded->player->is_alive());
  EXPECT_EQ(loaded->player->fighter.hp(), 0);
  EXPECT_TRUE(loaded->game_map->entities.contains(*loaded->player));
  EXPECT_EQ(describe_floor(*loaded->game_map), describe_floor(*s.engine->game_map));
}

// A floor of many distinct tiles (only a crafted save holds one) lists each of them once, in the
// order of first appearance, like a floor of a few; and it loads back the same.
TEST(SaveCodecRoundTrip, ManyDistinctTilesKeepOnePaletteEntryEach) {
  Random rng{7};
  Scene s = make_scene(rng);
  GameMap& map = *s.engine->game_map;
  constexpr int distinct = 40;
  // Row 1 holds 40 new tiles; row 10 holds them again, backwards, after other tiles.
  for (int i = 0; i < distinct; ++i) {
    const tile_dt tile{true, true, {'a' + i, {1, 2, 3, 255}, {4, 5, 6, 255}}, {'a', {0, 0, 0, 255}, {0, 0, 0, 255}}};
    // With 20 columns, i = 0 goes to (0, 1) and i = 39 to (19, 2); the second copy puts i = 0 at
    // (19, 10) and i = 39 at (0, 9). The copies cover rows 9 and 10 fully, the odd tile at (2, 9)
    // included. The floor has to be 20 wide for this.
    map.tiles(i % 20, 1 + i / 20) = tile;
    map.tiles(19 - i % 20, 10 - i / 20) = tile;
  }
  const std::string bytes = SaveCodec::encode(*s.engine);

  // Counts the distinct tiles by plain search, without the codec. Here that gives 43: wall, floor,
  // stairs and the 40 new ones, below the 62 that a palette may have.
  std::vector<tile_dt> different;
  for (const tile_dt& tile : map.tiles) {
    if (std::find(different.begin(), different.end(), tile) == different.end()) different.push_back(tile);
  }
  const json palette = json::parse(bytes)["engine"]["game_map"]["tiles"]["palette"];
  EXPECT_EQ(palette.size(), different.size());
  // Row 0 is wall; rows 1 and 2 bring the 40 new tiles, in order.
  for (int i = 0; i < distinct; ++i) EXPECT_EQ(palette.at(1 + i)["dark"]["ch"], 'a' + i) << i;

  auto loaded = decode(bytes, rng);
  EXPECT_TRUE(loaded->game_map->tiles == map.tiles);
  EXPECT_EQ(SaveCodec::encode(*loaded), bytes);
}

// ---- rejection ----------------------------------------------------------------------------------

// The message decode fails with; fails the test if it accepts the payload or throws anything but
// a plain std::runtime_error.
std::string rejection(const std::string& payload) {
  Random rng{1};
  try {
    SaveCodec::decode(payload, rng);
  } catch (const std::runtime_error& e) {
    // The handler also takes classes derived from std::runtime_error, so the exact type is checked
    // here. Other exceptions, those of the JSON library among them, are not caught and fail the
    // test that called.
    EXPECT_EQ(typeid(e), typeid(std::runtime_error)) << e.what();
    return e.what();
  }
  // Records the failure and goes on, so the remaining cases of a table still run. The text
  // returned is not empty and so cannot pass for the empty message that one test expects.
  ADD_FAILURE() << "the payload was accepted";
  return "<accepted>";
}

// The view and explored flags go four cells to a digit: floors whose cell count is not a multiple
// of four end in a part-filled digit, which must come back exactly and must hold nothing past the
// last cell.
TEST(SaveCodecRoundTrip, FlagsOfFloorsOfEverySizeComeBack) {
  // The floors have 240, 209, 231 and 247 cells, so the last digit stands for 4, 1, 3 and 3 of
  // them. For 209, 52 digits hold 208 cells and the 53rd holds one.
  for (const auto& [width, height] : {std::pair{20, 12}, {19, 11}, {21, 11}, {19, 13}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    Random rng{7};
    Scene s = make_scene(rng, width, height);
    const GameMap& map = *s.engine->game_map;
    const std::string bytes = SaveCodec::encode(*s.engine);
    const auto loaded = decode(bytes, rng);
    EXPECT_TRUE(loaded->game_map->visible == map.visible);
    EXPECT_TRUE(loaded->game_map->explored == map.explored);
    EXPECT_TRUE(loaded->game_map->tiles == map.tiles);

    json spoiled = json::parse(bytes);
    std::string visible = spoiled["engine"]["game_map"]["visible"];
    const std::size_t cells = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // With 240 cells the 60 digits are all full, so there is no bit past the last cell to set.
    if (cells % 4 == 0) continue;
    visible.back() = 'f';  // every bit of the last digit, so also those past the last cell
    spoiled["engine"]["game_map"]["visible"] = visible;
    EXPECT_NE(rejection(spoiled.dump()).find("flags set past the last cell"), std::string::npos);
  }
}

class SaveCodecRejects : public ::testing::Test {
 protected:
  void SetUp() override {
    Random rng{7};
    Scene s = make_scene(rng);
    valid = json::parse(SaveCodec::encode(*s.engine));
  }

  // Returns a reference into root, so a change made through it changes the document. Searches the
  // floor's own list and not the inventories, and takes the first match. A name that is not there
  // throws outside rejection(), so a misspelt case fails rather than passes.
  json& entity(json& root, const std::string& name) {
    for (json& e : root["engine"]["game_map"]["entities"]) {
      if (e["name"] == name) return e;
    }
    throw std::logic_error("no entity named " + name);
  }

  json valid;
};

TEST_F(SaveCodecRejects, MutatedPayloadsWithAClearMessage) {
  struct Case {
    const char* what;
    std::function<void(json&)> mutate;
    const char* message_part;  // shows that the intended check fired, not an unrelated one
  };
  auto& self = *this;
  // The return type json& is written out because a deduced one would be a copy, and the mutation
  // would be made to that and lost.
  auto player = [&](json& r) -> json& { return self.entity(r, "Player"); };
  auto goblin = [&](json& r) -> json& { return self.entity(r, "Goblin"); };
  auto map = [](json& r) -> json& { return r["engine"]["game_map"]; };
  auto cell = [&](json& r, std::size_t i, char c) {
    std::string cells = map(r)["tiles"]["cells"];
    cells.at(i) = c;
    map(r)["tiles"]["cells"] = cells;
  };
  // Static, so that lambdas with an empty capture list can use it.
  static const auto log = [](json& r) -> json& { return r["engine"]["message_log"]; };
  // Starts with a hunting AI and wraps it depth times, so 300 gives 300 confusions around one
  // hunter. Each round puts the result so far into the next object.
  auto deep_confusion = [](int depth) {
    json ai = {{"kind", "HostileEnemy"}, {"path", json::array()}};
    for (int i = 0; i < depth; ++i) ai = {{"kind", "ConfusedEnemy"}, {"turns_remaining", 1}, {"previous_ai", ai}};
    return ai;
  };
  // Each mutation aims at one rule, and the expected text names the check meant. Values often sit
  // right at a limit: x = 20 on a floor 20 wide, 31 hp of 30, id 4 in an inventory of items 0 to
  // 3, 256 in a colour channel.
  const std::vector<Case> cases = {
      {"unknown entity kind", [&](json& r) { goblin(r)["kind"] = "Dragon"; }, "unknown entity kind"},
      {"plain Entity kind", [&](json& r) { goblin(r)["kind"] = "Entity"; }, "unknown entity kind"},
      {"unknown AI kind", [&](json& r) { goblin(r)["ai"]["previous_ai"]["previous_ai"]["kind"] = "Sleepy"; },
       "unknown AI kind"},
      {"unknown consumable kind",
       [&](json& r) { player(r)["inventory"]["items"][1]["consumable"]["kind"] = "PoisonConsumable"; },
       "unknown consumable kind"},
      {"unknown equippable kind", [&](json& r) { player(r)["inventory"]["items"][0]["equippable"]["kind"] = "Axe"; },
       "unknown equippable kind"},
      {"actor in an inventory", [&](json& r) { player(r)["inventory"]["items"][1]["kind"] = "Actor"; }, "only items"},
      {"player id dangling", [](json& r) { r["engine"]["player"] = 999; }, "no entity on the floor has id 999"},
      {"player is an item", [&](json& r) { r["engine"]["player"] = self.entity(r, "Leather Armor")["id"]; },
       "not an actor"},
      {"duplicate ids", [&](json& r) { goblin(r)["id"] = player(r)["id"]; }, "used twice"},
      {"tile cells one short",
       [&](json& r) { map(r)["tiles"]["cells"] = map(r)["tiles"]["cells"].get<std::string>().substr(1); },
       "width x height"},
      {"palette character out of range", [&](json& r) { cell(r, 5, 'z'); }, "cell 5 names no palette entry"},
      {"not a palette character", [&](json& r) { cell(r, 7, '#'); }, "cell 7 names no palette entry"},
      {"cells as numbers in a version 3 save", [&](json& r) { map(r)["tiles"]["cells"] = std::vector<int>(240, 0); },
       "expected a string"},
      {"more tile kinds than a cell can name",
       [&](json& r) {
         // Repeats the first entry until there are 63, one above the limit. The cells still name
         // valid entries, so the length alone is at fault.
         json& palette = map(r)["tiles"]["palette"];
         while (palette.size() < 63) palette.push_back(palette[0]);
       },
       "more than 62 elements"},
      {"empty palette", [&](json& r) { map(r)["tiles"]["palette"] = json::array(); }, "no tiles"},
      {"visible grid too long", [&](json& r) { map(r)["visible"] = map(r)["visible"].get<std::string>() + "0"; },
       "width x height"},
      {"explored not hexadecimal", [&](json& r) { map(r)["explored"] = std::string(60, 'g'); }, "not 0-9 or a-f"},
      {"explored as 0s and 1s in a version 3 save", [&](json& r) { map(r)["explored"] = std::string(240, '0'); },
       "expected 60 hexadecimal digits"},
      {"weapon not in inventory", [&](json& r) { player(r)["equipment"]["weapon"] = 4; }, "not in the owner's"},
      {"armor slot holds the sword", [&](json& r) { player(r)["equipment"]["armor"] = 0; }, "armor slot"},
      {"weapon slot holds a potion", [&](json& r) { player(r)["equipment"]["weapon"] = 1; }, "weapon slot"},
      {"entity off the map", [&](json& r) { goblin(r)["x"] = 20; }, "off the 20 x 12 map"},
      {"entity at negative y", [&](json& r) { self.entity(r, "Leather Armor")["y"] = -1; }, "off the"},
      {"mouse off the map",
       [](json& r) {
         r["engine"]["mouse_location"] = {0, 45};
       },
       "off the"},
      {"fireball radius beyond any map",
       [&](json& r) { self.entity(r, "Fireball Scroll")["consumable"]["radius"] = 50000; }, "radius"},
      {"downstairs off the map",
       [&](json& r) {
         map(r)["downstairs_location"] = {3, 12};
       },
       "off the"},
      {"path step off the map",
       [&](json& r) {
         // The second of the three steps, two confusions deep, so the check has to reach the
         // innermost AI and look beyond the first step.
         goblin(r)["ai"]["previous_ai"]["previous_ai"]["path"][1] = {50, 50};
       },
       "off the"},
      {"hp above max_hp", [&](json& r) { player(r)["fighter"]["hp"] = 31; }, "exceeds max_hp"},
      {"negative hp", [&](json& r) { player(r)["fighter"]["hp"] = -1; }, "fighter.hp"},
      {"living actor at 0 hp", [&](json& r) { goblin(r)["fighter"]["hp"] = 0; }, "0 hp"},
      {"absurd width", [&](json& r) { map(r)["width"] = 100000; }, "game_map.width"},
      {"zero height", [&](json& r) { map(r)["height"] = 0; }, "game_map.height"},
      {"huge grid claimed by a small file",
       [&](json& r) {
         // A size of 160 x 86 gets past the range checks, which refuse a width of 161 in the next
         // case, but it means 13760 cells and the document still describes 240.
         map(r)["width"] = 160;
         map(r)["height"] = 86;
       },
       "width x height"},
      {"floor wider than any the game makes", [&](json& r) { map(r)["width"] = 161; }, "game_map.width"},
      {"world that would make such floors", [](json& r) { r["engine"]["game_world"]["map_height"] = 87; },
       "map_height"},
      {"more rooms than any world has", [](json& r) { r["engine"]["game_world"]["max_rooms"] = 101; }, "max_rooms"},
      {"int beyond int range", [&](json& r) { player(r)["fighter"]["max_hp"] = 1LL << 40; }, "max_hp"},
      {"unsigned beyond int64", [&](json& r) { r["engine"]["mouse_location"][0] = 18446744073709551615ULL; },
       "mouse_location"},
      {"float for an int", [&](json& r) { player(r)["fighter"]["hp"] = 3.5; }, "fractional"},
      {"whole float for an int", [&](json& r) { player(r)["x"] = 3.0; }, "fractional"},
      {"boolean for an int", [&](json& r) { player(r)["fighter"]["base_power"] = true; }, "boolean"},
      {"string for an int", [&](json& r) { r["engine"]["game_world"]["current_floor"] = "4"; }, "a string"},
      {"number for a string", [&](json& r) { player(r)["name"] = 5; }, "expected a string"},
      {"object for an array", [&](json& r) { map(r)["entities"] = json::object(); }, "expected an array"},
      {"colour channel over 255", [&](json& r) { goblin(r)["color"][1] = 256; }, "color[1]"},
      {"colour with two channels", [&](json& r) { goblin(r)["color"].erase(2); }, "expected 3 elements"},
      {"code point beyond Unicode", [&](json& r) { goblin(r)["char"] = 0x110000; }, "char"},
      {"unknown render order", [&](json& r) { goblin(r)["render_order"] = "SKY"; }, "unknown render order"},
      {"unknown equipment type",
       [&](json& r) { player(r)["inventory"]["items"][3]["equippable"]["equipment_type"] = "RING"; },
       "unknown equipment type"},
      {"unexpected field", [&](json& r) { goblin(r)["fighter"]["regeneration"] = 1; }, "unexpected field"},
      {"missing field", [&](json& r) { r["engine"]["game_world"].erase("max_rooms"); }, "missing field"},
      {"more items than capacity", [&](json& r) { player(r)["inventory"]["capacity"] = 3; }, "more than 3"},
      // The menus letter items a to z.
      {"capacity beyond the letters", [&](json& r) { player(r)["inventory"]["capacity"] = 27; }, "capacity"},
      {"negative capacity", [&](json& r) { player(r)["inventory"]["capacity"] = -1; }, "capacity"},
      {"confusion chain too deep", [&](json& r) { goblin(r)["ai"] = deep_confusion(300); }, "deeper than"},
      {"message count one written out", [](json& r) { log(r)["messages"].push_back(-1); }, "at least 2"},
      {"message count twice",
       [](json& r) {
         // Negative entries are counts for the message before them. Two in a row leave the second
         // with no message of its own to count.
         log(r)["messages"].push_back(-2);
         log(r)["messages"].push_back(-2);
       },
       "must follow"},
      {"message count first", [](json& r) { log(r)["messages"].insert(log(r)["messages"].begin(), -2); },
       "must follow"},
      {"message text too long", [](json& r) { log(r)["texts"][0] = std::string(65537, 'a'); }, "longer than"},
      {"message entry unknown", [](json& r) { log(r)["messages"][2] = 99; }, "entry 99"},
      {"entry of an unknown text", [](json& r) { log(r)["entries"][0][0] = 99; }, "entries[0]"},
      {"entry of an unknown colour", [](json& r) { log(r)["entries"][0][1] = 99; }, "entries[0]"},
      {"message number a string", [](json& r) { log(r)["messages"][0] = "0"; }, "whole numbers"},
      {"message number beyond int", [](json& r) { log(r)["messages"][0] = 1LL << 40; }, "expected entry numbers"},
      {"more texts than messages",
       [](json& r) {
         for (int i = 0; i < 10; ++i) log(r)["texts"].push_back("spare");
       },
       "more than"},
      {"message log of version 1 in a later save", [](json& r) { r["engine"]["message_log"] = json::array(); },
       "expected an object"},
      {"rooms larger than the map", [](json& r) { r["engine"]["game_world"]["room_max_size"] = 43; }, "do not fit"},
      {"room sizes reversed", [](json& r) { r["engine"]["game_world"]["room_min_size"] = 11; }, "room_max_size"},
      {"unsupported version", [](json& r) { r["version"] = 6; }, "unsupported save version 6"},
      {"version 0", [](json& r) { r["version"] = 0; }, "unsupported save version 0"},
      {"engine not an object", [](json& r) { r["engine"] = json::array(); }, "expected an object"},
  };

  // The untouched payload loads, so each failure below is its mutation's doing.
  Random rng{1};
  ASSERT_NO_THROW(SaveCodec::decode(valid.dump(), rng));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new copy for each case, so that one mutation does not carry over into the next.
    json mutated = valid;
    c.mutate(mutated);
    const std::string message = rejection(mutated.dump());
    EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
  }
}

TEST_F(SaveCodecRejects, BytesThatAreNotJson) {
  const std::string text = valid.dump();
  // A cut in the middle, a missing last brace, a stray character after the end and an empty text
  // come first. The binary text is given with its length of 9, because it contains zero bytes at
  // which a plain literal would end, and is split after its first byte because the 7 would be read
  // as a further hex digit.
  const std::vector<std::string> payloads = {
      text.substr(0, text.size() / 2),
      text.substr(0, text.size() - 1),
      text + "x",
      "",
      std::string("\xFD"
                  "7zXZ\0\0\x01\x02",
                  9),
      "{\"format\": \"velkaran-save\", \"version\": 1, \"engine\": {\"player\": 0,",
      "{\"format\": \"velkaran-save\", \"name\": \"\xC3\x28\"}",  // invalid UTF-8
  };
  for (const std::string& payload : payloads) {
    SCOPED_TRACE(payload.substr(0, 60));
    EXPECT_NE(rejection(payload).find("not valid JSON"), std::string::npos);
  }
}

std::string repeated(const std::string& text, std::size_t times) {
  std::string out;
  // Reserves the full size at once: three million copies of ",0" make 6 million bytes, which would
  // otherwise be copied repeatedly as the string grows.
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Refused while parsing, before the document is built: each of these would otherwise cost
// memory or stack out of all proportion to the file.
TEST_F(SaveCodecRejects, DocumentsBeyondTheParsingLimits) {
  // The field is doubled in the text, since a json object holds a key just once and could not
  // express it. The search relies on dump() writing no spaces.
  std::string twice = valid.dump();
  const std::string field = "\"max_rooms\":30";
  ASSERT_NE(twice.find(field), std::string::npos);
  twice.replace(twice.find(field), field.size(), field + "," + field);
  struct Case {
    std::string what;
    std::string payload;
    const char* message_part;
  };
  // The last two payloads are valid JSON, with balanced brackets and a well-formed array, and fail
  // for their size alone. The array has 3,000,001 elements, the leading 0 included.
  const std::vector<Case> cases = {
      {"a field given twice", twice, "\"max_rooms\" is given twice"},
      {"deep nesting", std::string(100000, '[') + std::string(100000, ']'), "nested deeper than"},
      {"a long array of zeros", "{\"junk\": [0" + repeated(",0", 3'000'000) + "]}", "more than any game"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = rejection(c.payload);
    EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
  }
}

TEST_F(SaveCodecRejects, JsonThatIsNotASaveGivesAnEmptyMessage) {
  const std::vector<std::string> payloads = {
      "42",
      "null",
      "\"velkaran-save\"",
      "[]",
      "{}",
      R"({"format": "other-game", "version": 1, "engine": {}})",
      R"({"format": 1})",
  };
  for (const std::string& payload : payloads) {
    SCOPED_TRACE(payload.substr(0, 60));
    // An exact comparison is needed: the search used in the other tests would find an empty text
    // in any message.
    EXPECT_EQ(rejection(payload), "");
  }
}

}  // namespace
