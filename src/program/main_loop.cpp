#include "main_loop.hpp"

#include <exception>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "color.hpp"
#include "engine.hpp"
#include "event_handler.hpp"
#include "exceptions.hpp"
#include "popup_message.hpp"
#include "screen.hpp"
#include "walk_screen.hpp"

namespace {
// Every pass starts from a blank screen, so a handler draws everything it shows.
void clear_console(TCOD_Console& console) {
  for (TCOD_ConsoleTile& tile : console) tile = {' ', {255, 255, 255, 255}, {0, 0, 0, 255}};
}

// The game a screen belongs to; a popup shown over a game belongs to that game.
EventHandler* engine_bound(BaseEventHandler& handler) {
  if (auto* popup = dynamic_cast<PopupMessage*>(&handler); popup && popup->parent) return engine_bound(*popup->parent);
  return dynamic_cast<EventHandler*>(&handler);
}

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
void handle_pending(std::deque<Event>& pending, HandlerPtr& handler, LoopObserver* observer, const KeyBindings& keys) {
  while (!pending.empty()) {
    const Event event = handler->with_command(pending.front(), keys);
    pending.pop_front();
    if (observer) observer->handing(*handler, event);
    HandlerPtr next = handler->handle_events(event);
    if (!next) throw std::logic_error("a screen gave no screen to go on with");
    handler = std::move(next);
    if (observer) observer->handled(*handler);
  }
}

// The next inputs: whatever comes, or for a walk, whatever comes within its pace and else the
// tick of its next step. Waiting so costs no processor time.
std::deque<Event> next_inputs(Frontend& frontend, const BaseEventHandler& handler, std::chrono::milliseconds pace) {
  if (!dynamic_cast<const WalkHandler*>(&handler)) return frontend.wait_events();
  std::deque<Event> inputs = frontend.wait_events_for(pace);
  if (inputs.empty()) inputs.push_back(Event::tick());
  return inputs;
}

// Saves on the way out. A failure while saving takes the place of whatever ended the loop: it
// is reported here and the caller learns that it must not report anything else.
bool save_on_exit(BaseEventHandler& handler, std::ostream& out, std::ostream& err) {
  try {
    save_game(handler, save_filename, out);
    return true;
  } catch (const std::exception& failure) {
    err << failure_report(failure) << std::endl;
    return false;
  }
}

// The player asked to save and quit and the save failed: nothing is lost, the game goes on
// with the reason on stderr, in the log and in a popup over the game.
HandlerPtr refuse_quit(HandlerPtr handler, const std::exception& failure, std::ostream& err) {
  const std::string report = failure_report(failure);
  err << report << std::endl;
  EventHandler* game = engine_bound(*handler);
  game->engine->message_log.add_message("The game could not be saved: " + report, color::error);
  std::string text = "The game could not be saved:\n";
  for (const std::string& line : MessageLog::wrap(report, 70)) text += line + "\n";
  text += "\nYour game goes on. Press any key.";
  return std::make_shared<PopupMessage>(game->self(), std::move(text));
}
}  // namespace

void save_game(BaseEventHandler& handler, const std::string& filename, std::ostream& out) {
  EventHandler* game = engine_bound(handler);
  if (!game || !game->engine) return;
  game->engine->save_as(filename);
  out << "Game saved." << std::endl;
}

int run_main_loop(Frontend& frontend, TCOD_Console& root_console, HandlerPtr handler, std::ostream& out,
                  std::ostream& err, LoopObserver* observer, const KeyBindings& keys,
                  const std::chrono::milliseconds& walk_pace) {
  std::deque<Event> pending;
  for (;;) {
    try {
      for (;;) {
        // Drawing and presenting are outside the per-event policy: a screen that cannot be
        // drawn would fail again on every pass.
        if (frontend.shows_frames()) {
          clear_console(root_console);
          handler->on_render(root_console);
          frontend.present(root_console);
        }
        try {
          if (pending.empty()) pending = next_inputs(frontend, *handler, walk_pace);
          handle_pending(pending, handler, observer, keys);
        } catch (const std::exception& failure) {
          report_failure(*handler, failure, err);
        }
      }
    } catch (const QuitWithoutSaving&) {
      return 0;
    } catch (const SaveAndQuit&) {
      if (!engine_bound(*handler)) return 0;
      try {
        save_game(*handler, save_filename, out);
        return 0;
      } catch (const std::exception& failure) {
        handler = refuse_quit(handler, failure, err);
      }
    } catch (const ExitRequest&) {
      // A close request comes from outside (the window's close button, or a hang-up or
      // termination signal in a terminal, which the front ends report alike): after a hang-up
      // nothing more can be shown or read, so the program ends even when the save fails, with
      // the reason on stderr. The last save stays as it was.
      return save_on_exit(*handler, out, err) ? 0 : 1;
    } catch (const std::exception& failure) {
      if (save_on_exit(*handler, out, err)) err << failure_report(failure) << std::endl;
      return 1;
    }
  }
}
