#pragma once
// The render-and-event loop and the exit policy, apart from any window so that tests can
// drive them with a fake front end.
#include <libtcod/console.h>

#include <chrono>
#include <deque>
#include <iosfwd>
#include <string>

#include "frontend.hpp"
#include "save_file.hpp"  // save_filename
#include "screen.hpp"
#include "walk_screen.hpp"

// Told of every event the loop hands to a screen, before and after (the game's recording).
class LoopObserver {
 public:
  virtual ~LoopObserver() = default;
  virtual void handing(BaseEventHandler& handler, const Event& event) = 0;
  // The event was handled without a failure; `handler` is the screen now current.
  virtual void handled(BaseEventHandler& handler) = 0;
};

// Saves the game if the handler belongs to one, then prints "Game saved.".
void save_game(BaseEventHandler& handler, const std::string& filename, std::ostream& out);

// Runs the loop until an exit request or an escaping failure, applies the exit policy, and
// returns the exit status. Each key press is handed on with the command `keys` give it on the
// screen it reaches (a replay gives none: its inputs hold their commands). `keys` and
// `walk_pace` are read as each input comes, so the options screen may change them.
int run_main_loop(Frontend& frontend, TCOD_Console& root_console, HandlerPtr handler, std::ostream& out,
                  std::ostream& err, LoopObserver* observer = nullptr, const KeyBindings& keys = key_bindings(),
                  const std::chrono::milliseconds& walk_pace = WalkHandler::pace);
