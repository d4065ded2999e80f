#pragma once
// One game in progress.
#include <libtcod/console.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "game_map.hpp"
#include "game_store.hpp"
#include "message_log.hpp"
#include "random.hpp"

class Actor;

class Engine : public std::enable_shared_from_this<Engine> {
 public:
  // The engine takes the freshly cloned player; the first floor takes it over from the engine.
  Engine(std::unique_ptr<Actor> player, GameSeed seed);
  // A game whose seed is drawn from `source`.
  Engine(std::unique_ptr<Actor> player, Random& source) : Engine{std::move(player), GameSeed::drawn_from(source)} {}
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The enemy phase, which ends a turn: every living actor but the player acts once; their
  // refusals are ignored.
  void handle_enemy_turns();
  // Recomputes what the player sees now, and remembers it as explored.
  void update_fov();
  // Draws the floor and the message log (the screens add the status panel).
  void render(TCOD_Console& console) const;
  // Writes the whole game to `filename`.
  void save_as(const std::string& filename) const;

  // The store, or std::logic_error when the engine was made without one.
  GameStore& provided() const;

  Actor* player;
  std::unique_ptr<GameMap> game_map;
  std::unique_ptr<GameWorld> game_world;
  MessageLog message_log;
  std::pair<int, int> mouse_location{0, 0};
  // The stream of this turn's chance events (a confused monster's stumbles): one per turn, so
  // that saving and continuing changes nothing in it.
  Random& stumbles();

  GameSeed seed;
  // Turns played (enemy phases) since the game began.
  std::int64_t turn = 0;
  // The file name of the recording this game appends to; empty when it has none.
  std::string recording_name;
  // When the game began, in seconds since 1970 (UTC); 0 for a game saved before this was kept.
  std::int64_t started = 0;
  // The monsters that died in this game, by name: every death but the player's counts, as every
  // one gives the player its experience.
  std::map<std::string, std::int64_t> kills;
  // What dealt the player's last, fatal blow (a monster's or an item's name); empty while the
  // player lives. Not saved: a dead player's game is not saved again.
  std::string cause_of_death;
  // Where the game is saved (see GameStore); not saved. Saving without one is a fault of
  // whoever made the engine and throws std::logic_error.
  GameStore* store = nullptr;
  // The player until the first floor takes it over (take_player_for_new_floor, game_map.hpp);
  // null from then on.
  std::unique_ptr<Actor> unplaced_player;

 private:
  std::optional<Random> stumbles_;
  std::int64_t stumbles_turn_ = -1;
};
