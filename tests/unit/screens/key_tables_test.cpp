// The default key tables.
#include "key_tables.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "event.hpp"
#include "key_names.hpp"

namespace {

// The three key groups for movement must agree with each other.
TEST(KeyTables, KeypadAndLetterKeysMoveLikeTheNavigationKeys) {
  // One row for each direction, giving its three keys and the step they must share. Rows grow
  // downwards, so up is {0, -1} and Home, the upper left corner, is {-1, -1}.
  const struct {
    Key navigation, keypad, letter;
    std::pair<int, int> delta;
  } directions[] = {
      {Key::up, Key::keypad_8, Key::k, {0, -1}},      {Key::down, Key::keypad_2, Key::j, {0, 1}},
      {Key::left, Key::keypad_4, Key::h, {-1, 0}},    {Key::right, Key::keypad_6, Key::l, {1, 0}},
      {Key::home, Key::keypad_7, Key::y, {-1, -1}},   {Key::end, Key::keypad_1, Key::b, {-1, 1}},
      {Key::page_up, Key::keypad_9, Key::u, {1, -1}}, {Key::page_down, Key::keypad_3, Key::n, {1, 1}},
  };
  for (const auto& d : directions) {
    for (Key sym : {d.navigation, d.keypad, d.letter}) {
      ASSERT_TRUE(MOVE_KEYS.count(sym)) << "sym " << sym;
      EXPECT_EQ(MOVE_KEYS.at(sym), d.delta) << "sym " << sym;
    }
  }
  // Eight directions with three different keys each make 24, so with every one of them found
  // above, the table can hold no further key.
  EXPECT_EQ(MOVE_KEYS.size(), 24u);
  for (Key sym : WAIT_KEYS) EXPECT_FALSE(MOVE_KEYS.count(sym)) << "wait key " << sym << " also moves";
}

}  // namespace
