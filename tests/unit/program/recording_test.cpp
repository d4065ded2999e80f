// The recording's lines: each kind written and read back, and lines a reader must refuse.
#include "recording.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine.hpp"
#include "key_bindings.hpp"
#include "key_names.hpp"
#include "message_log.hpp"
#include "scratch_directory.hpp"
#include "setup_game.hpp"

namespace {
using namespace recording;

bool same(const recording::Item& a, const recording::Item& b) { return line_of(a) == line_of(b); }

Event typed(char32_t character) {
  Event event;
  event.type = EventType::text_input;
  event.character = character;
  return event;
}

Event with_command(Event event, Command command) {
  event.command = command;
  return event;
}

TEST(RecordingLines, EveryKindReadsBackAsWritten) {
  GameStart continued{"1.2.3", "terminal", "velkaran-2026-01-01-000000.rec", {0xffffffffffffffffULL, true}, 42, "", 0};
  continued.save = "{\"format\":\"velkaran-save\",\"text\":\"quote \\\" and newline \\n\"}";
  // Played with travel_down on other keys, or on none: the messages named that key, or none.
  GameStart rebound{"1", "window", "a.rec", {5, false}, std::nullopt, "", 0, "Shift+3"};
  GameStart unbound{"1", "window", "a.rec", {5, false}, std::nullopt, "", 0, ""};
  GameStart named{"1", "terminal", "a.rec", {5, false}, std::nullopt, "", 0, "t", "Ann-2_b"};
  const std::vector<std::pair<recording::Item, std::string>> cases{
      {GameStart{"1.2.3", "window", "a.rec", {5, false}, std::nullopt, "", 0},
       R"({"start":{"by":"window","fixed":false,"game":"1.2.3","name":"a.rec","seed":"0x0000000000000005"}})"},
      {continued, ""},
      {rebound,
       R"({"start":{"by":"window","fixed":false,"game":"1","name":"a.rec","seed":"0x0000000000000005","travel key":"Shift+3"}})"},
      {unbound,
       R"({"start":{"by":"window","fixed":false,"game":"1","name":"a.rec","seed":"0x0000000000000005","travel key":""}})"},
      {named,
       R"({"start":{"by":"terminal","fixed":false,"game":"1","name":"a.rec","player":"Ann-2_b","seed":"0x0000000000000005"}})"},
      {Event::tick(), R"(["t"])"},
      {Event::key_down(Key::up, mod_shift), R"(["k","Up",1])"},
      {with_command(Event::key_down(Key::period, mod_shift), Command::descend), R"(["k",".",1,"descend"])"},
      {with_command(Event::key_down(Key::keypad_enter, all_mods), Command::confirm),
       R"(["k","Keypad Enter",7,"confirm"])"},
      {with_command(Event::key_down(Key::escape), Command::game_over_quit), R"(["k","Escape",0,"game_over_quit"])"},
      {Event::key_down(Key::unknown), R"(["k","unknown",0])"},
      {Event::key_down(Key::a, 0xff), R"(["k","a",7])"},  // no bits but the modifiers'
      {Event::mouse_motion(79, 49), R"(["m",79,49])"},
      {Event::mouse_motion(INT_MIN, INT_MAX), R"(["m",-2147483648,2147483647])"},
      {Event::mouse_button_down(0, 0, 3), R"(["c",0,0,3])"},
      {Event::quit(), R"(["q"])"},
      {typed(U'a'), R"(["x","a"])"},
      {typed(U'"'), R"(["x","\""])"},
      {typed(U'\u00e9'), "[\"x\",\"\u00e9\"]"},
      {typed(U'\U0001F600'), "[\"x\",\"\U0001F600\"]"},
      {Checkpoint{1000, 0x0123456789abcdefULL, true}, R"({"state":"0x0123456789abcdef","turn":1000})"},
      {Checkpoint{50, 0xfedcba9876543210ULL, false}, R"({"digest":"0xfedcba9876543210","turn":50})"},
      {Saved{1}, R"({"saved":"0x0000000000000001"})"},
      {SaveFailed{"std::runtime_error: disk full \xff"},
       "{\"save failed\":\"std::runtime_error: disk full \xef\xbf\xbd\"}"},
      {Removed{}, R"({"removed":true})"},
      {RemoveFailed{"no"}, R"({"remove failed":"no"})"},
      {End{{812, 2}}, R"({"end":{"state":"0x0000000000000002","turn":812}})"},
      {Over{5, true, 3, ""}, R"({"over":{"given up":true,"state":"0x0000000000000003","time":5}})"},
      {Over{5, false, 3, "Your score, 9.\nThe story.\n"},
       R"({"over":{"given up":false,"state":"0x0000000000000003","time":5,"told":"Your score, 9.\nThe story.\n"}})"},
  };
  for (const auto& [item, expected] : cases) {
    const std::string line = line_of(item);
    SCOPED_TRACE(line);
    if (!expected.empty()) {
      EXPECT_EQ(line, expected);
    }
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const recording::Item back = parse_line(line, 1);
    // Invalid UTF-8 in a report is written replaced, and read back as written.
    EXPECT_EQ(line_of(back), line);
    if (line.find("\xef\xbf\xbd") == std::string::npos) {
      EXPECT_TRUE(same(back, item));
    }
  }
}

