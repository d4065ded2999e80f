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
class GameRecorder;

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

// The title menu, the games it starts made here. Fresh seeds come from `rng`; a new game takes
// `chosen_seed` instead when there is one. Every game the menu starts or continues is given to
// `recorder`, when there is one.
std::shared_ptr<MainMenu> main_menu(Random& rng, std::optional<std::uint64_t> chosen_seed = std::nullopt,
                                    GameRecorder* recorder = nullptr);
