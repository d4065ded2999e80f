// Explore and travel use only what the player knows: two games that differ only in what the
// player has not seen (every cell never seen, every creature and thing out of view) walk the same
// route and stop at the same step with the same words, until the turn where the two first show
// the player something different.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "event.hpp"
#include "game_map.hpp"
#include "key_bindings.hpp"
#include "main_game_screen.hpp"
#include "random.hpp"
#include "screen.hpp"
#include "setup_game.hpp"
#include "walk_screen.hpp"

namespace {

struct Game {
  std::shared_ptr<Engine> engine;
  HandlerPtr screen;

  explicit Game(GameSeed seed) : engine{new_game(seed)}, screen{std::make_shared<MainGameEventHandler>(engine)} {}
  // As the main loop does: a key press carries the command the key table gives it there.
  void send(const Event& event) { screen = screen->handle_events(screen->with_command(event, key_bindings())); }
  bool walking() const { return dynamic_cast<WalkHandler*>(screen.get()) != nullptr; }
  Cell player() const { return {engine->player->x, engine->player->y}; }
  std::vector<std::string> log() const {
    std::vector<std::string> lines;
    for (const Message message : engine->message_log) lines.push_back(message.full_text());
    return lines;
  }
};

// What the screen shows the player, but the log (compared on its own), made here from the game
// itself and not from the knowledge the walks are given, so that the test also catches a
// knowledge that holds more than the player was shown.
struct Shown {
  Grid<bool> explored;
  Grid<bool> visible;
  std::vector<tile_dt> explored_tiles;
  std::vector<std::tuple<int, int, std::string, bool>> in_view;  // place, name, alive
  Cell player;
  int hp;
  bool operator==(const Shown&) const = default;
};

Shown shown(const Game& game) {
  const GameMap& map = *game.engine->game_map;
  Shown seen{map.explored, map.visible, {}, {}, game.player(), game.engine->player->fighter.hp()};
  for (int y = 0; y < map.height; ++y)
    for (int x = 0; x < map.width; ++x)
      if (map.explored(x, y)) seen.explored_tiles.push_back(map.tiles(x, y));
  for (const auto& entity : map.entities) {
    if (!map.visible(entity->x, entity->y)) continue;
    const auto* actor = dynamic_cast<const Actor*>(entity.get());
    seen.in_view.emplace_back(entity->x, entity->y, entity->name, actor && actor->is_alive());
  }
  std::sort(seen.in_view.begin(), seen.in_view.end());
  return seen;
}

// Puts the player on a random floor cell no one stands on, knowing nothing but what is in view
// from there, with the floor's monsters gone (a walk never starts with one in view; the changes
// below bring others).
void start_somewhere(Game& game, Random& rng) {
  GameMap& map = *game.engine->game_map;
  for (Actor* actor : map.actors())
    if (actor != game.engine->player) map.entities.take(*actor);
  for (;;) {
    const int x = rng.randint(1, map.width - 2);
    const int y = rng.randint(1, map.height - 2);
    if (!map.tiles(x, y).walkable || map.get_blocking_entity_at_location(x, y)) continue;
    game.engine->player->x = x;
    game.engine->player->y = y;
    for (bool& known : map.explored) known = false;
    game.engine->update_fov();
    return;
  }
}

// Changes what the player has not seen: each cell never seen becomes, with chance `density`,
// floor or wall at random; every entity out of view moves to a random cell never seen or goes,
// and new creatures and things appear on such cells. Returns how many changes it made.
int change_the_unseen(Game& game, Random& rng, double density) {
  GameMap& map = *game.engine->game_map;
  int changes = 0;
  std::vector<Cell> unseen;
  for (int y = 0; y < map.height; ++y)
    for (int x = 0; x < map.width; ++x) {
      if (map.explored(x, y)) continue;
      unseen.push_back({x, y});
      if (rng.uniform() >= density) continue;
      const tile_dt was = map.tiles(x, y);
      map.tiles(x, y) = rng.randint(0, 2) == 0 ? tile_types::wall : tile_types::floor;
      changes += !(map.tiles(x, y) == was);
    }
  if (unseen.empty()) return changes;
  std::vector<const Entity*> out_of_view;
  for (const auto& entity : map.entities)
    if (entity.get() != game.engine->player && !map.visible(entity->x, entity->y)) out_of_view.push_back(entity.get());
  for (const Entity* entity : out_of_view) {
    ++changes;
    if (rng.randint(0, 3) == 0) {
      map.entities.take(*entity);
      continue;
    }
    const auto [x, y] = unseen[rng.index(unseen.size())];
    const_cast<Entity*>(entity)->x = x;
    const_cast<Entity*>(entity)->y = y;
  }
  namespace f = entity_factories;
  const std::vector<const Entity*> newcomers{&f::kobold(), &f::goblin(), &f::health_potion(), &f::sword()};
  for (int i = rng.randint(1, 12); i > 0; --i, ++changes) {
    const auto [x, y] = unseen[rng.index(unseen.size())];
    newcomers[rng.index(newcomers.size())]->spawn(map, x, y);
  }
  return changes;
}

struct Compared {
  int steps = 0;     // steps taken while the two games showed the same
  int diverged = 0;  // games that came to show something different
};

// Plays the two games side by side, the same inputs to both, while they show the same: explore
// until it stops, then once more, then travel to the way down. Every step taken from the same
// knowledge must go to the same cell, and a step after which both show the same must stop (or
// go on) alike, with the same words.
void walk_side_by_side(Game& a, Game& b, Compared& compared) {
  std::vector<Event> presses(8, Event::key_down(Key::x));
  presses.push_back(Event::key_down(Key::t));
  for (const Event& press : presses) {
    if (!(shown(a) == shown(b)) || a.log() != b.log()) return;
    a.send(press);
    b.send(press);
    for (int tick = 0; tick < 400; ++tick) {
      ASSERT_EQ(a.walking(), b.walking());
      ASSERT_EQ(a.log(), b.log());
      if (!a.walking()) break;
      a.send(Event::tick());
      b.send(Event::tick());
      ASSERT_EQ(a.player(), b.player()) << "a step from the same knowledge went elsewhere";
      ++compared.steps;
      if (!(shown(a) == shown(b))) {
        ++compared.diverged;
        return;
      }
    }
    ASSERT_FALSE(a.walking()) << "a walk went on for 400 steps";
  }
}
}  // namespace

