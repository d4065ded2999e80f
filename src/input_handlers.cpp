#include "input_handlers.hpp"

#include <cxxabi.h>
#include <libtcod/console_printing.h>

#include <cstdlib>
#include <stdexcept>
#include <typeinfo>

#include "color.hpp"
#include "exceptions.hpp"

// ============================================================================================
// The handler protocol, the key tables and the popup message.
// ============================================================================================

const std::map<SDL_Keycode, std::pair<int, int>> MOVE_KEYS{
    // Arrows and the navigation block.
    {SDLK_UP, {0, -1}},
    {SDLK_DOWN, {0, 1}},
    {SDLK_LEFT, {-1, 0}},
    {SDLK_RIGHT, {1, 0}},
    {SDLK_HOME, {-1, -1}},
    {SDLK_END, {-1, 1}},
    {SDLK_PAGEUP, {1, -1}},
    {SDLK_PAGEDOWN, {1, 1}},
    // The numeric keypad, laid out like the directions it stands for.
    {SDLK_KP_1, {-1, 1}},
    {SDLK_KP_2, {0, 1}},
    {SDLK_KP_3, {1, 1}},
    {SDLK_KP_4, {-1, 0}},
    {SDLK_KP_6, {1, 0}},
    {SDLK_KP_7, {-1, -1}},
    {SDLK_KP_8, {0, -1}},
    {SDLK_KP_9, {1, -1}},
    // Letters under the right hand, for keyboards without a keypad.
    {SDLK_h, {-1, 0}},
    {SDLK_j, {0, 1}},
    {SDLK_k, {0, -1}},
    {SDLK_l, {1, 0}},
    {SDLK_y, {-1, -1}},
    {SDLK_u, {1, -1}},
    {SDLK_b, {-1, 1}},
    {SDLK_n, {1, 1}},
};

const std::set<SDL_Keycode> WAIT_KEYS{SDLK_PERIOD, SDLK_KP_5, SDLK_CLEAR};

const std::set<SDL_Keycode> CONFIRM_KEYS{SDLK_RETURN, SDLK_KP_ENTER};

const std::map<SDL_Keycode, int> CURSOR_Y_KEYS{
    {SDLK_UP, -1},
    {SDLK_DOWN, 1},
    {SDLK_PAGEUP, -10},
    {SDLK_PAGEDOWN, 10},
};

namespace {
std::string demangled_name(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name{abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   &std::free};
  return status == 0 && name ? std::string{name.get()} : std::string{type.name()};
}

// Keeps the glyph and alpha, darkens both colours to an eighth so the popup stands out.
void dim_console(TCOD_Console& console) {
  auto dim = [](auto& rgba) {
    rgba.r /= 8;
    rgba.g /= 8;
    rgba.b /= 8;
  };
  for (TCOD_ConsoleTile& tile : console) {
    dim(tile.fg);
    dim(tile.bg);
  }
}
}  // namespace

HandlerPtr BaseEventHandler::handle_events(const Event& event) {
  ActionOrHandler result = dispatch(event);
  if (auto* next = std::get_if<HandlerPtr>(&result); next && *next) return *next;
  if (std::holds_alternative<std::unique_ptr<Action>>(result)) {
    // Only the screens of a running game have an engine to perform actions with.
    throw std::runtime_error(description() + " can not handle actions.");
  }
  return self();
}

ActionOrHandler BaseEventHandler::ev_quit(const Event&) { throw ExitRequest{}; }

ActionOrHandler BaseEventHandler::dispatch(const Event& event) {
  switch (event.type) {
    case EventType::quit:
      return ev_quit(event);
    case EventType::key_down:
      return ev_keydown(event);
    case EventType::key_up:
      return ev_keyup(event);
    case EventType::mouse_motion:
      return ev_mousemotion(event);
    case EventType::mouse_button_down:
      return ev_mousebuttondown(event);
    case EventType::mouse_button_up:
      return ev_mousebuttonup(event);
    case EventType::mouse_wheel:
      return ev_mousewheel(event);
    case EventType::text_input:
      return ev_textinput(event);
    case EventType::window:
      return ev_windowevent(event);
    case EventType::other:
      break;
  }
  return ev_other(event);
}

std::string BaseEventHandler::description() const { return demangled_name(typeid(*this)); }

void PopupMessage::on_render(TCOD_Console& console) {
  parent->on_render(console);
  dim_console(console);
  // libtcod starts a new line at each '\n', centred on the same column.
  tcod::print(console, console.w / 2, console.h / 2, text, &color::white, &color::black, TCOD_BKGND_SET,
              TCOD_CENTER);
}

// Any key at all closes the popup, a lone modifier included: there is nothing to choose here.
ActionOrHandler PopupMessage::ev_keydown(const Event&) { return parent; }

// ============================================================================================
// The game screens.
// ============================================================================================
