#pragma once
// The running record of everything the game tells the player: stacking, wrapping and drawing.
//
// A long game logs hundreds of thousands of messages drawn from a few hundred texts, so the log
// keeps each distinct text once and each message is a small record naming its text: the log's
// memory follows its distinct texts, whether it was played or loaded.
#include <libtcod/console.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "color.hpp"
#include "folded_texts.hpp"

// One message as the log shows it. The text is a view into the log's table of texts: it stays
// valid until the log drops that text (when its last message is dropped) or is destroyed.
struct Message {
  std::string_view plain_text;
  color::Color fg;
  int count = 1;

  // The text as shown: with " (xN)" behind it once it has been added N > 1 times in a row.
  std::string full_text() const;
};

class MessageLog {
 public:
  // Names a distinct text of the log.
  using TextId = std::uint32_t;

  MessageLog() = default;
  // Moving keeps every text where it is; a copy would have to rebuild the table, and nothing
  // needs one.
  MessageLog(MessageLog&&) noexcept = default;
  MessageLog& operator=(MessageLog&&) noexcept = default;
  MessageLog(const MessageLog&) = delete;
  MessageLog& operator=(const MessageLog&) = delete;

  // Appends `text`, or counts it against the last message when that one has the same text.
  // A count stops at the largest a save holds; past the most messages a save holds, the
  // oldest message is dropped, so the log always stays savable.
  void add_message(std::string_view text, color::Color fg = color::white, bool stack = true);

  // For building a log from stored tables: `intern` returns the number of `text` (taking it
  // only when the log does not hold it yet), `append` adds a message of that text counted
  // `count` times (kept within 1 and the largest count), without stacking.
  TextId intern(std::string text);
  void append(TextId text, color::Color fg, int count);

  std::size_t size() const { return messages_.size(); }
  bool empty() const { return messages_.empty(); }
  Message operator[](std::size_t i) const;
  Message back() const { return (*this)[size() - 1]; }
  // The number of the text of message `i`, and the text a number names.
  TextId text_id(std::size_t i) const { return messages_[i].text; }
  std::string_view text(TextId id) const { return texts_[id].text; }
  // How many distinct texts the log holds, and the numbers they take: every number is below
  // text_numbers().
  std::size_t distinct_texts() const { return ids_.size(); }
  std::size_t text_numbers() const { return texts_.size(); }
  // How many messages the log has dropped from its front: a dropped text's number may be reused.
  std::uint64_t drops() const { return drops_; }
  // Every text the log holds, case-folded, for searching.
  const FoldedTexts& folded() const { return folded_; }
  // The newest message at or before `from`, or the oldest at or after `from` and before `end`,
  // whose text `marked` marks (by its number: 1, else 0), or nothing.
  // The newest is found from where each marked text was last logged, walking back only over the
  // messages logged after the first of those; the oldest by a walk over the small records.
  std::optional<std::size_t> newest_marked(std::ptrdiff_t from, const std::vector<std::uint8_t>& marked) const;
  std::optional<std::size_t> oldest_marked(std::size_t from, std::size_t end,
                                           const std::vector<std::uint8_t>& marked) const;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Message;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Message;

    const_iterator() = default;
    const_iterator(const MessageLog* log, std::size_t i) : log_{log}, i_{i} {}
    Message operator*() const { return (*log_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++i_;
      return old;
    }
    bool operator==(const const_iterator& other) const { return i_ == other.i_; }

   private:
    const MessageLog* log_ = nullptr;
    std::size_t i_ = 0;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  // Draws the whole log into the rectangle at (x, y), newest message on the bottom row.
  void render(TCOD_Console& console, int x, int y, int width, int height) const;

  // Draws the first `count` messages bottom-up into the rectangle, wrapping only what is drawn:
  // a run of messages that show no line is stepped over at once, however long it is.
  void render_messages(TCOD_Console& console, int x, int y, int width, int height, std::size_t count) const;

  // Told of each message drawn: its position in the log, its display lines and the row of the
  // first of them (above the rectangle when only its last lines show).
  using DrawnMessage = std::function<void(std::size_t i, const std::vector<std::string>& lines, int first_row)>;
  void render_messages(TCOD_Console& console, int x, int y, int width, int height, std::size_t count,
                       const DrawnMessage& drawn) const;

  // The display lines of `text` at `width` columns, in reading order.
  static std::vector<std::string> wrap(std::string_view text, int width);

  // Whether `text` wraps to no display line at any width: it holds only spaces, tabs and line
  // breaks.
  static bool wraps_to_nothing(std::string_view text);

 private:
  struct Text {
    std::string text;
    std::uint32_t uses = 0;  // messages that name it; at 0 the text is dropped
    bool blank = false;      // wraps to nothing
  };
  // 16 bytes a message.
  struct Stored {
    TextId text;
    std::int32_t count;
    // How many messages directly before this one show no line: drawing steps over them at once.
    std::uint32_t blanks_before;
    color::Color fg;
  };

  bool shows_nothing(const Stored& m) const { return m.count == 1 && texts_[m.text].blank; }
  void drop_oldest();

  std::deque<Stored> messages_;
  // A deque keeps each text where it is as the table grows, so the index can view it.
  std::deque<Text> texts_;
  std::vector<TextId> free_ids_;
  std::unordered_map<std::string_view, TextId> ids_;
  std::uint64_t drops_ = 0;
  FoldedTexts folded_;
  // For each text number, the newest message of that text, counted from the first message the
  // log ever held (drops included, so that a drop changes none of them).
  std::vector<std::uint64_t> newest_;
};
