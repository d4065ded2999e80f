#pragma once
// The render-and-event loop and the exit policy, apart from any window so that tests can
// drive them with a fake front end.
#include <libtcod/console.h>

#include <deque>
#include <iosfwd>
#include <string>

#include "event.hpp"
#include "input_handlers.hpp"

// The window as the loop sees it.
class Frontend {
 public:
  virtual ~Frontend() = default;
  virtual void present(const TCOD_Console& console) = 0;
  // Blocks until at least one event is queued, then returns every queued event in arrival
  // order, mouse positions already converted to tiles.
  virtual std::deque<Event> wait_events() = 0;
};

inline constexpr const char* SAVE_FILENAME = "savegame.sav";

// Saves the game if the handler belongs to one, then prints "Game saved.".
void save_game(BaseEventHandler& handler, const std::string& filename, std::ostream& out);

// Runs the loop until an exit request or an escaping failure, applies the exit policy, and
// returns the exit status.
int run_main_loop(Frontend& frontend, TCOD_Console& root_console, HandlerPtr handler, std::ostream& out,
                  std::ostream& err);
