#include "history_viewer.hpp"

#include <libtcod/console_drawing.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "color.hpp"
#include "engine.hpp"
#include "render_functions.hpp"
#include "text.hpp"

namespace {
// The characters a search may hold: printable ones (spaces included), never a control or
// format character.
bool may_search_for(char32_t c) { return c <= 0x10FFFF && u_isprint(static_cast<UChar32>(c)); }

void pop_character(std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && (static_cast<unsigned char>(text[end - 1]) & 0xC0) == 0x80) --end;
  text.resize(end > 0 ? end - 1 : 0);
}

std::size_t characters_in(std::string_view text) { return drawn_characters(text).size(); }

// A message drawn in the window: its display lines, and the row of the first.
struct Drawn {
  std::vector<std::string> lines;
  int first_row;
};

// Marks the cells of the search's matches in a message drawn in the log's window. The lines are
// searched as one text, a space where one ends, so that a match may go on to the next line.
void mark(TCOD_Console& log, const MessageSearch& search, const Drawn& message) {
  std::u32string characters;
  std::vector<std::pair<int, int>> cells;  // x, y of each character; y -1 for the spaces between
  for (std::size_t line = 0; line < message.lines.size(); ++line) {
    if (line > 0) {
      characters.push_back(U' ');
      cells.emplace_back(0, -1);
    }
    const std::u32string drawn_line = drawn_characters(message.lines[line]);
    for (std::size_t column = 0; column < drawn_line.size(); ++column) {
      characters.push_back(drawn_line[column]);
      cells.emplace_back(1 + static_cast<int>(column), message.first_row + static_cast<int>(line));
    }
  }
  const std::vector<bool> marks = search.marked(characters);
  for (std::size_t c = 0; c < marks.size(); ++c) {
    const auto [x, y] = cells[c];
    // Rows above the window's inside belong to a message only partly shown.
    if (!marks[c] || y < 1 || y > log.h - 2) continue;
    TCOD_ConsoleTile& tile = log.at(x, y);
    tile.fg = {color::black.r, color::black.g, color::black.b, 255};
    tile.bg = {color::search_match.r, color::search_match.g, color::search_match.b, 255};
  }
}
}  // namespace

HistoryViewer::HistoryViewer(std::shared_ptr<Engine> engine)
    : EventHandler{std::move(engine)},
      log_length{static_cast<int>(this->engine->message_log.size())},
      cursor{log_length - 1} {}

void HistoryViewer::on_render(TCOD_Console& console) {
  EventHandler::on_render(console);
  tcod::ConsolePtr log_console = tcod::new_console(console.w - 6, console.h - 6);
  TCOD_Console& log = *log_console;
  tcod::check_throw_error(
      TCOD_console_draw_frame_rgb(&log, 0, 0, log.w, log.h, nullptr, nullptr, nullptr, TCOD_BKGND_SET, true));
  print_text_rect(log, 0, 0, log.w, 1, "┤Message history├", nullptr, nullptr, TCOD_BKGND_SET, TCOD_CENTER);
  draw_messages(log);
  // On the bottom border, its ends joining the frame as the title's do.
  if (const std::string line = prompt_line(); !line.empty())
    print_text_rect(log, 2, log.h - 1, log.w - 4, 1, "┤" + printable_text(line) + "├", nullptr, nullptr, TCOD_BKGND_SET,
                    TCOD_LEFT);
  TCOD_console_blit(&log, 0, 0, log.w, log.h, &console, 3, 3, 1.0f, 1.0f);
}

// Draws the messages up to the cursor, the matches of the search marked. The cursor's message is
// drawn on the bottom row, with the older ones above it; with an empty log (a loaded save may
// have one) the keys still move the cursor to 0.
void HistoryViewer::draw_messages(TCOD_Console& log) const {
  const auto shown = static_cast<std::size_t>(std::max(cursor + 1, 0));
  const MessageLog& messages = engine->message_log;
  std::vector<Drawn> matching;
  const auto note = [&](std::size_t i, const std::vector<std::string>& lines, int first_row) {
    if (search_ && search_->holds(messages[i].plain_text)) matching.push_back({lines, first_row});
  };
  messages.render_messages(log, 1, 1, log.w - 2, log.h - 2, shown, note);
  for (const Drawn& message : matching) mark(log, *search_, message);
}

