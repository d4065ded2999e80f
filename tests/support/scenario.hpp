#pragma once
// A Scene (scene.hpp) with the screens on top: the game's current screen, which a test sends
// events through like the main loop, and its saves kept on the disk.
//
//   Scenario s{{
//       "#######",
//       "#@..k.#",
//       "#######",
//   }};
//   s.press(Key::right);                      // through the current screen, like the game loop
//   EXPECT_TRUE(s.is<MainGameEventHandler>());
//   EXPECT_EQ(s.last_message(), "...");
//
// After construction the current screen is a MainGameEventHandler.
#include <libtcod/console.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "disk_store.hpp"
#include "event.hpp"
#include "main_game_screen.hpp"
#include "scene.hpp"
#include "screen.hpp"

namespace scenario {

// `event` as the main loop hands it to `screen`: a key press with the command the keys in force
// give it there.
inline Event as_read(const BaseEventHandler& screen, const Event& event) {
  return screen.with_command(event, key_bindings());
}

class Scenario : public Scene {
 public:
  explicit Scenario(const std::vector<std::string>& rows) : Scenario(rows, Options{}) {}

  Scenario(const std::vector<std::string>& rows, const Options& options) : Scene{rows, options} {
    engine->store = &disk_store();
    handler = std::make_shared<MainGameEventHandler>(engine);
  }

  // Sends one event through the current screen, which becomes whatever it returns; a key press
  // goes with the command the keys in force give it there, as the main loop hands it on.
  HandlerPtr send(const Event& event) {
    handler = handler->handle_events(as_read(*handler, event));
    return handler;
  }
  HandlerPtr press(Key key, Mods mods = mod_none) { return send(Event::key_down(key, mods)); }
  HandlerPtr click(int x, int y, int button = 1) { return send(Event::mouse_button_down(x, y, button)); }

  // Makes `next` the current screen.
  template <class Screen, class... Args>
  Screen& open(Args&&... args) {
    auto screen = std::make_shared<Screen>(engine, std::forward<Args>(args)...);
    handler = screen;
    return *screen;
  }

  template <class Screen>
  bool is() const {
    return dynamic_cast<Screen*>(handler.get()) != nullptr;
  }
  template <class Screen>
  Screen& as() const {
    auto* screen = dynamic_cast<Screen*>(handler.get());
    if (!screen) throw std::logic_error("the current screen is " + handler->description());
    return *screen;
  }

  // Draws the current screen onto a fresh root-sized console.
  tcod::ConsolePtr render(int width = 80, int height = 50) const {
    tcod::ConsolePtr console = tcod::new_console(width, height);
    handler->on_render(*console);
    return console;
  }

  HandlerPtr handler;
};

}  // namespace scenario
