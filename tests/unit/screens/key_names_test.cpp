// The names of the game's keys: what the keys file, the help screen and the recordings write.
#include "key_names.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(KeyNames, EveryKeyReadsBackFromItsName) {
  int named = 0;
  for (int code = 1; code < 0x200; ++code) {
    const auto key = static_cast<Key>(code);
    const std::string name{key_name(key)};
    if (name == "unknown") continue;  // not a key
    ++named;
    SCOPED_TRACE(name);
    EXPECT_EQ(key_from_name(name), key);
  }
  // The printable characters but the capitals, and 61 names (Space and Return among them).
  EXPECT_EQ(named, 94 - 26 + 61);
  EXPECT_EQ(key_from_name("unknown"), Key::unknown);
}

TEST(KeyNames, NamesAreReadWhateverTheirCase) {
  struct Case {
    const char* name;
    std::optional<Key> key;
  };
  const std::vector<Case> cases{
      {"k", Key::k},
      {"K", Key::k},  // a letter names its key; Shift is the keys file's to ask for
      {">", Key::greater},
      {"pageup", Key::page_up},
      {"KEYPAD ENTER", Key::keypad_enter},
      {"Page Up", std::nullopt},
      {"Keypad", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"\x7f", std::nullopt},
      {"\xc3\xa9", std::nullopt},  // é
  };
  for (const Case& c : cases) EXPECT_EQ(key_from_name(c.name), c.key) << "'" << c.name << "'";
}

TEST(KeyNames, TheCharacterAKeyTypesOnAUsKeyboard) {
  struct Case {
    Key key;
    bool shifted;
    char32_t character;
  };
  for (const Case& c : {Case{Key::k, false, U'k'},
                        {Key::k, true, U'K'},
                        {Key::period, true, U'>'},
                        {Key::digit_1, true, U'!'},
                        {Key::backquote, true, U'~'},
                        {Key::greater, true, U'>'},
                        {Key::space, true, U' '},
                        {Key::return_key, false, 0},
                        {Key::keypad_5, false, 0},
                        {Key::unknown, false, 0}}) {
    SCOPED_TRACE(key_name(c.key));
    EXPECT_EQ(static_cast<std::uint32_t>(character_of(c.key, c.shifted)), static_cast<std::uint32_t>(c.character));
  }
}

}  // namespace
