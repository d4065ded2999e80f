// The save payload is written directly and, when it is plain JSON as the game writes it, read
// without building nlohmann's document. Both shortcuts must agree with nlohmann exactly.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "engine.hpp"
#include "entity.hpp"
#include "random.hpp"
#include "save_codec.hpp"
#include "setup_game.hpp"

namespace {

using ordered_json = nlohmann::ordered_json;

// A game some floors down, with an actor's name and a message holding `odd` text.
std::shared_ptr<Engine> game_with(Random& rng, int floor, const std::string& odd) {
  std::shared_ptr<Engine> engine = new_game(rng);
  while (engine->game_world->current_floor < floor) engine->game_world->generate_floor();
  engine->update_fov();
  for (Actor* actor : engine->game_map->actors()) {
    if (actor != engine->player) {
      actor->name = "Imp " + odd;
      break;
    }
  }
  engine->message_log.add_message("Said: " + odd);
  return engine;
}

std::string reencoded(const std::string& payload) {
  Random rng{1};
  return SaveCodec::encode(*SaveCodec::decode(payload, rng));
}

TEST(SaveCodecPaths, PayloadIsNlohmannsOwnCompactDump) {
  const std::string odd_texts[] = {"plain", "with \"quotes\"", "back\\slash", "tab\tand\nnewline\x01",
                                   "\xC3\xA9t\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x90\x89", "broken \xC3( \xFF", "del \x7F"};
  int floor = 1;
  for (const std::string& odd : odd_texts) {
    SCOPED_TRACE(odd);
    Random rng{static_cast<std::uint64_t>(floor)};
    const std::string payload = SaveCodec::encode(*game_with(rng, floor++ % 4 + 1, odd));
    // Parsing and dumping again gives the same bytes: the fields, their order, numbers, escapes and
    // replaced bytes are all nlohmann's.
    EXPECT_EQ(ordered_json::parse(payload).dump(-1, ' ', false, ordered_json::error_handler_t::replace), payload);
  }
}

TEST(SaveCodecPaths, QuickAndThoroughReadingsGiveTheSameGame) {
  Random rng{11};
  const std::string payload = SaveCodec::encode(*game_with(rng, 3, "plain"));
  const std::string expected = reencoded(payload);
  EXPECT_EQ(expected, payload);

  // Indented: still plain JSON, read the quick way.
  EXPECT_EQ(reencoded(ordered_json::parse(payload).dump(2)), expected);

  // An escape in a string is left to nlohmann: the thorough way, the same game.
  std::string escaped = payload;
  const std::size_t name = escaped.find("\"Player\"");
  ASSERT_NE(name, std::string::npos);
  escaped.replace(name, 8, "\"\\u0050layer\"");
  EXPECT_EQ(reencoded(escaped), expected);

  // A key given twice: nlohmann keeps the last value, and so must the reading.
  std::string twice = payload;
  const std::size_t hp = twice.find("\"hp\":");
  ASSERT_NE(hp, std::string::npos);
  twice.insert(hp, "\"hp\":1,");
  EXPECT_EQ(reencoded(twice), expected);
}

TEST(SaveCodecPaths, NotQuiteJsonIsRefusedAsNlohmannRefusesIt) {
  Random rng{12};
  const std::string payload = SaveCodec::encode(*game_with(rng, 2, "plain"));
  const std::size_t player = payload.find("\"player\":");
  ASSERT_NE(player, std::string::npos);
  const std::size_t value = player + 9;
  const std::string variants[] = {
      payload.substr(0, value) + "01" + payload.substr(payload.find(',', value)),   // leading zero
      payload.substr(0, value) + "0.0" + payload.substr(payload.find(',', value)),  // a fraction
      payload.substr(0, value) + "-" + payload.substr(payload.find(',', value)),    // a sign alone
      payload + ",",                                                                // trailing comma
      "\xEF\xBB\xBF" + payload,                                                     // byte order mark
  };
  for (const std::string& variant : variants) {
    SCOPED_TRACE(variant.substr(0, 80));
    std::string ours = "<accepted>", theirs = "<accepted>";
    try {
      reencoded(variant);
    } catch (const std::runtime_error& e) {
      ours = e.what();
    }
    try {
      const ordered_json parsed = ordered_json::parse(variant);
      EXPECT_TRUE(parsed.is_object());
    } catch (const nlohmann::json::parse_error& e) {
      theirs = "the save is not valid JSON";
    }
    if (theirs == "<accepted>") {
      // nlohmann reads it (a byte order mark, a whole-number fraction): then so does the game,
      // or refuses it for what it holds, never as broken JSON.
      EXPECT_EQ(ours.find("not valid JSON"), std::string::npos) << ours;
    } else {
      EXPECT_NE(ours.find(theirs), std::string::npos) << ours;
    }
  }
}

}  // namespace