// An input's line is made without the JSON library: it must be the library's bytes for every key
// the game names (the quote and the backslash among them), every command and any cell.
TEST(RecordingLines, AnInputsLineIsTheJsonOfItsParts) {
  using nlohmann::json;
  const std::vector<CommandInfo>& all = commands();
  std::vector<std::pair<Event, json>> cases{
      {Event::mouse_motion(INT_MIN, -1), json::array({"m", INT_MIN, -1})},
      {Event::mouse_button_down(INT_MAX, 0, 255), json::array({"c", INT_MAX, 0, 255})},
  };
  for (unsigned code = 0; code <= 0xffff; ++code) {
    const auto key = static_cast<Key>(code);
    const std::string name{key_name(key)};
    if (name == "unknown" && key != Key::unknown) continue;
    cases.push_back({Event::key_down(key, mod_shift), json::array({"k", name, 1})});
    const CommandInfo& command = all[code % all.size()];
    cases.push_back(
        {with_command(Event::key_down(key, all_mods), command.command), json::array({"k", name, 7, command.name})});
  }
  for (const CommandInfo& command : all)
    cases.push_back({with_command(Event::key_down(Key::a), command.command), json::array({"k", "a", 0, command.name})});
  for (const auto& [event, expected] : cases) EXPECT_EQ(line_of(event), expected.dump());
}

// A recording is a file from outside: what it says its log told is shown only as plain text, and
// only as much of it as a death tells.
TEST(RecordingLines, WhatADeathToldIsLoggedAsPlainTextAndNoMore) {
  const std::shared_ptr<Engine> engine = new_game(GameSeed{1, true});
  const std::size_t before = engine->message_log.size();
  std::string told = "Your score, 9.\n\x1b]0;title\x07 \xe2\x80\xae\n";
  for (int i = 0; i < 10; ++i) told += "more\n";
  note_kept(*engine, told);
  ASSERT_EQ(engine->message_log.size(), before + 3);  // "more" stacks: the same line again is counted
  EXPECT_EQ(engine->message_log[before].full_text(), "Your score, 9.");
  EXPECT_EQ(engine->message_log[before + 1].full_text(), "?]0;title? ?");
  EXPECT_EQ(engine->message_log[before + 2].full_text(), "more (x2)");
}

