#pragma once
// The running record of everything the game tells the player: stacking, wrapping and drawing.
#include <libtcod/console.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "color.hpp"

class Message {
 public:
  Message(std::string text, color::Color fg) : plain_text{std::move(text)}, fg{fg} {}

  // The text as shown: with " (xN)" behind it once it has been added N > 1 times in a row.
  std::string full_text() const;

  std::string plain_text;
  color::Color fg;
  int count = 1;
};

class MessageLog {
 public:
  // Appends `text`, or counts it against the last message when that one has the same text.
  void add_message(const std::string& text, color::Color fg = color::white, bool stack = true);

  // Draws the whole log into the rectangle at (x, y), newest message on the bottom row.
  void render(TCOD_Console& console, int x, int y, int width, int height) const;

  // The display lines of `text` at `width` columns, in reading order.
  static std::vector<std::string> wrap(std::string_view text, int width);

  // Draws `messages` bottom-up into the rectangle, wrapping only what is drawn.
  static void render_messages(TCOD_Console& console, int x, int y, int width, int height,
                              std::span<const Message> messages);

  std::vector<Message> messages;
};
