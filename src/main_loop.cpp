#include "main_loop.hpp"

#include <exception>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "color.hpp"
#include "engine.hpp"
#include "exceptions.hpp"

namespace {
// Every pass starts from a blank screen, so a handler draws everything it shows.
void clear_console(TCOD_Console& console) {
  for (TCOD_ConsoleTile& tile : console) tile = {' ', {255, 255, 255, 255}, {0, 0, 0, 255}};
}

EventHandler* engine_bound(BaseEventHandler& handler) { return dynamic_cast<EventHandler*>(&handler); }

// The per-event failure policy: report, tell the player if a game is running, and go on with
// the handler that was current. Whatever this throws leaves the loop.
void report_failure(BaseEventHandler& handler, const std::exception& failure, std::ostream& err) {
  const std::string report = failure_report(failure);
  err << report << std::endl;
  if (EventHandler* game = engine_bound(handler); game && game->engine) {
    game->engine->message_log.add_message(report, color::error);
  }
}

// Hands the queued events, one at a time and in order, to whichever handler is current. On a
// failure the events after the failing one stay queued for the next pass.
void handle_pending(std::deque<Event>& pending, HandlerPtr& handler) {
  while (!pending.empty()) {
    const Event event = pending.front();
    pending.pop_front();
    HandlerPtr next = handler->handle_events(event);
    if (!next) throw std::logic_error(handler->description() + " returned no handler.");
    handler = std::move(next);
  }
}

// Saves on the way out. A failure while saving takes the place of whatever ended the loop: it
// is reported here and the caller learns that it must not report anything else.
bool save_on_exit(BaseEventHandler& handler, std::ostream& out, std::ostream& err) {
  try {
    save_game(handler, SAVE_FILENAME, out);
    return true;
  } catch (const std::exception& failure) {
    err << failure_report(failure) << std::endl;
    return false;
  }
}
}  // namespace

void save_game(BaseEventHandler& handler, const std::string& filename, std::ostream& out) {
  EventHandler* game = engine_bound(handler);
  if (!game || !game->engine) return;
  game->engine->save_as(filename);
  out << "Game saved." << std::endl;
}

int run_main_loop(Frontend& frontend, TCOD_Console& root_console, HandlerPtr handler, std::ostream& out,
                  std::ostream& err) {
  std::deque<Event> pending;
  try {
    for (;;) {
      // Drawing and presenting are outside the per-event policy: a screen that cannot be
      // drawn would fail again on every pass.
      clear_console(root_console);
      handler->on_render(root_console);
      frontend.present(root_console);
      try {
        if (pending.empty()) pending = frontend.wait_events();
        handle_pending(pending, handler);
      } catch (const std::exception& failure) {
        report_failure(*handler, failure, err);
      }
    }
  } catch (const QuitWithoutSaving&) {
    return 0;
  } catch (const ExitRequest&) {
    return save_on_exit(*handler, out, err) ? 0 : 1;
  } catch (const std::exception& failure) {
    if (save_on_exit(*handler, out, err)) err << failure_report(failure) << std::endl;
    return 1;
  }
}