TEST(RecordingLines, MalformedLinesAreRefusedWithTheirNumber) {
  const std::vector<std::string> lines{
      "",
      "nonsense",
      "42",
      "[]",
      "[1]",
      "[1073741906,0]",  // a key as the format's first version held it
      R"(["k"])",
      R"(["k","Up"])",
      R"(["k","Up",8])",
      R"(["k","Up",-1])",
      R"(["k","Up",1.5])",
      R"(["k","Up",0,"move_north",1])",
      R"(["k","up arrow",0])",
      R"(["k","Shift+.",0])",
      R"(["k",38,0])",
      R"(["k","Up",0,"jump"])",
      R"(["k","Up",0,0])",
      R"(["key","Up",0])",
      R"(["m",1])",
      R"(["m",1,"2"])",
      R"(["m",2147483648,0])",
      R"(["c",0,-2147483649,1])",
      R"(["c",1,2,256])",
      R"(["x"])",
      // Typed text is one character, a Unicode scalar value other than U+0000.
      R"(["x",""])",
      R"(["x","ab"])",
      R"(["x","\u00e9e"])",
      R"(["x","\u0000"])",
      R"(["x","\ud800"])",
      "[\"x\",\"\xc3\"]",
      "[\"x\",\"\xed\xa0\x80\"]",
      R"(["x",97])",
      R"(["x","a","b"])",
      R"(["x","aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"])",
      R"(["q",1])",
      "{}",
      R"({"turn":1})",
      R"({"turn":-1,"state":"0x0000000000000000"})",
      R"({"turn":1,"state":"0x1"})",
      R"({"turn":1,"state":"0x0000000000000000","more":1})",
      R"({"turn":1,"state":"0x0000000000000000","digest":"0x0000000000000000"})",
      R"({"turn":1,"digest":"0x1"})",
      R"({"saved":12})",
      R"({"saved":"0x0000000000000000","removed":true})",
      R"({"start":{"game":"1","by":"w","name":"n","seed":"-1","fixed":false}})",
      R"({"start":{"game":"1","by":"w","name":"n","seed":"0x1","fixed":1}})",
      R"({"start":{"game":"1","by":"w","name":"n","seed":"0x1","fixed":false,"save":"{}"}})",
      R"({"start":{"game":"1","by":"w","name":"n","seed":"0x1","fixed":false,"travel key":"Travel"}})",
      R"({"start":{"game":"1","by":"w","name":"n","seed":"0x1","fixed":false,"travel key":3}})",
      // A player's name is a name, as the command line takes it: none that could break a line or a path.
      R"({"start":{"game":"1","by":"w","name":"n","seed":"0x1","fixed":false,"player":""}})",
      R"({"start":{"game":"1","by":"w","name":"n","seed":"0x1","fixed":false,"player":"a/b"}})",
      R"({"start":{"game":"1","by":"w","name":"n","seed":"0x1","fixed":false,"player":"a\tb"}})",
      R"({"start":{"game":"1","by":"w","name":"n","seed":"0x1","fixed":false,"player":"abcdefghijklmnopqrstu"}})",
      R"({"start":{"game":"1","by":"w","name":"n","seed":"0x1","fixed":false,"player":7}})",
      R"({"end":{"turn":1}})",
      R"({"unknown":1})",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    try {
      parse_line(line, 17);
      ADD_FAILURE() << "accepted";
    } catch (const RecordingError& refusal) {
      EXPECT_EQ(std::string{refusal.what()}.rfind("line 17: ", 0), 0u) << refusal.what();
    }
  }
}

