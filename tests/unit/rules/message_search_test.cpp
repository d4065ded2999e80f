#include "message_search.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "save_limits.hpp"

namespace {

MessageLog log_of(const std::vector<std::string>& texts) {
  MessageLog log;
  for (const std::string& text : texts) log.add_message(text);
  return log;
}

TEST(MessageSearch, HoldsTheQueryCaselessByUnicodeFolding) {
  struct Case {
    const char* query;
    const char* text;
    bool holds;
  };
  const Case cases[] = {
      {"kobold", "Kobold is dead!", true},
      {"KOBOLD IS", "Kobold is dead!", true},
      {"ogre", "Kobold is dead!", false},
      {"", "Kobold is dead!", false},
      {"is dead!!", "Kobold is dead!", false},
      // Full folding: one letter may fold to two.
      {"STRASSE", "Die Stra\u00dfe", true},
      {"stra\u00dfe", "DIE STRASSE", true},
      {"STRA\u1e9eE", "strasse", true},  // the capital sharp s
      // The dotted capital I folds to i and a combining dot: it finds itself and the two-character
      // form, never the plain i; the plain i finds the i within its folding.
      {"\u0130stanbul", "\u0130STANBUL", true},
      {"\u0130stanbul", "i\u0307stanbul", true},
      {"\u0130", "Imp", false},
      {"i", "\u0130", true},
      // Final and medial sigma fold alike; the Kelvin sign is a k.
      {"\u03a3", "\u03bf\u03b4\u03bf\u03c2", true},
      {"\u212a", "kobold", true},
      {"\u00e9", "CAF\u00c9", true},
      {"\u00e9", "cafe", false},
      // A text that is not valid UTF-8 keeps its odd byte, and is searched all the same.
      {"imp", "\xff IMP", true},
      {"\xff", "a\xff b", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.query << "' in '" << c.text << "'");
    EXPECT_EQ(MessageSearch{c.query}.holds(c.text), c.holds);
  }
}

TEST(MessageSearch, FindsTheNearestMatchWithoutPassingAnEnd) {
  MessageLog log = log_of({"Kobold attacks", "You wait", "kobold is dead!", "You wait.", "The KOBOLD flees"});
  const std::ptrdiff_t last = 4;
  struct Case {
    const char* query;
    bool older;  // at_or_before, else at_or_after up to the end
    std::ptrdiff_t from;
    std::optional<std::size_t> found;
  };
  const Case cases[] = {
      {"kobold", true, last, 4},  // the last message
      {"kobold", true, 3, 2},
      {"kobold", true, 1, 0},  // the first message
      {"kobold", true, -1, std::nullopt},
      {"kobold", true, 99, 4},  // from beyond the end: the newest
      {"kobold", false, 0, 0},
      {"kobold", false, 1, 2},
      {"kobold", false, 3, 4},
      {"kobold", false, 5, std::nullopt},
      {"wait.", true, last, 3},
      {"wait", true, 2, 1},
      {"goblin", true, last, std::nullopt},
      {"goblin", false, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.query << (c.older ? " at or before " : " at or after ") << c.from);
    MessageSearch search{c.query};
    const std::optional<std::size_t> found =
        c.older ? search.at_or_before(log, c.from)
                : search.at_or_after(log, static_cast<std::size_t>(c.from), log.size());
    EXPECT_EQ(found, c.found);
  }
  MessageSearch search{"kobold"};
  EXPECT_EQ(search.at_or_after(log, 1, 2), std::nullopt) << "the end given is not passed";
  EXPECT_EQ(search.at_or_before(MessageLog{}, 0), std::nullopt);
}

TEST(MessageSearch, RepeatedSearchesStepThroughEveryMatch) {
  MessageLog log = log_of({"a Goblin", "x", "goblin", "Goblin!", "y", "GOBLIN"});
  MessageSearch search{"goblin"};
  std::vector<std::size_t> older, newer;
  for (auto at = search.at_or_before(log, 5); at; at = search.at_or_before(log, static_cast<std::ptrdiff_t>(*at) - 1))
    older.push_back(*at);
  for (auto at = search.at_or_after(log, 0, log.size()); at; at = search.at_or_after(log, *at + 1, log.size()))
    newer.push_back(*at);
  EXPECT_EQ(older, (std::vector<std::size_t>{5, 3, 2, 0}));
  EXPECT_EQ(newer, (std::vector<std::size_t>{0, 2, 3, 5}));
}

// Far from where a search starts, a match is found from where each text was last logged, not by
// a walk: checked against a walk over every message, from every place, in a log where the texts
// come back (so that some are logged again after the match).
TEST(MessageSearch, FarMatchesAreTheOnesAWalkFinds) {
  MessageLog log;
  const std::vector<std::string> texts = {"You wait", "The kobold hits", "An ogre", "A KOBOLD dies", "You rest"};
  for (int i = 1; i <= 3000; ++i) {
    // Mostly waiting, so that the matches lie hundreds of messages apart, and each text comes
    // back at its own pace.
    const std::size_t pick = i % 701 == 0 ? 1 : i % 577 == 0 ? 3 : i % 1499 == 0 ? 2 : i == 2999 ? 4 : 0;
    log.add_message(texts[pick], color::white, false);
  }
  for (const char* query : {"kobold", "ogre", "rest", "wait", "dragon"}) {
    SCOPED_TRACE(query);
    MessageSearch search{query};
    std::optional<std::size_t> walked;
    for (std::size_t from = 0; from < log.size(); ++from) {
      if (search.holds(log[from].plain_text)) walked = from;
      ASSERT_EQ(search.at_or_before(log, static_cast<std::ptrdiff_t>(from)), walked) << "from " << from;
    }
  }
}

// A search goes on over messages logged after it began: a new text, and a known text whose
// message had been looked at already.
TEST(MessageSearch, FindsMessagesLoggedAfterItBegan) {
  MessageLog log = log_of({"The kobold hits", "You wait"});
  MessageSearch search{"KOBOLD"};
  ASSERT_EQ(search.at_or_before(log, 1), 0u);
  log.add_message("A second kobold appears");
  EXPECT_EQ(search.at_or_before(log, 2), 2u);
  log.add_message("You wait");
  log.add_message("The kobold hits");
  EXPECT_EQ(search.at_or_after(log, 3, log.size()), 4u);
  EXPECT_EQ(search.at_or_before(log, 3), 2u);
}

// A dropped text's number goes to the next new text: what a search remembered of the old one
// once made it find the new one.
TEST(MessageSearch, ForgetsWhatItKnewOfTextsTheLogDropped) {
  MessageLog log;
  log.add_message("the oldest");
  while (log.size() < save_limits::max_messages) log.add_message(log.size() % 2 ? "" : "\t", color::white, false);
  MessageSearch search{"oldest"};
  ASSERT_EQ(search.at_or_before(log, static_cast<std::ptrdiff_t>(log.size())), 0u);
  log.add_message("the newest");  // drops "the oldest" and frees its number
  log.add_message("a reused number");
  ASSERT_EQ(log.distinct_texts(), 4u);
  EXPECT_EQ(search.at_or_before(log, static_cast<std::ptrdiff_t>(log.size())), std::nullopt);
  // Where the texts were last logged is counted from the first message ever: the drops move none.
  for (int i = 0; i < 1000; ++i) log.add_message("", color::white, false);
  EXPECT_EQ(MessageSearch{"NEWEST"}.at_or_before(log, static_cast<std::ptrdiff_t>(log.size())), log.size() - 1002);
}

TEST(MessageSearch, MarksTheCharactersOfEveryMatchInALine) {
  struct Case {
    const char* query;
    std::u32string line;
    std::string marks;  // '^' under each character marked
  };
  const Case cases[] = {
      {"kobold", U"Kobold hits kobold.", "^^^^^^      ^^^^^^ "},
      {"STRASSE", U"Die Stra\u00dfe", "    ^^^^^^"},
      {"ss", U"Stra\u00dfe", "    ^ "},  // the match inside one character's folding marks it
      {"\u0130", U"I \u0130", "  ^"},
      {"aa", U"aaaaa", "^^^^ "},  // matches do not overlap
      {"ogre", U"kobold", "      "},
      {"", U"kobold", "      "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const std::vector<bool> marks = MessageSearch{c.query}.marked(c.line);
    std::string shown;
    for (bool mark : marks) shown += mark ? '^' : ' ';
    EXPECT_EQ(shown, c.marks);
  }
}

}  // namespace