std::string HistoryViewer::prompt_line() const {
  if (typing_) return "Search: " + *typing_ + "_";
  return outcome_;
}

ActionOrHandler HistoryViewer::ev_keydown(const Event& event) {
  if (typing_) return type(event);
  // In the window the Shift of Shift+n (the next newer match) arrives as a key of its own first:
  // once there is a search to step through, a Shift alone waits for its key. Before any search
  // it closes the history, as every key but the viewer's own does.
  if (search_ && (event.key == Key::left_shift || event.key == Key::right_shift)) return {};
  const std::optional<Command> command = event.command;
  int adjust = 0;
  switch (command.value_or(Command::help)) {
    case Command::history_up: adjust = -1; break;
    case Command::history_down: adjust = 1; break;
    case Command::history_page_up: adjust = -10; break;
    case Command::history_page_down: adjust = 10; break;
    case Command::history_top: cursor = 0; return {};
    case Command::history_bottom: cursor = log_length - 1; return {};
    case Command::history_search:
      typing_ = std::string{};
      echo_due_ = event.character != 0;
      return {};
    case Command::history_search_older: step(true); return {};
    case Command::history_search_newer: step(false); return {};
    default: return main_screen(engine);
  }
  // Stepping past either end wraps round to the other; a long step stops at the end.
  if (adjust < 0 && cursor == 0)
    cursor = log_length - 1;
  else if (adjust > 0 && cursor == log_length - 1)
    cursor = 0;
  else
    cursor = std::max(0, std::min(cursor + adjust, log_length - 1));
  return {};
}

bool HistoryViewer::takes_text(const Event& event) const {
  return typing_ && !echo_due_ && may_search_for(event.character) && characters_in(*typing_) < max_search_chars;
}

ActionOrHandler HistoryViewer::ev_textinput(const Event& event) {
  // The text the search key itself typed comes right after it, and is not part of the search.
  if (typing_ && std::exchange(echo_due_, false)) return {};
  if (!takes_text(event)) return {};
  char bytes[U8_MAX_LENGTH];
  std::int32_t length = 0;
  UBool failed = false;
  U8_APPEND(bytes, length, U8_MAX_LENGTH, static_cast<UChar32>(event.character), failed);
  if (!failed) typing_->append(bytes, static_cast<std::size_t>(length));
  return {};
}

// A key while the search is typed: Return searches, Escape gives up, Backspace takes back the
// last character; the other keys type through ev_textinput, or nothing.
ActionOrHandler HistoryViewer::type(const Event& event) {
  echo_due_ = false;
  switch (event.key) {
    case Key::return_key:
    case Key::keypad_enter: start_search(); break;
    case Key::escape: typing_.reset(); break;
    case Key::backspace: pop_character(*typing_); break;
    default: break;
  }
  return {};
}

void HistoryViewer::start_search() {
  std::string text = *std::exchange(typing_, std::nullopt);
  if (text.empty()) return;
  search_.emplace(std::move(text));
  outcome_.clear();
  const std::optional<std::size_t> found = search_->at_or_before(engine->message_log, log_length - 1);
  if (!found) {
    outcome_ = "Not found.";
    return;
  }
  cursor = static_cast<int>(*found);
  outcome_ = "Search: " + search_->query();
}

// The next match older or newer than the cursor's message, round from the other end when there
// is none that way.
void HistoryViewer::step(bool older) {
  if (!search_) return;
  const MessageLog& log = engine->message_log;
  const auto end = static_cast<std::size_t>(std::max(log_length, 0));
  std::optional<std::size_t> found = older ? search_->at_or_before(log, cursor - 1)
                                           : search_->at_or_after(log, static_cast<std::size_t>(cursor + 1), end);
  bool wrapped = false;
  if (!found) {
    wrapped = true;
    found = older ? search_->at_or_before(log, log_length - 1) : search_->at_or_after(log, 0, end);
  }
  if (!found) {
    outcome_ = "Not found.";
    return;
  }
  cursor = static_cast<int>(*found);
  outcome_ = "Search: " + search_->query();
  if (wrapped) outcome_ += older ? " (wrapped to the newest)" : " (wrapped to the oldest)";
}
