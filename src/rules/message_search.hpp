#pragma once
// Finding text in the message log, caseless: the query and each message are compared after
// Unicode's full case folding (so "STRASSE" finds "straße", and "İ" finds "i̇"), as a player
// who types a word without minding its capitals expects. Nothing is normalised beyond folding:
// a letter with its accent as a separate mark is not the same text as the accented letter.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "message_log.hpp"

// The characters of a display line as the log draws them, one a cell: each ill-formed byte a
// U+FFFD of its own.
std::u32string drawn_characters(std::string_view line);

class MessageSearch {
 public:
  // A search for `query` as typed; an empty query matches nothing.
  explicit MessageSearch(std::string query);

  const std::string& query() const { return query_; }
  // Whether `text` holds the query, caseless.
  bool holds(std::string_view text) const;

  // The newest message at or before `from` that holds the query, or at or after `from` (and
  // before `end`), or nothing: the ends are not passed. A search asks the log's folded texts once
  // which of them hold the query, and after that only of the texts added since, so a log of a
  // million messages is searched in one scan of its texts and one pass over small records. What
  // it learnt is of one log: a search is made for the log it is asked of.
  std::optional<std::size_t> at_or_before(const MessageLog& log, std::ptrdiff_t from);
  std::optional<std::size_t> at_or_after(const MessageLog& log, std::size_t from, std::size_t end);

  // Which of `characters` (a line as drawn, one code point a cell) belong to a match.
  std::vector<bool> marked(std::u32string_view characters) const;

 private:
  // Brings `holding_` up to the log's texts as they are now.
  void catch_up(const MessageLog& log);

  std::string query_;
  std::string folded_;
  // For each text of the log, by its number, whether it holds the query: as large as the log's
  // table of texts, and true of the texts found in the folded texts' generation `generation_`
  // up to their `scanned_`-th text.
  std::vector<std::uint8_t> holding_;
  std::uint64_t generation_ = 0;
  std::size_t scanned_ = 0;
  bool scanned_any_ = false;
};
