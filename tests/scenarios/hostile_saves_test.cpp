// Save files nobody wrote for the game, loaded the way the title menu loads them; and games at
// the edge of what a save can hold, which must load back exactly or be refused by the saver.
#include <gtest/gtest.h>
#include <lzma.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "actions.hpp"
#include "components/ai.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "event.hpp"
#include "game_map.hpp"
#include "history_viewer.hpp"
#include "inventory_screens.hpp"
#include "look_screen.hpp"
#include "lzma_streams.hpp"
#include "main_game_screen.hpp"
#include "main_loop.hpp"
#include "popup_message.hpp"
#include "random.hpp"
#include "save_codec.hpp"
#include "save_file.hpp"
#include "save_limits.hpp"
#include "scenario.hpp"
#include "scratch_directory.hpp"
#include "screen.hpp"
#include "setup_game.hpp"
#include "text.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
namespace limits = save_limits;

std::string repeated(const std::string& text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// A new game's payload as a document, to be spoiled.
json new_game_document() {
  Random rng{5};
  return json::parse(SaveCodec::encode(*new_game(rng)));
}

json& player_record(json& doc) {
  for (json& e : doc["engine"]["game_map"]["entities"]) {
    if (e["id"] == doc["engine"]["player"]) return e;
  }
  throw std::logic_error("no player");
}

void write_file(const std::string& name, const std::string& bytes) {
  std::ofstream{name, std::ios::binary | std::ios::trunc} << bytes;
}

// A good save's payload with `replace` applied to the first `from` in it.
std::string spliced(const json& doc, const std::string& from, const std::string& to) {
  std::string text = doc.dump();
  text.replace(text.find(from), from.size(), to);
  return text;
}

// A new game whose log is one `text` named by `references` messages, written the way the
// saver writes its tables.
std::string amplified_log(const std::string& text, std::size_t references) {
  json doc = new_game_document();
  json& log = doc["engine"]["message_log"];
  log["texts"] = json::array({text});
  log["colors"] = json::array({json::array({1, 2, 3})});
  log["entries"] = json::array({json::array({0, 0})});
  log["messages"] = json::array();
  std::string payload = doc.dump();
  const std::string empty = "\"messages\":[]";
  std::string numbers = "\"messages\":[0" + repeated(",0", references - 1) + "]";
  payload.replace(payload.find(empty), empty.size(), numbers);
  return payload;
}

using lzma_streams::lzma_alone_declaring;
using lzma_streams::xz_declaring;

constexpr std::uint32_t k96MiB = 96u << 20;

// `stream` over and over, to about `bytes` in all.
std::string streams_of(const std::string& stream, std::size_t bytes) { return repeated(stream, bytes / stream.size()); }

// Whether `text` holds anything a terminal would act on: C0 controls but the newline, DEL, and
// C1 controls (U+0080 to U+009F, two bytes in UTF-8), or a byte that is not UTF-8 at all.
bool holds_raw_controls(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
  }
  return valid_utf8(text) != text;
}

// What the title menu would show after "Failed to load save:", from a child process that may
// use at most `memory` more bytes of address space and `seconds` of time: a load that runs
// out of either shows as a failure of the test, not of the machine. Returns "<loaded>" when
// the file loaded.
struct Outcome {
  std::string text;
  long peak_kib = 0;  // how far the child's resident memory grew
};

long status_kib(const char* field) {
  std::ifstream in{"/proc/self/status"};
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string{field}.size()));
  }
  return 0;
}

Outcome load_in_child([[maybe_unused]] std::size_t memory, unsigned seconds) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    // The peak so far is the parent's, and so is the free memory its heap still holds: give
    // that back and start the peak afresh, so that what loading takes shows.
    ::malloc_trim(0);
    std::ofstream{"/proc/self/clear_refs"} << "5";
    const long start_kib = status_kib("VmRSS:");
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves terabytes of address space for itself; it gets only the time-out.
    const rlim_t size = static_cast<rlim_t>(status_kib("VmSize:")) * 1024 + memory;
    const rlimit limit{size, size};
    ::setrlimit(RLIMIT_AS, &limit);
