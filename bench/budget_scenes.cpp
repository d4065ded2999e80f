/*
 * Builds repeatable game scenes for timing: a floor with a crowd around the player, a floor where
 * the whole crowd is awake, and a game with a long message log. Both crowd constructors generate a
 * floor from the same seed, toughen the player, add kobolds until a count of visible hostile
 * monsters reaches its target, and only then record where each monster stands. Their reset()
 * replays that record, so it belongs between timed turns. A count that misses its target throws
 * instead of yielding a scene of the wrong size.
 */
#include "budget_scenes.hpp"

#include <libtcod/fov.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "components/ai.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "game_map.hpp"
#include "message_log.hpp"
#include "setup_game.hpp"

namespace budget {

namespace {
constexpr int kFovRadius = 8;
constexpr int kUndyingHp = 1'000'000;

// A player who neither dies nor levels up: a run of keys never ends on the game-over or the
// level-up screen, where they would mean something else.
void make_undying(Actor& player) {
  // reset() heals to max_hp, so raising the maximum here is what makes the large pool last across
  // resets.
  player.fighter.max_hp = kUndyingHp;
  player.fighter.set_hp(kUndyingHp);
  player.level.level_up_base = 1'000'000;
}

// A null ai or one of another type makes the cast yield null, so such an actor does not count as
// hostile.
bool hostile(const Actor& actor) { return dynamic_cast<const HostileEnemy*>(actor.ai.get()) != nullptr; }
}  // namespace

// Distance in steps when a diagonal step counts as one: (2,3) to (5,4) is max(3,1) = 3. Zero means
// the same tile, one an adjacent tile.
int chebyshev(Tile a, Tile b) { return std::max(std::abs(a.first - b.first), std::abs(a.second - b.second)); }

Tile position(const Actor& actor) { return {actor.x, actor.y}; }

// ---- CrowdedFloor --------------------------------------------------------------------------

CrowdedFloor::CrowdedFloor() : rng_{kFloorSeed}, engine_{new_game(rng_)} {
  make_undying(player());
  // The order matters: the crowd is placed around the player's final tile, and the starts are
  // recorded once the added kobolds exist.
  stand_player_in_widest_view();
  fill_view_with_monsters();
  for (Actor* actor : map().actors()) {
    if (actor != &player()) starts_.push_back({actor, position(*actor)});
  }
  // The filling loop stops at the target or above it, so a floor with too many monsters of its own
  // in view is caught here.
  if (monsters_in_view() != kMonstersInView) throw std::logic_error("the crowd is not all in view");
  reset();
}

GameMap& CrowdedFloor::map() const { return *engine_->game_map; }
Actor& CrowdedFloor::player() const { return *engine_->player; }

// The player's tile, the visibility array and the monsters' hit points stay as they are. starts_
// holds plain pointers, so the recorded actors must still exist.
void CrowdedFloor::reset() {
  for (const Start& start : starts_) {
    start.actor->x = start.at.first;
    start.actor->y = start.at.second;
    if (auto* chaser = dynamic_cast<HostileEnemy*>(start.actor->ai.get())) chaser->path.clear();
  }
  player().fighter.set_hp(player().fighter.max_hp);
}

int CrowdedFloor::monsters_in_view() const {
  int seen = 0;
  for (const Actor* actor : map().actors()) {
    if (actor != &player() && hostile(*actor) && map().visible(actor->x, actor->y)) ++seen;
  }
  return seen;
}

bool CrowdedFloor::free_floor(int x, int y) const {
  return map().tiles(x, y).walkable && !map().get_blocking_entity_at_location(x, y);
}

// The free floor tiles in view from `from`, at least two steps away from it.
std::vector<Tile> CrowdedFloor::room_for_monsters(Tile from) const {
  // A separate libtcod map lets any tile be tried as a viewpoint without moving the player or
  // touching the floor's own visibility.
  std::unique_ptr<TCOD_Map, decltype(&TCOD_map_delete)> view{TCOD_map_new(map().width, map().height), &TCOD_map_delete};
  for (int y = 0; y < map().height; ++y) {
    for (int x = 0; x < map().width; ++x)
      TCOD_map_set_properties(view.get(), x, y, map().tiles(x, y).transparent, map().tiles(x, y).walkable);
  }
  TCOD_map_compute_fov(view.get(), from.first, from.second, kFovRadius, true, FOV_RESTRICTIVE);
  std::vector<Tile> tiles;
  for (int y = 0; y < map().height; ++y) {
    for (int x = 0; x < map().width; ++x) {
      // From (10,10), tile (11,11) is at distance 1 and dropped, while (12,10) is at 2 and kept.
      // Lit walls fail free_floor.
      if (TCOD_map_is_in_fov(view.get(), x, y) && chebyshev(from, {x, y}) >= 2 && free_floor(x, y))
        tiles.emplace_back(x, y);
    }
  }
  return tiles;
}

bool CrowdedFloor::monster_next_to(Tile tile) const {
  for (const Actor* actor : map().actors()) {
    if (actor != &player() && chebyshev(position(*actor), tile) <= 1) return true;
  }
  return false;
}

// Tries every candidate tile in row order. The strict comparison keeps the first of equals: with
// counts 50, 61, 61 the second wins. If none qualifies, the player stays put.
void CrowdedFloor::stand_player_in_widest_view() {
  Tile best = position(player());
  std::size_t most = 0;
  for (int y = 0; y < map().height; ++y) {
    for (int x = 0; x < map().width; ++x) {
      // The player still stands here during the search and may itself block the tile, so it is
      // admitted explicitly.
      const bool own_tile = Tile{x, y} == position(player());
      if (!(own_tile || free_floor(x, y)) || monster_next_to({x, y})) continue;
      if (const std::size_t room = room_for_monsters({x, y}).size(); room > most) {
        most = room;
        best = {x, y};
      }
    }
  }
  player().x = best.first;
  player().y = best.second;
  // The crowd is counted by visibility, which must match the new tile before filling starts.
  engine().update_fov();
}

void CrowdedFloor::fill_view_with_monsters() {
  std::vector<Tile> room = room_for_monsters(position(player()));
  Random placement{7};
  // Monsters already in view count too: with 3 there, 37 more are needed. A kobold that lands out
  // of view does not raise the count, so another tile is drawn.
  while (monsters_in_view() < kMonstersInView) {
    if (room.empty()) throw std::logic_error("not enough floor in view for the crowd");
    const std::size_t pick = placement.index(room.size());
    entity_factories::kobold().spawn(map(), room[pick].first, room[pick].second);
    // The list was computed once, so a used tile must leave it or two kobolds could share it.
    room.erase(room.begin() + static_cast<std::ptrdiff_t>(pick));
  }
  engine().update_fov();
}

// ---- AwakeCrowd ----------------------------------------------------------------------------

AwakeCrowd::AwakeCrowd(int monsters) : rng_{kFloorSeed}, engine_{new_game(rng_)} {
  make_undying(player());
  GameMap& floor = map();
  // Must precede the loop below, since awake_monsters() counts only monsters on visible tiles.
  for (bool& seen : floor.visible) seen = true;
  std::vector<Tile> free_tiles;
  for (int y = 0; y < floor.height; ++y) {
    for (int x = 0; x < floor.width; ++x) {
      if (floor.tiles(x, y).walkable && !floor.get_blocking_entity_at_location(x, y) &&
          chebyshev({x, y}, position(player())) >= 2)
        free_tiles.emplace_back(x, y);
    }
  }
  Random placement{7};
  while (awake_monsters() < monsters) {
    if (free_tiles.empty()) throw std::logic_error("not enough floor for the crowd");
    const std::size_t pick = placement.index(free_tiles.size());
    entity_factories::kobold().spawn(floor, free_tiles[pick].first, free_tiles[pick].second);
    free_tiles.erase(free_tiles.begin() + static_cast<std::ptrdiff_t>(pick));
  }
  for (Actor* actor : floor.actors()) {
    if (actor != &player()) starts_.push_back({actor, position(*actor)});
  }
  // Asking for 10 on a floor that already has 12 adds none and throws here.
  if (awake_monsters() != monsters) throw std::logic_error("the floor has more monsters than asked for");
  reset();
}

GameMap& AwakeCrowd::map() const { return *engine_->game_map; }
Actor& AwakeCrowd::player() const { return *engine_->player; }

void AwakeCrowd::reset() {
  for (const Start& start : starts_) {
    start.actor->x = start.at.first;
    start.actor->y = start.at.second;
    if (auto* chaser = dynamic_cast<HostileEnemy*>(start.actor->ai.get())) chaser->path.clear();
  }
  player().fighter.set_hp(player().fighter.max_hp);
}

int AwakeCrowd::awake_monsters() const {
  int awake = 0;
  for (const Actor* actor : map().actors()) {
    if (actor != &player() && hostile(*actor) && map().visible(actor->x, actor->y)) ++awake;
  }
  return awake;
}

// ---- long games ----------------------------------------------------------------------------

void add_long_game_log(MessageLog& log, Random& rng, std::size_t messages) {
  static const char* const monsters[] = {"Kobold", "Imp", "Goblin"};
  // Messages already in the log count towards the target, and a log that is long enough is left
  // alone.
  while (log.size() < messages) {
    // Drawn even for messages that name no monster; moving this draw would change the log a given
    // seed produces.
    const std::string monster = monsters[rng.randint(0, 2)];
    // Of the ten values, 4 to 6 are blows against the player and 7 to 9 blows by the player; the
    // other four kinds get one each.
    switch (rng.randint(0, 9)) {
      case 0: log.add_message(monster + " is dead!", color::Color{255, 160, 48}); break;
      case 1: log.add_message("You gain " + std::to_string(rng.randint(35, 100)) + " experience points."); break;
      case 2: log.add_message("That way is blocked.", color::Color{128, 128, 128}); break;
      case 3: log.add_message("You picked up the Health Potion!"); break;
      case 4:
      case 5:
      case 6:
        log.add_message(monster + " attacks Player for " + std::to_string(rng.randint(1, 12)) + " hit points.",
                        color::Color{255, 192, 192});
        break;
      default:
        log.add_message("Player attacks " + monster + " for " + std::to_string(rng.randint(1, 30)) + " hit points.",
                        color::Color{224, 224, 224});
    }
  }
}

// The floor is generated before the log draws from rng, so the message count does not affect the
// floor.
std::shared_ptr<Engine> long_game(Random& rng, std::size_t messages) {
  std::shared_ptr<Engine> engine = new_game(rng);
  make_undying(*engine->player);
  add_long_game_log(engine->message_log, rng, messages);
  return engine;
}

}  // namespace budget
