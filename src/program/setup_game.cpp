#include "setup_game.hpp"

#include <libtcod/console_etc.h>  // TCOD_BKGND_ALPHA
#include "render_functions.hpp"

#include <array>
#include <exception>
#include <iostream>
#include <sstream>
#include <string_view>

#include "color.hpp"
#include "disk_store.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "exceptions.hpp"
#include "game_recorder.hpp"
#include "main_game_screen.hpp"
#include "main_loop.hpp"
#include "message_log.hpp"
#include "popup_message.hpp"
#include "save_codec.hpp"
#include "save_file.hpp"

std::shared_ptr<Engine> new_game(Random& source) { return new_game(GameSeed::drawn_from(source)); }

std::shared_ptr<Engine> new_game(GameSeed seed) {
  constexpr int map_width = 80;
  constexpr int map_height = 43;
  constexpr int room_max_size = 10;
  constexpr int room_min_size = 6;
  constexpr int max_rooms = 30;

  auto owned_player = std::unique_ptr<Actor>{static_cast<Actor*>(entity_factories::player().clone().release())};
  Actor& player = *owned_player;
  auto engine = std::make_shared<Engine>(std::move(owned_player), seed);
  engine->store = &disk_store();
  engine->game_world = std::make_unique<GameWorld>(GameWorld::Args{
      .engine = *engine,
      .map_width = map_width,
      .map_height = map_height,
      .max_rooms = max_rooms,
      .room_min_size = room_min_size,
      .room_max_size = room_max_size,
  });
  engine->game_world->generate_floor();
  engine->update_fov();
  engine->message_log.add_message("Hello and welcome, adventurer, to yet another dungeon!", color::welcome_text);

  auto dagger = std::unique_ptr<Item>{static_cast<Item*>(entity_factories::dagger().clone().release())};
  Item& dagger_ref = *dagger;
  dagger->parent = &player.inventory;
  player.inventory.append(std::move(dagger));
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

std::shared_ptr<Engine> load_game(const std::string& filename, Random& source) {
  return load_saved_game(filename, GameSeed::drawn_from(source)).engine;
}

// ============================================================================================
// The title menu.
// ============================================================================================

HandlerPtr with_start_notes(HandlerPtr menu, const std::string& notes) {
  if (notes.empty()) return menu;
  std::string text = "Not used, and the game goes on without it:\n\n";
  std::istringstream lines{notes};
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("velkaran: ")) line.erase(0, std::string_view{"velkaran: "}.size());
    for (const std::string& part : MessageLog::wrap(line, 76)) text += part + "\n";
  }
  text += "\nPress any key.";
  return std::make_shared<PopupMessage>(std::move(menu), std::move(text));
}

HandlerPtr MainMenu::start_new_game() {
  if (recorder_) give_up_saved_game();
  const GameSeed seed = chosen_seed_ ? GameSeed{*chosen_seed_, true} : GameSeed::drawn_from(rng_);
  std::shared_ptr<Engine> engine = new_game(seed);
  if (recorder_) recorder_->started_new(*engine);
  return std::make_shared<MainGameEventHandler>(std::move(engine));
}

// A new game replaces the saved one, which is over: it leaves its story and score. A save that
// does not load leaves none; the new game starts all the same.
void MainMenu::give_up_saved_game() {
  LoadedGame old;
  try {
    old = load_saved_game(save_filename, GameSeed{});
  } catch (const FileNotFound&) {
    return;
  } catch (const std::exception& failure) {
    std::cerr << "velkaran: the saved game given up leaves no record: " << failure_report(failure) << std::endl;
    return;
  }
  recorder_->given_up(*old.engine);
}

// Opens the saved game. A missing file is an ordinary situation and only gets a popup; any
// other failure is also reported on stderr so that a broken save leaves a trace.
HandlerPtr MainMenu::continue_last_game() {
  LoadedGame loaded;
  try {
    loaded = load_saved_game(save_filename, GameSeed::drawn_from(rng_));
  } catch (const FileNotFound&) {
    return std::make_shared<PopupMessage>(self(), "No saved game to load.");
  } catch (const std::exception& failure) {
    std::cerr << failure_report(failure) << std::endl;
    return std::make_shared<PopupMessage>(self(), std::string{"Failed to load save:\n"} + failure.what());
  }
  if (recorder_) recorder_->continued(*loaded.engine, loaded.payload);
  return std::make_shared<MainGameEventHandler>(std::move(loaded.engine));
}

void MainMenu::on_render(TCOD_Console& console) {
  const int centre_x = console.w / 2;
  print_text(console, centre_x, console.h / 2 - 4, "Velkaran", &color::menu_title, nullptr, TCOD_BKGND_NONE,
             TCOD_CENTER);
  print_text(console, centre_x, console.h - 2, "By Quillmoor", &color::menu_title, nullptr, TCOD_BKGND_NONE,
             TCOD_CENTER);

  // Padding every choice to the same width lines them up on one column.
  constexpr std::size_t menu_width = 24;
  const std::array<std::string, 3> choices{"[N] Play a new game", "[C] Continue last game", "[Q] Quit"};
  for (int i = 0; i < static_cast<int>(choices.size()); ++i) {
    std::string line = choices[i];
    line.resize(menu_width, ' ');
    print_text(console, centre_x, console.h / 2 - 2 + i, line, &color::menu_text, &color::black, TCOD_BKGND_ALPHA(64),
               TCOD_CENTER);
  }
}

// The default keys need no Shift, so Shift or Caps Lock change nothing.
ActionOrHandler MainMenu::ev_keydown(const Event& event) {
  if (!event.command) return {};
  switch (*event.command) {
    case Command::title_quit: throw ExitRequest{};
    case Command::title_continue: return continue_last_game();
    case Command::title_new_game: return start_new_game();
    default: return {};
  }
}
