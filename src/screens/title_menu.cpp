#include "title_menu.hpp"

#include <libtcod/console_etc.h>  // TCOD_BKGND_ALPHA

#include <array>
#include <exception>
#include <iostream>
#include <string>

#include "color.hpp"
#include "event_handler.hpp"
#include "exceptions.hpp"
#include "help_screen.hpp"
#include "options_screen.hpp"
#include "popup_message.hpp"
#include "render_functions.hpp"

// The popup's last lines when a recording could give the save back.
std::string MainMenu::rebuild_hint() const {
  if (!choices_->save_rebuildable()) return {};
  return "\n\nIts recording can rebuild it:\nvelkaran --recover";
}

// Opens the saved game. A missing file is an ordinary situation and only gets a popup; any
// other failure is also reported on stderr so that a broken save leaves a trace.
HandlerPtr MainMenu::continue_last_game() {
  std::shared_ptr<Engine> engine;
  try {
    engine = choices_->load_last_game();
  } catch (const FileNotFound&) {
    return std::make_shared<PopupMessage>(self(), "No saved game to load." + rebuild_hint());
  } catch (const std::exception& failure) {
    std::cerr << failure_report(failure) << std::endl;
    // A file that is no save of ours at all gives no reason: the popup says only that it failed.
    const std::string reason = *failure.what() ? failure_report(failure) : "";
    return std::make_shared<PopupMessage>(self(), "Failed to load save:\n" + reason + rebuild_hint());
  }
  return choices_->continue_game(std::move(engine));
}

void MainMenu::on_render(TCOD_Console& console) {
  const int centre_x = console.w / 2;
  print_text(console, centre_x, console.h / 2 - 4, "Velkaran", &color::menu_title, nullptr, TCOD_BKGND_NONE,
             TCOD_CENTER);
  print_text(console, centre_x, console.h - 2, "By Quillmoor", &color::menu_title, nullptr, TCOD_BKGND_NONE,
             TCOD_CENTER);

  // Padding every choice to the same width lines them up on one column.
  constexpr std::size_t menu_width = 24;
  const auto print_choice = [&](std::string line, int y) {
    line.resize(menu_width, ' ');
    print_text(console, centre_x, y, line, &color::menu_text, &color::black, TCOD_BKGND_ALPHA(64), TCOD_CENTER);
  };
  const std::array<std::string, 3> choices{"[N] Play a new game", "[C] Continue last game", "[Q] Quit"};
  for (int i = 0; i < static_cast<int>(choices.size()); ++i) print_choice(choices[i], console.h / 2 - 2 + i);
  // Below the game's own three, a row apart: the row under them is a popup's second line, which
  // shows nothing behind it when the popup has nothing there.
  print_choice("[O] Options", console.h / 2 + 2);
}

// The default keys need no Shift, so Shift or Caps Lock change nothing.
ActionOrHandler MainMenu::ev_keydown(const Event& event) {
  if (!event.command) return {};
  switch (*event.command) {
    case Command::title_quit: throw ExitRequest{};
    case Command::title_continue: return continue_last_game();
    case Command::title_new_game: return main_screen(choices_->start_new_game());
    case Command::title_options: return std::make_shared<OptionsScreen>(self(), option_choices());
    case Command::help: return std::make_shared<TitleHelpScreen>(self());
    default: return {};
  }
}
