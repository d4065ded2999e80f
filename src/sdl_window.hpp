#pragma once
// The real window: a libtcod context that shows the root console, and SDL's event queue
// translated into our own events. Nothing else in the program sees SDL's event structures.
#include <libtcod/context.h>
#include <libtcod/tileset.h>

#include <deque>
#include <string>

#include "main_loop.hpp"

union SDL_Event;

// Loads a PNG tile sheet laid out in `columns` × `rows` tiles in libtcod's own character
// order. Throws std::runtime_error naming the file when it is missing or unreadable.
tcod::TilesetPtr load_tile_sheet(const std::string& path, int columns, int rows);

class SdlWindow : public Frontend {
 public:
  // Opens the window at once; it closes when the object is destroyed.
  SdlWindow(TCOD_Tileset& tileset, int columns, int rows, const std::string& title);

  void present(const TCOD_Console& console) override;
  std::deque<Event> wait_events() override;

 private:
  void refuse_invisible_window();
  Event translate(const SDL_Event& sdl_event);
  void set_tile_position(Event& event, int pixel_x, int pixel_y);

  // Holds SDL's video subsystem for as long as the window lives.
  struct VideoSubsystem {
    VideoSubsystem();
    ~VideoSubsystem();
    VideoSubsystem(const VideoSubsystem&) = delete;
    VideoSubsystem& operator=(const VideoSubsystem&) = delete;
  };

  VideoSubsystem video_;
  tcod::ContextPtr context_;
};
