#pragma once
// What the engine leaves to the layers built on it, which the rules cannot name: the screens
// draw its status panel and the targeting screens an item asks for, the save code writes it.
// The program hands every engine it makes or loads one implementation (game_services), so
// the rules call upward only through this.
#include <libtcod/console.h>

#include <memory>
#include <string>

#include "actions.hpp"

class BaseEventHandler;
class Engine;

class EngineServices {
 public:
  virtual ~EngineServices() = default;
  // The health bar, the dungeon level and the names under the cursor, below the map.
  virtual void render_status_panel(TCOD_Console& console, const Engine& engine) const = 0;
  // Writes the whole game to `filename`; throws on failure, leaving an old save as it was.
  virtual void save(const Engine& engine, const std::string& filename) const = 0;
  // Deletes the save `filename` if there is one; throws when it stays.
  virtual void remove_save(const std::string& filename) const = 0;
  // The screens that ask for a target tile, for one creature or for an area of `radius`.
  virtual std::shared_ptr<BaseEventHandler> single_target_screen(std::shared_ptr<Engine> engine,
                                                                 TargetCallback callback) const = 0;
  virtual std::shared_ptr<BaseEventHandler> area_target_screen(std::shared_ptr<Engine> engine, int radius,
                                                               TargetCallback callback) const = 0;
};