TEST(RecordingReader, AFileMustStartAsARecordingAndMayEndMidGame) {
  const std::string header = R"({"format":"velkaran-recording","version":2})"
                             "\n";
  const std::string start = line_of(GameStart{"1", "window", "a.rec", {5, false}, std::nullopt, "", 0}) + "\n";
  for (const std::string& refused :
       {std::string{}, std::string{"\n"}, std::string{"{\"format\":\"velkaran-save\"}\n"},
        std::string{R"({"format":"velkaran-recording","version":1})"} + "\n" + start,
        std::string{R"({"format":"velkaran-recording","version":3})"} + "\n" + start, header,
        header + R"(["k","h",0])" + "\n", header + line_of(GameStart{"1", "w", "a", {5, false}, 7, "", 0}) + "\n",
        // The keys a game was played with travel in no recording of this version.
        header + R"({"start":{"game":"1","by":"w","name":"a","seed":"0x5","fixed":false,"keys":"look = g\n"}})" +
            "\n"}) {
    SCOPED_TRACE(refused);
    EXPECT_THROW(Reader{std::string_view{refused}}, RecordingError);
  }
  // A file cut in the middle of a line is refused at that line, by number.
  const std::string cut = header + start + R"(["k","h",0])" + "\n" + R"(["k","h)";
  Reader reader{std::string_view{cut}};
  EXPECT_TRUE(reader.next().has_value());
  EXPECT_TRUE(reader.next().has_value());
  try {
    reader.next();
    ADD_FAILURE() << "accepted";
  } catch (const RecordingError& refusal) {
    EXPECT_EQ(std::string{refusal.what()}.rfind("line 4: ", 0), 0u) << refusal.what();
  }
  // One whose last line is whole ends there.
  const std::string ends_whole = header + start + R"(["k","h",0])";
  Reader whole{std::string_view{ends_whole}};
  whole.next();
  EXPECT_TRUE(whole.next().has_value());
  EXPECT_FALSE(whole.next().has_value());
}

TEST(RecordingWriter, AFailureIsReportedOnceAndRecordingStops) {
  std::ostringstream notes;
  Writer writer{notes};
  EXPECT_FALSE(writer.create("/nonexistent-folder/x.rec"));
  writer.write(Saved{1});
  writer.sync();
  EXPECT_FALSE(writer.writing());
  EXPECT_EQ(
      notes.str(),
      "velkaran: the game is not being recorded: cannot open /nonexistent-folder/x.rec: No such file or directory\n");
}

TEST(RecordingWriter, AFullDiskIsReportedOnceAndRecordingStops) {
  // /dev/full is a disk that is always full; some machines keep it from all but root.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full cannot be written here";
  // The first write that fails (each line is written at once: the header) is the one report.
  std::ostringstream full_notes;
  Writer full{full_notes};
  EXPECT_FALSE(full.create("/dev/full"));
  for (int i = 0; i < 10000; ++i) full.write(Event::key_down(Key::h));
  full.sync();
  EXPECT_FALSE(full.writing());
  EXPECT_EQ(full_notes.str(),
            "velkaran: the game is not being recorded: cannot write /dev/full: No space left on device\n");
}

// A run killed part-way through a line left it; the next appended straight onto it, and from then
// on the whole recording read as "not JSON" there.
TEST(RecordingWriter, AppendsAfterTheLastWholeLineInAFileOfItsPlayersOwn) {
  ScratchDirectory scratch;
  const std::string header = R"({"format":"velkaran-recording","version":2})";
  const std::string start = line_of(GameStart{"1", "window", "a.rec", {5, false}, std::nullopt, "", 0});
  for (const std::string& tail : {std::string{}, std::string{R"(["k","h)"}, std::string(20000, 'm')}) {
    SCOPED_TRACE(tail.size());
    std::ofstream{"a.rec", std::ios::binary | std::ios::trunc} << header << "\n" << start << "\n" << tail;
    std::filesystem::permissions("a.rec", std::filesystem::perms{0644});
    std::ostringstream notes;
    {
      Writer writer{notes};
      ASSERT_TRUE(writer.append("a.rec"));
      writer.write(Event::key_down(Key::l));
      // In the file at once, before any sync: a kill now loses nothing written.
      std::ifstream in{"a.rec", std::ios::binary};
      const std::string text{std::istreambuf_iterator<char>{in}, {}};
      EXPECT_EQ(text, header + "\n" + start + "\n" + R"(["k","l",0])" + "\n");
    }
    Reader reader{std::string{"a.rec"}};
    reader.next();
    EXPECT_TRUE(std::holds_alternative<Event>(*reader.next()));
    EXPECT_FALSE(reader.next().has_value());
    struct stat status {};
    ::stat("a.rec", &status);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(notes.str(), "");
  }
  // A new one is the player's alone from the start.
  std::ostringstream notes;
  Writer writer{notes};
  ASSERT_TRUE(writer.create("b.rec"));
  struct stat status {};
  ::stat("b.rec", &status);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

}  // namespace
