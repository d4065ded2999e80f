#include "folded_texts.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Ids = std::vector<FoldedTexts::TextId>;

Ids holders(const FoldedTexts& texts, const std::string& query, std::size_t from = 0) {
  std::vector<std::uint8_t> holds;
  texts.find(fold_case(query), from, holds);
  Ids ids;
  for (std::size_t id = 0; id < holds.size(); ++id)
    if (holds[id] != 0) ids.push_back(static_cast<FoldedTexts::TextId>(id));
  return ids;
}

FoldedTexts texts_of(const std::vector<std::string>& texts) {
  FoldedTexts folded;
  for (std::size_t id = 0; id < texts.size(); ++id) folded.add(static_cast<FoldedTexts::TextId>(id), texts[id]);
  return folded;
}

TEST(FoldedTexts, FindsEachTextHoldingTheQueryAndNoneAcrossTwo) {
  struct Case {
    std::vector<std::string> texts;
    const char* query;
    Ids found;
  };
  const Case cases[] = {
      {{"Kobold", "ogre", "KOBOLD and kobold"}, "kobold", {0, 2}},
      // The texts lie end to end: a match over the seam between two is no match.
      {{"ab", "cd"}, "bc", {}},
      {{"ab", "", "cd"}, "bc", {}},
      {{"aaa", "aaa", "xaaaa"}, "aaaa", {2}},
      {{"a", "b", "ab"}, "ab", {2}},
      {{"", "x", ""}, "x", {1}},
      {{"the end", "at the END"}, "end", {0, 1}},  // a match at the buffer's last byte
      {{"Die Stra\u00dfe", "STRASSE"}, "strasse", {0, 1}},
      {{"kobold"}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(holders(texts_of(c.texts), c.query), c.found);
  }
}

TEST(FoldedTexts, LooksOnlyAtTextsAddedSinceAndTellsOfDrops) {
  FoldedTexts texts = texts_of({"a kobold", "an ogre"});
  const std::uint64_t before = texts.generation();
  texts.add(5, "another kobold");
  texts.add(2, "a third");
  EXPECT_EQ(holders(texts, "kobold", 2), (Ids{5}));
  EXPECT_EQ(texts.generation(), before) << "adding changes nothing found earlier";
  texts.drop(0);
  EXPECT_NE(texts.generation(), before);
  texts.add(0, "no monster");
  EXPECT_EQ(holders(texts, "kobold"), (Ids{5}));
  EXPECT_EQ(holders(texts, "monster"), (Ids{0}));
}

// Once the dropped texts outweigh the live ones the buffer is rebuilt: the texts that stay are
// still found under their own numbers, and the buffer stays within twice what it holds.
TEST(FoldedTexts, CompactingKeepsEveryLiveTextUnderItsNumber) {
  FoldedTexts texts;
  const std::string filler(1000, 'x');
  constexpr FoldedTexts::TextId count = 400;
  for (FoldedTexts::TextId id = 0; id < count; ++id) texts.add(id, filler + "#" + std::to_string(id) + "#");
  const std::size_t full = texts.memory_bytes();
  for (FoldedTexts::TextId id = 0; id < count; ++id)
    if (id % 10 != 3) texts.drop(id);
  EXPECT_LT(texts.memory_bytes(), full / 2);
  Ids live;
  for (FoldedTexts::TextId id = 3; id < count; id += 10) {
    live.push_back(id);
    EXPECT_EQ(holders(texts, "#" + std::to_string(id) + "#"), (Ids{id}));
  }
  EXPECT_EQ(holders(texts, filler), live);
  texts.add(7, "SEVEN");
  EXPECT_EQ(holders(texts, "seven"), (Ids{7}));
}

}  // namespace