TEST(ExploreBlind, WalksAndStopsAreTheSameWhateverThePlayerHasNotSeen) {
  Compared compared;
  Random rng{0x5eed};
  // Every cell never seen changed, or a few here and there, or only the entities, so that the
  // two games also go on showing the same for a while.
  const std::vector<double> densities{1.0, 0.02, 0.002, 0.0};
  for (std::uint64_t seed = 1; seed <= 30; ++seed) {
    for (const double density : densities) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", density " + std::to_string(density));
      Game a{{seed, true}};
      Game b{{seed, true}};
      Random place{rng.next_seed()};
      Random same_place = place;
      start_somewhere(a, place);
      start_somewhere(b, same_place);
      // Each game its own changes.
      ASSERT_GT(change_the_unseen(a, rng, density), 0);
      ASSERT_GT(change_the_unseen(b, rng, density), 0);
      ASSERT_FALSE(a.engine->game_map->tiles == b.engine->game_map->tiles && density > 0);
      walk_side_by_side(a, b, compared);
      if (HasFatalFailure()) return;
    }
  }
  // The comparison must have had something to compare: many steps, and games that did come to
  // differ (the changes were real and in the way).
  EXPECT_GT(compared.steps, 1500);
  EXPECT_GT(compared.diverged, 30);
  std::cout << compared.steps << " steps compared; " << compared.diverged << " pairs came to differ\n";
}
