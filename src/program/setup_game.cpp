/*
 * Builds a playable Engine from a seed or from a save file, and wraps both paths in MenuGames, the
 * object the title menu calls back. Loading keeps the save's payload in MenuGames, and
 * continue_game passes it on to the recorder, so load_last_game has to run before continue_game.
 * Starting a new game first closes the saved one with the recorder, then reports the new one to
 * it. Without a recorder these reports are skipped and a continued game goes straight to the main
 * screen.
 */
#include "setup_game.hpp"

#include <exception>
#include <iostream>
#include <sstream>
#include <string_view>

#include "color.hpp"
#include "disk_store.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "event_handler.hpp"
#include "exceptions.hpp"
#include "main_loop.hpp"
#include "message_log.hpp"
#include "popup_message.hpp"
#include "save_codec.hpp"
#include "save_file.hpp"

std::shared_ptr<Engine> new_game(Random& source) { return new_game(GameSeed::drawn_from(source)); }

std::shared_ptr<Engine> new_game(GameSeed seed) {
  // release and the cast hand the clone's ownership on as an Actor. static_cast checks nothing, so
  // the player template has to be an Actor.
  auto owned_player = std::unique_ptr<Actor>{static_cast<Actor*>(entity_factories::player().clone().release())};
  // Taken before the move below, which leaves owned_player null.
  Actor& player = *owned_player;
  auto engine = std::make_shared<Engine>(std::move(owned_player), seed);
  engine->store = &disk_store();
  // The world is built from the engine, and the floor from the world, before the field of view is
  // worked out.
  engine->game_world = std::make_unique<GameWorld>(GameWorld::new_game_args(*engine));
  engine->game_world->generate_floor();
  engine->update_fov();
  engine->message_log.add_message("Hello and welcome, adventurer, to yet another dungeon!", color::welcome_text);

  auto dagger = std::unique_ptr<Item>{static_cast<Item*>(entity_factories::dagger().clone().release())};
  Item& dagger_ref = *dagger;
  // The parent is set by hand before the append, as PickupAction does for an item from the floor.
  dagger->parent = &player.inventory;
  player.inventory.append(std::move(dagger));
  // Equipped once the inventory owns it, and silently, so no equip line follows the welcome.
  player.equipment.toggle_equip(dagger_ref, /*add_message=*/false);
  return engine;
}

LoadedGame load_saved_game(const std::string& filename, GameSeed fresh) {
  LoadedGame loaded;
  loaded.payload = save_file::decompress(save_file::read_all(filename));
  loaded.engine = SaveCodec::decode(loaded.payload, fresh);
  loaded.engine->store = &disk_store();
  return loaded;
}

// The seed is drawn before the file is read, so `source` advances even when loading throws.
std::shared_ptr<Engine> load_game(const std::string& filename, Random& source) {
  return load_saved_game(filename, GameSeed::drawn_from(source)).engine;
}

// ============================================================================================
// The title menu: the notes over it, and the games it starts.
// ============================================================================================

HandlerPtr with_start_notes(HandlerPtr menu, const std::string& notes) {
  if (notes.empty()) return menu;
  std::string text = "Not used, and the game goes on without it:\n\n";
  std::istringstream lines{notes};
  for (std::string line; std::getline(lines, line);) {
    // Cuts the 10-character prefix from the start of a line, before wrapping, so that it takes
    // none of the 76 columns.
    if (line.starts_with("velkaran: ")) line.erase(0, std::string_view{"velkaran: "}.size());
    for (const std::string& part : MessageLog::wrap(line, 76)) text += part + "\n";
  }
  text += "\nPress any key.";
  return std::make_shared<PopupMessage>(std::move(menu), std::move(text));
}

namespace {
// The title menu's games: from the disk, seeded and recorded as the program was asked.
class MenuGames : public TitleChoices {
 public:
  MenuGames(Random& rng, std::optional<std::uint64_t> chosen_seed, GameKeeper* recorder)
      : rng_{rng}, chosen_seed_{chosen_seed}, recorder_{recorder} {}

  std::shared_ptr<Engine> start_new_game() override {
    if (recorder_) give_up_saved_game();
    // A chosen seed serves each new game of this menu and leaves rng_ untouched.
    const GameSeed seed = chosen_seed_ ? GameSeed{*chosen_seed_, true} : GameSeed::drawn_from(rng_);
    std::shared_ptr<Engine> engine = new_game(seed);
    if (recorder_) recorder_->started_new(*engine);
    return engine;
  }

  std::shared_ptr<Engine> load_last_game() override {
    LoadedGame loaded = load_saved_game(save_filename, GameSeed::drawn_from(rng_));
    // Reached only after a successful load: when loading throws, payload_ keeps what it held.
    payload_ = std::move(loaded.payload);
    return std::move(loaded.engine);
  }

  HandlerPtr continue_game(std::shared_ptr<Engine> engine) override {
    if (recorder_) return recorder_->continued(std::move(engine), payload_);
    return main_screen(std::move(engine));
  }

  bool save_rebuildable() const override { return recorder_ && !recorder_->rebuildable_from().empty(); }

 private:
  void give_up_saved_game();

  // Neither rng_ nor recorder_ is owned, so both must outlive the menu; recorder_ may be null.
  Random& rng_;
  std::optional<std::uint64_t> chosen_seed_;
  GameKeeper* recorder_;
  std::string payload_;  // what the save file held, when it was last loaded
};

// A new game replaces the saved one, which is over: it leaves its story and score. A save that
// does not load leaves none; the new game starts all the same.
void MenuGames::give_up_saved_game() {
  LoadedGame old;
  try {
    // The default seed will do for a game that is only given up, and rng_ is not drawn from, so
    // the new game's seed does not depend on whether this save loads.
    old = load_saved_game(save_filename, GameSeed{});
  } catch (const FileNotFound&) {
    // Having no saved game is ordinary, so it passes without a line on stderr.
    return;
  } catch (const std::exception& failure) {
    std::cerr << "velkaran: the saved game given up leaves no record: " << failure_report(failure) << std::endl;
    return;
  }
  // Needs a recorder, which start_new_game checks before calling.
  recorder_->given_up(*old.engine);
}
}  // namespace

std::shared_ptr<MainMenu> main_menu(Random& rng, std::optional<std::uint64_t> chosen_seed, GameKeeper* recorder) {
  return std::make_shared<MainMenu>(std::make_shared<MenuGames>(rng, chosen_seed, recorder));
}
