#include "setup_game.hpp"

#include <libtcod/console_etc.h>  // TCOD_BKGND_ALPHA
#include "render_functions.hpp"

#include <array>
#include <exception>
#include <iostream>

#include "color.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "exceptions.hpp"
#include "game_services.hpp"
#include "main_loop.hpp"
#include "save_codec.hpp"
#include "save_file.hpp"

std::shared_ptr<Engine> new_game(Random& rng) {
  constexpr int map_width = 80;
  constexpr int map_height = 43;
  constexpr int room_max_size = 10;
  constexpr int room_min_size = 6;
  constexpr int max_rooms = 30;

  auto owned_player = std::unique_ptr<Actor>{static_cast<Actor*>(entity_factories::player().clone().release())};
  Actor& player = *owned_player;
  auto engine = std::make_shared<Engine>(std::move(owned_player), rng);
  engine->services = &game_services();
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

std::shared_ptr<Engine> load_game(const std::string& filename, Random& rng) {
  const std::string bytes = save_file::read_all(filename);
  auto engine = SaveCodec::decode(save_file::decompress(bytes), rng);
  engine->services = &game_services();
  return engine;
}

// ============================================================================================
// The title menu.
// ============================================================================================

namespace {
// Opens the saved game. A missing file is an ordinary situation and only gets a popup; any
// other failure is also reported on stderr so that a broken save leaves a trace.
HandlerPtr continue_last_game(const HandlerPtr& menu, Random& rng) {
  try {
    return std::make_shared<MainGameEventHandler>(load_game(save_filename, rng));
  } catch (const FileNotFound&) {
    return std::make_shared<PopupMessage>(menu, "No saved game to load.");
  } catch (const std::exception& failure) {
    std::cerr << failure_report(failure) << std::endl;
    return std::make_shared<PopupMessage>(menu, std::string{"Failed to load save:\n"} + failure.what());
  }
}
}  // namespace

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

// Keys are matched on their symbol alone, so Shift or Caps Lock change nothing.
ActionOrHandler MainMenu::ev_keydown(const Event& event) {
  switch (event.sym) {
    case SDLK_q:
    case SDLK_ESCAPE: throw ExitRequest{};
    case SDLK_c: return continue_last_game(self(), rng_);
    case SDLK_n: return HandlerPtr{std::make_shared<MainGameEventHandler>(new_game(rng_))};
    default: return {};
  }
}
