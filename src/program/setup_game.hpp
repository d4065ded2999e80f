#pragma once
// A new game, loading the saved one, and the title menu that starts them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "random.hpp"
#include "screen.hpp"
#include "title_menu.hpp"

class Engine;

std::shared_ptr<Engine> new_game(GameSeed seed);
// A game seeded from `source`.
std::shared_ptr<Engine> new_game(Random& source);

struct LoadedGame {
  std::shared_ptr<Engine> engine;
  std::string payload;  // what the file held
};
// `fresh` seeds a game whose save holds no seed. Throws FileNotFound when there is no such file,
// another failure when it cannot be loaded.
LoadedGame load_saved_game(const std::string& filename, GameSeed fresh);
std::shared_ptr<Engine> load_game(const std::string& filename, Random& source);

// `menu`, under a popup that says what of the player's files was not used (`notes`: the lines
// written to stderr about keys.txt, settings.json and its palette, which a terminal's game
// screen hides until it ends); `menu` itself when there are none.
HandlerPtr with_start_notes(HandlerPtr menu, const std::string& notes);

// What keeps the games the title menu starts, continues and gives up (the recorder).
class GameKeeper {
 public:
  virtual ~GameKeeper() = default;
  virtual void started_new(Engine& engine) = 0;
  // The screen the game loaded from `loaded_payload` goes on at.
  virtual HandlerPtr continued(std::shared_ptr<Engine> engine, const std::string& loaded_payload) = 0;
  // The saved game `old` is given up for a new one.
  virtual void given_up(Engine& old) = 0;
  // The recording a save that is lost or does not load could be rebuilt from (velkaran --recover):
  // the newest, when it holds a game that goes on; empty when there is none.
  virtual std::string rebuildable_from() const = 0;
};

// The title menu, the games it starts made here. Fresh seeds come from `rng`; a new game takes
// `chosen_seed` instead when there is one. Every game the menu starts or continues is given to
// `recorder`, when there is one.
std::shared_ptr<MainMenu> main_menu(Random& rng, std::optional<std::uint64_t> chosen_seed = std::nullopt,
                                    GameKeeper* recorder = nullptr);
