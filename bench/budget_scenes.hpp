#pragma once
// The games the performance budget is measured on, shared by the in-process benchmarks
// (budget_bench.cpp) and the program that writes them as save files for the whole-process
// measurements (startup/budget_saves.cpp).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "random.hpp"

class Actor;
class Engine;
class GameMap;
class MessageLog;

namespace budget {

using Tile = std::pair<int, int>;

// The seed of the floor every per-turn figure is measured on, and of its FOV unit.
inline constexpr std::uint64_t kFloorSeed = 20260101;
inline constexpr int kMonstersInView = 40;

int chebyshev(Tile a, Tile b);
Tile position(const Actor& actor);

// A new game's 30-room floor (kFloorSeed). The player stands where its field of view holds the
// most free floor tiles, and kobolds fill them until 40 hostile monsters are in view, none next
// to the player, so that every one of them plans a route this turn. The player neither dies nor
// levels up.
// reset() puts every actor back where it started and forgets the routes.
class CrowdedFloor {
 public:
  CrowdedFloor();

  Engine& engine() const { return *engine_; }
  GameMap& map() const;
  Actor& player() const;
  std::shared_ptr<Engine> shared_engine() const { return engine_; }

  void reset();
  int monsters_in_view() const;

 private:
  struct Start {
    Actor* actor;
    Tile at;
  };

  bool free_floor(int x, int y) const;
  std::vector<Tile> room_for_monsters(Tile from) const;
  bool monster_next_to(Tile tile) const;
  void stand_player_in_widest_view();
  void fill_view_with_monsters();

  Random rng_;
  std::shared_ptr<Engine> engine_;
  std::vector<Start> starts_;
};

// The same floor with every tile marked in view and `monsters` awake hostile monsters in all
// (the floor's own and added kobolds) on free floor tiles drawn at random, none next to the
// player: each of them plans a route every turn. Marking the floor in view stands for a view
// wider than any the game computes, so that 640 monsters can be awake on one floor. reset() as
// above.
class AwakeCrowd {
 public:
  explicit AwakeCrowd(int monsters);

  Engine& engine() const { return *engine_; }
  GameMap& map() const;
  Actor& player() const;

  void reset();
  int awake_monsters() const;

 private:
  struct Start {
    Actor* actor;
    Tile at;
  };

  Random rng_;
  std::shared_ptr<Engine> engine_;
  std::vector<Start> starts_;
};

// Appends to `log` what a long game logs most (blows traded, deaths, experience, pick-ups, the
// odd refusal), the numbers in it varying as in play, until it holds `messages` messages.
void add_long_game_log(MessageLog& log, Random& rng, std::size_t messages);

// A new game whose log holds `messages` messages; the player neither dies nor levels up.
std::shared_ptr<Engine> long_game(Random& rng, std::size_t messages);

}  // namespace budget
