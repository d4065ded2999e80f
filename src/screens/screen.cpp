/*
 * Carries an event through a screen: dispatch picks the operation for its type, and handle_events
 * turns the result into the screen that is current next. An empty result keeps the present screen.
 * with_command is a separate step that must come before handling, since dispatch does not look up
 * commands itself.
 */
#include "screen.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "exceptions.hpp"

namespace {
std::string demangled_name(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, so it must be released with free, not delete.
  std::unique_ptr<char, decltype(&std::free)> name{abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   &std::free};
  // If demangling fails, the raw type name is used.
  return status == 0 && name ? std::string{name.get()} : std::string{type.name()};
}
}  // namespace

HandlerPtr BaseEventHandler::handle_events(const Event& event) {
  ActionOrHandler result = dispatch(event);
  // A null handler counts as no change, so a screen returning an absent parent stays current.
  if (auto* next = std::get_if<HandlerPtr>(&result); next && *next) return *next;
  if (std::holds_alternative<std::unique_ptr<Action>>(result)) {
    // Only the screens of a running game have an engine to perform actions with.
    throw std::logic_error("an action reached a screen outside the game");
  }
  return self();
}

ActionOrHandler BaseEventHandler::ev_quit(const Event&) { throw ExitRequest{}; }

ActionOrHandler BaseEventHandler::dispatch(const Event& event) {
  switch (event.type) {
    case EventType::quit: return ev_quit(event);
    case EventType::key_down: return ev_keydown(event);
    case EventType::key_up: return ev_keyup(event);
    case EventType::mouse_motion: return ev_mousemotion(event);
    case EventType::mouse_button_down: return ev_mousebuttondown(event);
    case EventType::mouse_button_up: return ev_mousebuttonup(event);
    case EventType::mouse_wheel: return ev_mousewheel(event);
    case EventType::text_input: return ev_textinput(event);
    case EventType::window: return ev_windowevent(event);
    case EventType::tick:  // only a walk acts on it
    case EventType::other: break;
  }
  return ev_other(event);
}

// Dereferencing this makes typeid report the derived screen's type, not the base.
std::string BaseEventHandler::description() const { return demangled_name(typeid(*this)); }

Event BaseEventHandler::with_command(const Event& event, const KeyBindings& keys) const {
  // A command already present is kept, not looked up again.
  if (event.type != EventType::key_down || event.command) return event;
  const std::optional<KeyScreen> screen = key_screen();
  if (!screen) return event;
  Event read = event;
  read.command = keys.command_for(*screen, event);
  return read;
}
