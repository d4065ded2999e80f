// Writes the games that measure.py plays in the real window, as save files the game continues:
//
//   velkaran_budget_saves DIR
//
//   DIR/crowd.sav       the 30-room floor with 40 hostile monsters in view (budget::CrowdedFloor)
//   DIR/log-N.sav       a new game whose log holds N messages, N = 1000, 10000, 100000
//   DIR/scenes.json     for each save, what measure.py needs to know about it: the keys of two
//                       moves that each take the player onto a free floor tile and back, and the
//                       number of messages
//
// In every game the player neither dies nor levels up, so a run of moves never ends on the
// game-over or the level-up screen.
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>

#include "budget_scenes.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "game_map.hpp"

namespace {

struct Move {
  int dx;
  int dy;
  const char* key;       // the vi key of the move, as measure.py sends it
  const char* back_key;  // the opposite move
};

constexpr Move kMoves[] = {
    {1, 0, "l", "h"}, {-1, 0, "h", "l"},  {0, 1, "j", "k"},  {0, -1, "k", "j"},
    {1, 1, "n", "y"}, {-1, -1, "y", "n"}, {1, -1, "u", "b"}, {-1, 1, "b", "u"},
};

// A move from the player's tile onto a free floor tile: the move and the move back are both
// turns, never a bump into a wall (which is refused and leaves the monsters standing).
const Move& free_move(const Engine& engine) {
  const GameMap& map = *engine.game_map;
  const Actor& player = *engine.player;
  for (const Move& move : kMoves) {
    const int x = player.x + move.dx;
    const int y = player.y + move.dy;
    if (map.in_bounds(x, y) && map.tiles(x, y).walkable && !map.get_blocking_entity_at_location(x, y)) return move;
  }
  throw std::logic_error("the player is walled in");
}

std::string scene_json(const std::string& file, const Engine& engine) {
  const Move& move = free_move(engine);
  return "\"" + file + "\": {\"moves\": [\"" + move.key + "\", \"" + move.back_key +
         "\"], \"messages\": " + std::to_string(engine.message_log.size()) + "}";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: velkaran_budget_saves DIR\n";
    return 2;
  }
  const std::string dir = argv[1];
  try {
    std::string scenes = "{\n";
    const budget::CrowdedFloor crowd;
    crowd.engine().save_as(dir + "/crowd.sav");
    scenes += "  " + scene_json("crowd.sav", crowd.engine());
    for (const std::size_t messages : {1'000, 10'000, 100'000}) {
      Random rng{20260105};
      const auto engine = budget::long_game(rng, messages);
      const std::string file = "log-" + std::to_string(messages) + ".sav";
      engine->save_as(dir + "/" + file);
      scenes += ",\n  " + scene_json(file, *engine);
    }
    std::ofstream{dir + "/scenes.json"} << scenes << "\n}\n";
    return 0;
  } catch (const std::exception& failure) {
    std::cerr << "velkaran_budget_saves: " << failure.what() << "\n";
    return 1;
  }
}
