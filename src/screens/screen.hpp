#pragma once
// The protocol every screen follows, and what its event operations return.
#include <libtcod/console.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "actions.hpp"
#include "event.hpp"
#include "key_bindings.hpp"

class BaseEventHandler;
class Engine;

using HandlerPtr = std::shared_ptr<BaseEventHandler>;
// What an event operation returns: nothing, an action to perform, or the next screen.
using ActionOrHandler = std::variant<std::monostate, std::unique_ptr<Action>, HandlerPtr>;

// The protocol every screen follows. A screen draws the whole console and turns each event
// into the screen that is current afterwards.
class BaseEventHandler : public std::enable_shared_from_this<BaseEventHandler> {
 public:
  virtual ~BaseEventHandler() = default;

  virtual HandlerPtr handle_events(const Event& event);
  virtual void on_render(TCOD_Console& console) = 0;
  virtual ActionOrHandler ev_quit(const Event& event);  // raises the exit request
  ActionOrHandler dispatch(const Event& event);

  virtual ActionOrHandler ev_keydown(const Event&) { return {}; }
  virtual ActionOrHandler ev_keyup(const Event&) { return {}; }
  virtual ActionOrHandler ev_mousemotion(const Event&) { return {}; }
  virtual ActionOrHandler ev_mousebuttondown(const Event&) { return {}; }
  virtual ActionOrHandler ev_mousebuttonup(const Event&) { return {}; }
  virtual ActionOrHandler ev_mousewheel(const Event&) { return {}; }
  virtual ActionOrHandler ev_textinput(const Event&) { return {}; }
  virtual ActionOrHandler ev_windowevent(const Event&) { return {}; }
  virtual ActionOrHandler ev_other(const Event&) { return {}; }

  // The handler's C++ type, for what tests and the soak report: no text the player reads.
  virtual std::string description() const;
  // The game this screen belongs to, or nothing (the title menu and its popups).
  virtual Engine* game() const { return nullptr; }
  // The screen whose commands this one reads from the key table; nothing for a screen that
  // reads the keys themselves (a letter of a list), or takes any key.
  virtual std::optional<KeyScreen> key_screen() const { return std::nullopt; }
  // Whether this screen acts on the text input `event` now: a game's recording keeps that text,
  // and no other, so that a replay types what the player typed.
  virtual bool takes_text(const Event&) const { return false; }
  // The event with the command its key gives here in `keys`, when it is a key press that has
  // none yet: the main loop hands every key press on so.
  Event with_command(const Event& event, const KeyBindings& keys) const;

  HandlerPtr self() { return shared_from_this(); }
};
