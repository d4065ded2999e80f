#pragma once
// The message history, and the search in it.
//
// The search key (`/`) opens a prompt on the window's bottom line: the text typed there (Backspace
// takes back a character, Escape gives up, Return searches) is looked for caseless in every
// message, and the cursor jumps to the newest message that holds it; every match on screen is
// marked. The next-older and next-newer keys (`n`, `N`) go on from the cursor and wrap round at
// either end, as the cursor keys do, saying so on the prompt line; "Not found." when nothing holds it.
#include <memory>
#include <optional>
#include <string>

#include "event_handler.hpp"
#include "message_search.hpp"

// Scrolls through every message of the game in a framed window.
class HistoryViewer : public EventHandler {
 public:
  // The most characters a search may hold: the prompt line shows it whole, with what it says
  // after a search that wrapped round.
  static constexpr std::size_t max_search_chars = 36;

  explicit HistoryViewer(std::shared_ptr<Engine> engine);
  void on_render(TCOD_Console& console) override;
  ActionOrHandler ev_keydown(const Event& event) override;
  // Typed text arrives apart from the keys that typed it (in the window through the input method,
  // so that any character can be typed): the prompt takes its characters from here alone.
  ActionOrHandler ev_textinput(const Event& event) override;
  // A character the search would add now: not the text of the key that opened the prompt (a
  // replayed key brings no text of its own), nor one the search may not hold or has no room for.
  bool takes_text(const Event& event) const override;
  // While a search is typed every key belongs to the text.
  std::optional<KeyScreen> key_screen() const override {
    return typing_ ? std::nullopt : std::optional{KeyScreen::history};
  }

  // What the bottom line says: the text being typed, or how the last search went; empty when
  // there is neither.
  std::string prompt_line() const;
  bool typing() const { return typing_.has_value(); }

  int log_length;
  int cursor;

 private:
  ActionOrHandler type(const Event& event);
  void start_search();
  void step(bool older);
  void draw_messages(TCOD_Console& log) const;

  std::optional<std::string> typing_;
  // The key that opened the prompt typed a character, whose text input is still to come.
  bool echo_due_ = false;
  std::optional<MessageSearch> search_;
  std::string outcome_;
};
