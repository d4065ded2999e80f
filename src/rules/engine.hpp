#pragma once
// One game in progress.
#include <libtcod/console.h>

#include <memory>
#include <string>
#include <utility>

#include "engine_services.hpp"
#include "game_map.hpp"
#include "message_log.hpp"

class Actor;
class Random;

class Engine : public std::enable_shared_from_this<Engine> {
 public:
  // The engine takes the freshly cloned player; the first floor takes it over from the engine.
  Engine(std::unique_ptr<Actor> player, Random& rng);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The enemy phase: every living actor but the player acts once; their refusals are ignored.
  void handle_enemy_turns();
  // Recomputes what the player sees now, and remembers it as explored.
  void update_fov();
  // Draws the game screen: floor, message log, status panel.
  void render(TCOD_Console& console) const;
  // Writes the whole game to `filename`.
  void save_as(const std::string& filename) const;

  // Ownership of the player for a floor being generated: from the engine before the first
  // floor exists, else from the current floor.
  std::unique_ptr<Actor> take_player_for_new_floor();

  // The services, or std::logic_error when the engine was made without them.
  const EngineServices& provided() const;

  Actor* player;
  std::unique_ptr<GameMap> game_map;
  std::unique_ptr<GameWorld> game_world;
  MessageLog message_log;
  std::pair<int, int> mouse_location{0, 0};
  Random& rng;  // not saved: a loaded game draws fresh numbers
  // What the layers above provide (see EngineServices); not saved. Drawing, saving or aiming
  // an item without them is a fault of whoever made the engine and throws std::logic_error.
  const EngineServices* services = nullptr;

 private:
  std::unique_ptr<Actor> unplaced_player_;
};