#endif
    ::alarm(seconds);
    std::string text;
    try {
      Random rng{1};
      load_game(save_filename, rng);
      text = "<loaded>";
    } catch (const std::exception& e) {
      text = e.what();
    }
    text = std::to_string(status_kib("VmHWM:") - start_kib) + "\n" + text;
    [[maybe_unused]] const auto written = ::write(out[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return {"<killed by signal " + std::to_string(WTERMSIG(status)) + ">"};
  const std::size_t newline = got.find('\n');
  return {got.substr(newline + 1), std::stol(got.substr(0, newline))};
}

// What a name looks like from outside: its type, size, and for a regular file its bytes.
std::string fingerprint(const std::string& name) {
  struct stat info {};
  if (::lstat(name.c_str(), &info) != 0) return "<missing>";
  std::ostringstream out;
  out << (info.st_mode & S_IFMT) << ' ' << info.st_size << ' ' << info.st_mtim.tv_sec << '.' << info.st_mtim.tv_nsec;
  if (S_ISREG(info.st_mode) && info.st_size < (64 << 20)) {
    std::ifstream in{name, std::ios::binary};
    out << ' ' << std::string{std::istreambuf_iterator<char>{in}, {}};
  }
  return out.str();
}

// Each hostile file is refused with a short reason (or, where it is a game after all, loaded),
// within a small memory bound and quickly, and is left as it was.
TEST(HostileSaves, AreRefusedOrLoadedWithinBoundsAndLeftAlone) {
  struct Case {
    const char* what;
    std::function<void()> make;  // creates savegame.sav in the working directory
    const char* reason_part;     // "<loaded>" for a file that is a game
  };
  const auto save_of = [](const json& doc) {
    return [doc] { write_file(save_filename, save_file::compress(doc.dump())); };
  };
  // Made when the case runs, so that the big ones are not all held at once.
  const auto payload = [](std::function<std::string()> text) {
    return [text] { write_file(save_filename, save_file::compress(text())); };
  };
  json invalid_name = new_game_document();
  std::string invalid_in_string = invalid_name.dump();
  invalid_in_string.replace(invalid_in_string.find("\"Player\""), 8, "\"Pl\xFFyer\"");
  json crowded = new_game_document();
  json& player = player_record(crowded);
  player["inventory"]["capacity"] = 40;
  for (int i = 0; i < 40; ++i) player["inventory"]["items"].push_back(player["inventory"]["items"][0]);
  json huge_floor = new_game_document();
  huge_floor["engine"]["game_map"]["width"] = 1000;
  huge_floor["engine"]["game_map"]["height"] = 1000;
  huge_floor["engine"]["game_map"]["tiles"]["cells"] = std::string(1'000'000, '0');
  for (int i = 0; i < 20'000; ++i) {
    json monster = player_record(huge_floor);
    monster["id"] = 1000 + i;
    huge_floor["engine"]["game_map"]["entities"].push_back(std::move(monster));
  }
  const auto file = [](std::function<std::string()> bytes) { return [bytes] { write_file(save_filename, bytes()); }; };
  const json good = new_game_document();
  // The start of a save whose engine holds `"junk": <value>`, for values that are one huge token.
  const std::string junk_field = R"({"format":"velkaran-save","version":3,"engine":{"junk":)";
  constexpr std::size_t k30MiB = 30u << 20;
  json escape_kind = new_game_document();
  escape_kind["engine"]["game_map"]["entities"][0]["kind"] = "\x1b]52;c;aGVsbG8=\x07\x1b]0;owned\x07";
  json escape_field = new_game_document();
  escape_field["\x1b[2J\x1b]0;title\x07\x7f"] = 1;
  json c1_order = new_game_document();
  player_record(c1_order)["render_order"] =
      "\xc2\x9b"
      "2J\xc2\x9d"
      "0;t\xc2\x9c";
  const std::vector<Case> cases = {
      {"a stream holding the byte 0xFF", payload([] { return "\xFF"; }), "not valid JSON"},
      {"ill-formed UTF-8 inside a name", payload([&] { return invalid_in_string; }),
       "not valid JSON: parse error at line 1, column 660: syntax error while parsing value - invalid string: "
       "ill-formed UTF-8 byte; last read: '\"Pl\\xff'"},
      {"an inventory of 41 items", save_of(crowded), "capacity"},
      {"a FIFO", [] { ASSERT_EQ(::mkfifo(save_filename, 0600), 0); }, "not a regular file"},
      {"a link to /dev/zero", [] { fs::create_symlink("/dev/zero", save_filename); }, "not a regular file"},
      {"a link to /dev/urandom", [] { fs::create_symlink("/dev/urandom", save_filename); }, "not a regular file"},
      {"a directory", [] { fs::create_directory(save_filename); }, "not a regular file"},
      {"an 8 GiB sparse file",
       [] {
         write_file(save_filename, "");
         fs::resize_file(save_filename, std::uintmax_t{8} << 30);
       },
       "too large"},
      {"62 MiB of zeros in an array", payload([] { return "[0" + repeated(",0", 31u << 20) + "]"; }),
       "too large when decompressed"},
      {"an array of zeros just under the cap",
       payload([] { return "[0" + repeated(",0", (limits::max_payload_bytes - 8) / 2) + "]"; }), "more than any game"},
      {"one big unknown field", payload([] {
         return R"({"format":"velkaran-save","version":2,"engine":{"junk":")" +
                std::string(limits::max_payload_bytes - 100, 'a') + "\"}}";
       }),
       "longer than any a game holds"},
      {"an object of a million fields", payload([] {
         std::string text = "{";
         for (int i = 0; i < 1'000'000; ++i) text += "\"f" + std::to_string(i) + "\":0,";
         text.back() = '}';
         return text;
       }),
       "more than any game"},
      {"nesting just under the cap", payload([] { return std::string(limits::max_payload_bytes - 10, '['); }),
       "nested deeper"},
      {"a floor of 1000 x 1000 with 20,000 monsters", save_of(huge_floor), "game_map"},
      // The log holds each distinct text once, however many messages name it.
      {"a 64 KiB text named by 2,000,000 messages",
       payload([] { return amplified_log(std::string(limits::max_message_bytes, 'w'), limits::max_messages); }),
       "<loaded>"},
      {"a 64 KiB text named by 10,000 messages",
       payload([] { return amplified_log(std::string(limits::max_message_bytes, 'w'), 10'000); }), "<loaded>"},
      // Small values cost the document far more than their bytes: 800,000 of them beside the
      // longest log would cost more than a loaded game may.
      {"2,000,000 messages beside 800,000 small values", payload([] {
         std::string text = amplified_log("Hello.", limits::max_messages);
         text.replace(text.find("\"message_log\""), 0, "\"junk\":[0" + repeated(",0", 799'999) + "],");
         return text;
       }),
       "more memory than any game"},
      // Containers: each stream costs a decoder, and a decoder's memory follows its header.
      {"31 MiB of XZ streams, each declaring a 96 MiB dictionary",
       file([] { return streams_of(xz_declaring("{}", 29), 31u << 20); }), "too much memory to decompress"},
      {"31 MiB of LZMA-alone streams, each declaring a 96 MiB dictionary",
       file([] { return streams_of(lzma_alone_declaring("{}", k96MiB), 31u << 20); }), "too much memory to decompress"},
      {"a save, then 31 MiB of LZMA-alone streams declaring 96 MiB", file([&good] {
         return save_file::compress(good.dump()) + streams_of(lzma_alone_declaring("", k96MiB), 31u << 20);
       }),
       "too much memory to decompress"},
      {"a save, then 31 MiB of empty XZ streams",
       file([&good] { return save_file::compress(good.dump()) + streams_of(save_file::compress(""), 31u << 20); }),
       "more than 16 compressed streams"},
      // Whatever follows the document is junk, a NUL byte included.
      {"a NUL byte after the document", payload([&good] { return good.dump() + std::string(1, '\0'); }), "NUL byte"},
      {"a NUL byte, then junk, after the document",
       payload([&good] { return good.dump() + std::string(1, '\0') + "{\"format\": \"anything\"}"; }), "NUL byte"},
      // One huge token: refused as soon as it passes the longest a game writes, without
      // quoting it whole.
      {"a 30 MiB number", payload([&] { return junk_field + std::string(k30MiB, '9') + "}}"; }),
       "engine: a value or name is longer than any a game holds"},
      {"a 30 MiB number cut by a letter", payload([&] { return junk_field + std::string(k30MiB, '9') + "e}}"; }),
       "longer than any a game holds"},
      {"a 30 MiB string with a control character at its end",
       payload([&] { return junk_field + "\"" + std::string(k30MiB, 's') + "\x1b\"}}"; }),
       "longer than any a game holds"},
      {"a 30 MiB field name",
       payload([&good] { return spliced(good, "{", "{\"" + std::string(k30MiB, 'f') + "\":0,"); }),
       "longer than any a game holds"},
      {"a 15 MiB field name given twice", payload([] {
         const std::string key = "\"" + std::string(15u << 20, 'k') + "\"";
         return "{" + key + ":0," + key + ":1}";
       }),
       "longer than any a game holds"},
      {"a 300 KiB number", payload([&] { return junk_field + std::string(300u << 10, '9') + "}}"; }),
       "number overflow parsing '9999"},
      {"a 300 KiB field name",
       payload([&good] { return spliced(good, "{", "{\"" + std::string(300u << 10, 'f') + "\":0,"); }),
       "unexpected field \"ffff"},
      {"a 300 KiB field name given twice", payload([] {
         const std::string key = "\"" + std::string(300u << 10, 'k') + "\"";
         return "{" + key + ":0," + key + ":1}";
       }),
       "is given twice"},
      // Control sequences in texts that reach the reason.
      {"an OSC sequence as an entity's kind", save_of(escape_kind), "unknown entity kind \"\\x1b]52;c;"},
      {"escape sequences and DEL in a field name", save_of(escape_field), "unexpected field \"\\x1b[2J"},
      {"C1 controls as a render order", save_of(c1_order), "unknown render order \"\\u{9b}2J\\u{9d}"},
      {"a raw ESC and an ill-formed byte in a string",
       payload([&good] { return spliced(good, "\"Player\"", "\"\x1b]0;x\x07\xff\""); }), "not valid JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScratchDirectory scratch;
    c.make();
    const std::string before = fingerprint(save_filename);
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = load_in_child(std::size_t{192} << 20, 30);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NE(outcome.text.find(c.reason_part), std::string::npos) << escaped_excerpt(outcome.text, 300);
    // A reason quotes at most a short, escaped excerpt of what it found.
    EXPECT_LE(outcome.text.size(), 400u) << escaped_excerpt(outcome.text, 300);
    EXPECT_FALSE(holds_raw_controls(outcome.text)) << escaped_excerpt(outcome.text, 300);
    EXPECT_EQ(fingerprint(save_filename), before) << "the file was changed";
    std::printf("  %-62s %.2f s, memory +%ld MiB: %.100s\n", c.what, seconds, outcome.peak_kib >> 10,
                escaped_excerpt(outcome.text, 100).c_str());
  }
}

// The reason a save is refused reaches the player's terminal through stderr, and the screen
// through the popup: both say the same, with every control sequence of the file escaped.
TEST(HostileSaves, ReasonsOnStderrAndOnTheScreenHoldNoControlSequences) {
  struct Case {
    const char* what;
    std::function<json(json)> spoil;
    const char* shown;  // how the reason shows what the file held
  };
  const std::vector<Case> cases = {
      {"OSC 52 (the clipboard) as a kind",
       [](json doc) {
         doc["engine"]["game_map"]["entities"][0]["kind"] = "\x1b]52;c;aGVsbG8=\x07";
         return doc;
       },
       "\\x1b]52;c;aGVsbG8=\\x07"},
      {"a CSI sequence as a field name",
       [](json doc) {
         doc["engine"]["\x1b[2J\x1b[?1049l"] = 0;
         return doc;
       },
       "\\x1b[2J\\x1b[?1049l"},
      {"C1 controls and DEL in an equipment type",
       [](json doc) {
         player_record(doc)["inventory"]["items"][0]["equippable"]["equipment_type"] =
             "\xc2\x9b"
             "2J\x7f";
         return doc;
       },
       "\\u{9b}2J\\x7f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScratchDirectory scratch;
    write_file(save_filename, save_file::compress(c.spoil(new_game_document()).dump()));
    Random rng{7};
    std::ostringstream captured;
    std::streambuf* const saved = std::cerr.rdbuf(captured.rdbuf());
    const auto menu = main_menu(rng);
    const HandlerPtr next = menu->handle_events(scenario::as_read(*menu, Event::key_down(Key::c)));
    std::cerr.rdbuf(saved);
    const auto* popup = dynamic_cast<const PopupMessage*>(next.get());
    ASSERT_NE(popup, nullptr);
    const std::string report = captured.str();
    EXPECT_FALSE(holds_raw_controls(report)) << escaped_excerpt(report, 300);
    EXPECT_FALSE(holds_raw_controls(popup->text)) << escaped_excerpt(popup->text, 300);
    EXPECT_NE(report.find(c.shown), std::string::npos) << report;
    EXPECT_NE(popup->text.find(c.shown), std::string::npos) << popup->text;
  }
}

// Every screen that shows a text from a save draws ill-formed UTF-8 as U+FFFD.
TEST(HostileSaves, ScreensDrawIllFormedTextAsReplacementCharacters) {
  scenario::Scenario s{{"@.k"}};
  const std::string bad = "Bad\xFF\xC3(\x06name";
  s.player().name = bad;
  s.actor_at(2, 0).name = bad;
  s.give(entity_factories::health_potion()).name = bad;
  s.engine->message_log.add_message(bad);
  s.engine->mouse_location = {2, 0};
  const std::string replacement = scenario::utf8(0xFFFD);
  const auto shows_replacement = [&](const tcod::ConsolePtr& console) {
    for (int y = 0; y < console->h; ++y) {
      if (scenario::row_text(*console, y).find("Bad" + replacement) != std::string::npos) return true;
    }
    return false;
  };
  struct Screen {
    const char* what;
    std::function<void()> open;
  };
  const std::vector<Screen> screens = {
      {"main screen (log and names under the cursor)", [&] { s.open<MainGameEventHandler>(); }},
      {"use menu", [&] { s.open<InventoryActivateHandler>(); }},
      {"drop menu", [&] { s.open<InventoryDropHandler>(); }},
      {"message history", [&] { s.open<HistoryViewer>(); }},
      {"look cursor", [&] { s.open<LookHandler>(); }},
      {"popup",
       [&] { s.handler = std::make_shared<PopupMessage>(std::make_shared<MainGameEventHandler>(s.engine), bad); }},
  };
  for (const Screen& screen : screens) {
    SCOPED_TRACE(screen.what);
    screen.open();
    tcod::ConsolePtr console;
    ASSERT_NO_THROW(console = s.render());
    EXPECT_TRUE(shows_replacement(console));
  }
}

// ---- the limits, from the saver's side ----------------------------------------------------

std::shared_ptr<Engine> reloaded(const Engine& engine) {
  Random rng{3};
  return SaveCodec::decode(SaveCodec::encode(engine), rng);
}

std::string save_refusal(const Engine& engine) {
  try {
    SaveCodec::encode(engine);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "<saved>";
}

bool same_log(const MessageLog& a, const MessageLog& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const Message x = a[i];
    const Message y = b[i];
    if (x.plain_text != y.plain_text || x.count != y.count || x.fg.r != y.fg.r || x.fg.g != y.fg.g || x.fg.b != y.fg.b)
      return false;
  }
  return true;
}

TEST(SaveLimits, TheLongestMessageLoadsBackAndOneByteMoreIsNotSaved) {
  Random rng{2};
  auto engine = new_game(rng);
  // Multi-byte characters and the replacement of a stray byte count as the bytes they take.
  std::string longest = std::string(limits::max_message_bytes - 3, 'a') + "\xE2\x80\x94";
  engine->message_log.add_message(longest, color::Color{1, 2, 3});
  EXPECT_TRUE(same_log(reloaded(*engine)->message_log, engine->message_log));

  engine->message_log.add_message(std::string(limits::max_message_bytes - 2, 'b') + "\xFF");
  EXPECT_NE(save_refusal(*engine).find("longer than"), std::string::npos) << save_refusal(*engine);
}

TEST(SaveLimits, TheMostMessagesLoadBackAndOneMoreDropsTheOldest) {
  Random rng{2};
  auto engine = new_game(rng);
  MessageLog& log = engine->message_log;
  // A long game's log: a few hundred texts in a few colours, some counted many times.
  std::vector<MessageLog::TextId> texts;
  for (int i = 0; i < 397; ++i)
    texts.push_back(log.intern("Kobold attacks Player for " + std::to_string(i) + " hit points."));
  for (std::size_t i = log.size(); i < limits::max_messages; ++i) {
    log.append(texts[i % 397], color::Color{static_cast<std::uint8_t>(i % 5), 192, 192},
               static_cast<int>(i % 1000 == 0 ? i + 1 : 1));
  }
  const std::string payload = SaveCodec::encode(*engine);
  EXPECT_LE(payload.size(), 12 * limits::max_messages) << "bytes per message";
  std::printf("  %zu messages: %zu payload bytes\n", log.size(), payload.size());
  Random rng2{3};
  EXPECT_TRUE(same_log(SaveCodec::decode(payload, rng2)->message_log, log));

  // One more takes the place of the oldest, the welcome line, whose text goes with it.
  log.add_message("One more.");
  EXPECT_EQ(log.size(), limits::max_messages);
  EXPECT_EQ(log[0].plain_text, "Kobold attacks Player for 1 hit points.");
  EXPECT_EQ(log.distinct_texts(), 398u);
  EXPECT_EQ(save_refusal(*engine), "<saved>");
}

// Each limit of the loader, reached in a game, then one move more through the rules: the value
// stops at its limit and the game still saves and loads.
TEST(SaveLimits, OneMovePastEachLimitSavesAndLoads) {
  struct Case {
    const char* name;
    std::function<void(Engine&)> reach;  // brings the game to the limit
    std::function<void(Engine&)> move;   // one move more
    std::function<void(const Engine&)> check;
  };
  auto player = [](const Engine& engine) -> Actor& { return *engine.player; };
  auto a_monster = [](Engine& engine) -> Actor& {
    for (Actor* actor : engine.game_map->actors())
      if (actor != engine.player && actor->is_alive()) return *actor;
    throw std::logic_error("no monster on the floor");
  };
  const std::vector<Case> cases = {
      {"message count at its limit, then the same message",
       [](Engine& e) { e.message_log.append(e.message_log.intern("Again."), color::white, limits::max_message_count); },
       [](Engine& e) { e.message_log.add_message("Again."); },
       [](const Engine& e) {
         EXPECT_EQ(e.message_log.back().plain_text, "Again.");
         EXPECT_EQ(e.message_log.back().count, limits::max_message_count);
       }},
      {"the most messages, then one more",
       [](Engine& e) {
         MessageLog& log = e.message_log;
         const MessageLog::TextId texts[] = {log.intern("Tick."), log.intern("Tock.")};
         while (log.size() < limits::max_messages) log.append(texts[log.size() % 2], color::white, 1);
       },
       [](Engine& e) { e.message_log.add_message("One more."); },
       [](const Engine& e) {
         EXPECT_EQ(e.message_log.size(), limits::max_messages);
         EXPECT_EQ(e.message_log.back().plain_text, "One more.");
         EXPECT_EQ(e.message_log[0].plain_text, "Tock.");
       }},
      {"level at its limit, then a level-up",
       [&](Engine& e) {
         Level& level = player(e).level;
         level.current_level = static_cast<int>(limits::max_level);
         level.current_xp = level.experience_to_next_level() + 1;
       },
       [&](Engine& e) { player(e).level.increase_defense(); },
       [&](const Engine& e) {
         EXPECT_EQ(player(e).level.current_level, limits::max_level);
         EXPECT_EQ(player(e).level.current_xp, 1);
       }},
      {"max HP at its limit, then a level-up",
       [&](Engine& e) {
         player(e).fighter.max_hp = static_cast<int>(limits::max_stat);
         player(e).fighter.set_hp(static_cast<int>(limits::max_stat) - 5);
         player(e).level.current_xp = player(e).level.experience_to_next_level() + 1;
       },
       [&](Engine& e) { player(e).level.increase_max_hp(); },
       [&](const Engine& e) {
         EXPECT_EQ(player(e).fighter.max_hp, limits::max_stat);
         EXPECT_EQ(player(e).fighter.hp(), limits::max_stat);
       }},
      {"power and defence at their limit, then two level-ups",
       [&](Engine& e) {
         player(e).fighter.base_power = static_cast<int>(limits::max_stat);
         player(e).fighter.base_defense = static_cast<int>(limits::max_stat);
         player(e).level.current_xp = 10 * player(e).level.experience_to_next_level();
       },
       [&](Engine& e) {
         player(e).level.increase_power();
         player(e).level.increase_defense();
       },
       [&](const Engine& e) {
         EXPECT_EQ(player(e).fighter.base_power, limits::max_stat);
         EXPECT_EQ(player(e).fighter.base_defense, limits::max_stat);
         EXPECT_EQ(player(e).level.current_level, 3);
       }},
      {"floor at its limit, then the stairs",
       [&](Engine& e) {
         e.game_world->current_floor = static_cast<int>(limits::max_floor);
         std::tie(player(e).x, player(e).y) = e.game_map->downstairs_location;
       },
       [&](Engine& e) { TakeStairsAction{player(e)}.perform(); },
       [](const Engine& e) {
         EXPECT_EQ(e.game_world->current_floor, limits::max_floor);
         EXPECT_EQ(e.message_log.back().plain_text, "You descend the staircase.");
       }},
      // A save at turn 2^45 once loaded and the next turn's save failed.
      {"turn at its limit, then a turn", [](Engine& e) { e.turn = limits::max_turn; },
       [](Engine& e) { e.handle_enemy_turns(); }, [](const Engine& e) { EXPECT_EQ(e.turn, limits::max_turn); }},
      {"the most kinds of monster killed, then a kill of another kind",
       [](Engine& e) {
         for (std::size_t i = 0; e.kills.size() < limits::max_kill_kinds; ++i) e.kills["kind " + std::to_string(i)] = 1;
       },
       [&](Engine& e) {
         Actor& monster = a_monster(e);
         monster.fighter.take_damage(monster.fighter.hp());
       },
       [](const Engine& e) {
         EXPECT_EQ(e.kills.size(), limits::max_kill_kinds);
         bool corpse = false;
         for (const auto& entity : e.game_map->entities) corpse = corpse || entity->name.starts_with("remains of ");
         EXPECT_TRUE(corpse);
       }},
      {"a monster's name at its longest, then its death",
       [&](Engine& e) {
         std::string name;
         while (name.size() + 2 <= limits::max_name_bytes) name += "\xc3\xa9";  // é
         a_monster(e).name = name;
       },
       [&](Engine& e) {
         Actor& monster = a_monster(e);
         monster.fighter.take_damage(monster.fighter.hp());
       },
       [](const Engine& e) {
         bool corpse = false;
         for (const auto& entity : e.game_map->entities) {
           EXPECT_LE(entity->name.size(), limits::max_name_bytes);
           corpse = corpse || entity->name.starts_with("remains of \xc3\xa9");
           EXPECT_EQ(valid_utf8(entity->name), entity->name);
         }
         EXPECT_TRUE(corpse);
       }},
      {"experience at its limit, then a kill",
       [&](Engine& e) { player(e).level.current_xp = static_cast<int>(limits::max_xp); },
       [&](Engine& e) {
         Actor& monster = a_monster(e);
         monster.fighter.take_damage(monster.fighter.hp());
       },
       [&](const Engine& e) { EXPECT_EQ(player(e).level.current_xp, limits::max_xp); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Random rng{2};
    auto engine = new_game(rng);
    c.reach(*engine);
    ASSERT_EQ(save_refusal(*engine), "<saved>") << "the limit itself must save";
    c.move(*engine);
    c.check(*engine);
    std::shared_ptr<Engine> loaded;
    ASSERT_NO_THROW(loaded = reloaded(*engine));
    c.check(*loaded);
    EXPECT_TRUE(same_log(loaded->message_log, engine->message_log));
  }
}

// The largest floor: the widest and highest map, the most entities, the fullest inventory.
TEST(SaveLimits, TheLargestFloorLoadsBackAndAnythingMoreIsNotSaved) {
  const int width = static_cast<int>(limits::max_map_width);
  const int height = static_cast<int>(limits::max_map_height);
  std::vector<std::string> rows(height, std::string(width, '.'));
  rows[1][1] = '@';
  scenario::Scenario s{rows};
  for (std::size_t i = 1; i < limits::max_entities; ++i) {
    const int x = static_cast<int>(i % width), y = static_cast<int>(i / width) + 2;
    if (i % 2) {
      s.spawn(entity_factories::kobold(), x, y);
    } else {
      s.spawn(entity_factories::health_potion(), x, y);
    }
  }
  // A kobold confused over and over: the longest AI chain.
  Actor& dazed = s.actor_at(1, 2);
  const auto confuse = [&dazed] { dazed.ai = std::make_unique<ConfusedEnemy>(dazed, std::move(dazed.ai), 3); };
  for (std::size_t link = 1; link < limits::max_ai_depth; ++link) confuse();
  s.player().inventory.capacity = static_cast<int>(limits::max_capacity);
  while (s.player().inventory.items.size() < limits::max_capacity) s.give(entity_factories::sword());
  // As many kinds of tile as a cell can name, along the bottom row.
  const auto odd_tile = [](int n) {
    return tile_dt{true, true, {'a', {1, 2, 3, 255}, {0, 0, 0, 255}}, {'0' + n, {4, 5, 6, 255}, {0, 0, 0, 255}}};
  };
  std::vector<tile_dt> kinds;
  for (const tile_dt& tile : s.map().tiles) {
    if (std::find(kinds.begin(), kinds.end(), tile) == kinds.end()) kinds.push_back(tile);
  }
  for (int n = 0; kinds.size() < limits::max_tile_kinds; ++n) {
    s.map().tiles(n, height - 1) = odd_tile(n);
    kinds.push_back(odd_tile(n));
  }
  auto copy = reloaded(*s.engine);
  EXPECT_TRUE(copy->game_map->tiles == s.map().tiles);
  EXPECT_EQ(copy->game_map->width, width);
  EXPECT_EQ(copy->game_map->height, height);
  EXPECT_EQ(copy->game_map->entities.size(), limits::max_entities);
  EXPECT_EQ(copy->player->inventory.items.size(), limits::max_capacity);

  struct Beyond {
    const char* what;
    std::function<void()> grow;
    std::function<void()> undo;
    const char* reason_part;
  };
  Entity* extra = nullptr;
  const std::vector<Beyond> beyond = {
      {"one more entity", [&] { extra = &s.spawn(entity_factories::health_potion(), 3, 0); },
       [&] { s.map().entities.take(*extra); }, "more than 2000"},
      {"one more item carried",
       [&] {
         s.player().inventory.capacity += 1;
         s.give(entity_factories::sword());
       },
       [&] {
         s.player().inventory.items.pop_back();
         s.player().inventory.capacity -= 1;
       },
       "capacity"},
      {"one more confusion", confuse,
       [&dazed] { dazed.ai = std::move(dynamic_cast<ConfusedEnemy&>(*dazed.ai).previous_ai); }, "deeper than 256"},
      {"a wider world", [&] { s.engine->game_world->map_width += 1; }, [&] { s.engine->game_world->map_width -= 1; },
       "map_width"},
      {"one more kind of tile", [&] { s.map().tiles(width - 1, height - 1) = odd_tile(100); },
       [&, corner = s.map().tiles(width - 1, height - 1)] { s.map().tiles(width - 1, height - 1) = corner; },
       "more than 62"},
  };
  for (const Beyond& b : beyond) {
    SCOPED_TRACE(b.what);
    b.grow();
    const std::string refusal = save_refusal(*s.engine);
    EXPECT_NE(refusal.find("cannot save this game"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find(b.reason_part), std::string::npos) << refusal;
    b.undo();
  }
  // One move more through the rules, at the most entities and the longest AI chain: a drop is
  // refused (it once made a floor its save refused), a confusion lasts longer instead of nesting.
  Item& sword = *s.player().inventory.items.back();
  EXPECT_THROW(DropItem(s.player(), sword).perform(), Impossible);
  EXPECT_EQ(s.map().entities.size(), limits::max_entities);
  EXPECT_EQ(s.player().inventory.items.size(), limits::max_capacity);
  s.player().inventory.items.pop_back();
  Item& scroll = s.give(entity_factories::confusion_scroll());
  const int turns_before = dynamic_cast<ConfusedEnemy&>(*dazed.ai).turns_remaining;
  ItemAction{s.player(), scroll, std::pair{1, 2}}.perform();
  std::size_t links = 0;
  for (const BaseAI* ai = dazed.ai.get(); ai; ++links) {
    const auto* confused = dynamic_cast<const ConfusedEnemy*>(ai);
    ai = confused ? confused->previous_ai.get() : nullptr;
  }
  EXPECT_EQ(links, limits::max_ai_depth);
  EXPECT_GT(dynamic_cast<ConfusedEnemy&>(*dazed.ai).turns_remaining, turns_before);
  EXPECT_NO_THROW(reloaded(*s.engine));
  EXPECT_EQ(save_refusal(*s.engine).substr(0, 7), "<saved>");
}

// Saves of the first format, with every message stored whole, still load.
TEST(SaveLimits, AFirstFormatSaveStillLoads) {
  const fs::path file = fs::path{__FILE__}.parent_path() / "golden" / "version1_save.sav";
  std::ifstream in{file, std::ios::binary};
  ASSERT_TRUE(in) << file;
  const std::string bytes{std::istreambuf_iterator<char>{in}, {}};
  Random rng{4};
  const auto engine = SaveCodec::decode(save_file::decompress(bytes), rng);
  EXPECT_EQ(engine->game_world->current_floor, 3);
  EXPECT_EQ(std::make_pair(engine->player->x, engine->player->y), std::make_pair(47, 11));
  EXPECT_EQ(engine->player->fighter.hp(), 7);
  EXPECT_EQ(engine->game_map->entities.size(), 16u);
  ASSERT_EQ(engine->message_log.size(), 111u);
  EXPECT_EQ(engine->message_log.back().plain_text, "Kobold attacks Player for 1 hit points.");
  // Saved again, it is written in today's format and loads back the same.
  EXPECT_TRUE(same_log(reloaded(*engine)->message_log, engine->message_log));
}

// Saves of the second format, whose tile cells are an array of palette numbers, still load; saved
// again they take today's format and load back the same floor.
TEST(SaveLimits, ASecondFormatSaveStillLoads) {
  const fs::path file = fs::path{__FILE__}.parent_path() / "golden" / "version2_save.sav";
  std::ifstream in{file, std::ios::binary};
  ASSERT_TRUE(in) << file;
  const std::string bytes{std::istreambuf_iterator<char>{in}, {}};
  Random rng{4};
  const auto engine = SaveCodec::decode(save_file::decompress(bytes), rng);
  EXPECT_EQ(engine->game_world->current_floor, 1);
  EXPECT_EQ(std::make_pair(engine->player->x, engine->player->y), std::make_pair(16, 34));
  EXPECT_EQ(engine->player->fighter.hp(), 16);
  EXPECT_EQ(engine->game_map->entities.size(), 27u);
  ASSERT_EQ(engine->message_log.size(), 4u);
  EXPECT_EQ(engine->message_log.back().plain_text, "Kobold attacks Player for 1 hit points.");
  EXPECT_EQ(engine->message_log.back().count, 6);
  const auto again = reloaded(*engine);
  EXPECT_TRUE(again->game_map->tiles == engine->game_map->tiles);
  EXPECT_TRUE(again->game_map->explored == engine->game_map->explored);
  EXPECT_TRUE(same_log(again->message_log, engine->message_log));
}

}  // namespace
