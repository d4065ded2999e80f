// Writes the fuzzers' seed corpus: real saves of games played for a while by a simple bot, their
// decompressed payloads, hostile files the loader must refuse, a few texts for the wrapper, and
// recordings of games the bot played through the title menu and the main loop, with hostile
// recordings a replay must refuse. Deterministic but for the recordings, whose file names (kept
// in them) carry the time they were made: the same build writes the same files.
//
//   make_corpus DIR      writes DIR/load_game/*.sav, DIR/decode_payload/*.json, DIR/wrap/*.txt,
//                        DIR/replay/*.rec
#include <lzma.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "components/consumable.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "event.hpp"
#include "frontend.hpp"
#include "fuzz_checks.hpp"
#include "game_over_screen.hpp"
#include "game_recorder.hpp"
#include "inventory_screens.hpp"
#include "key_tables.hpp"
#include "level_up_screen.hpp"
#include "lzma_streams.hpp"
#include "main_game_screen.hpp"
#include "main_loop.hpp"
#include "random.hpp"
#include "recording.hpp"
#include "save_codec.hpp"
#include "save_file.hpp"
#include "save_limits.hpp"
#include "screen.hpp"
#include "select_index_screen.hpp"
#include "setup_game.hpp"
#include "text_lines.hpp"

namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out{path, std::ios::binary | std::ios::trunc};
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

Key key_for_step(int dx, int dy) {
  for (const auto& [key, step] : MOVE_KEYS) {
    if (step == std::pair{dx, dy}) return key;
  }
  return Key::period;
}

// The first step of a shortest walk over walkable tiles from the player to the nearest goal, or
// none when no goal can be reached. Other actors are ignored: walking into one attacks it.
std::pair<int, int> step_towards(const Engine& engine, const std::vector<std::pair<int, int>>& goals) {
  const GameMap& map = *engine.game_map;
  const int start_x = engine.player->x;
  const int start_y = engine.player->y;
  std::vector<int> first_step(static_cast<std::size_t>(map.width * map.height), -1);
  const auto index = [&](int x, int y) { return static_cast<std::size_t>(y * map.width + x); };
  std::vector<bool> goal(first_step.size(), false);
  for (const auto& [x, y] : goals) {
    if (map.in_bounds(x, y)) goal[index(x, y)] = true;
  }
  std::deque<std::pair<int, int>> queue{{start_x, start_y}};
  first_step[index(start_x, start_y)] = 4;  // (0, 0) in the 3×3 encoding below
  while (!queue.empty()) {
    const auto [x, y] = queue.front();
    queue.pop_front();
    const int from = first_step[index(x, y)];
    if (goal[index(x, y)] && (x != start_x || y != start_y)) return {from % 3 - 1, from / 3 - 1};
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx;
        const int ny = y + dy;
        if (!map.in_bounds(nx, ny) || !map.tiles(nx, ny).walkable || first_step[index(nx, ny)] != -1) continue;
        first_step[index(nx, ny)] = (x == start_x && y == start_y) ? (dy + 1) * 3 + (dx + 1) : from;
        queue.push_back({nx, ny});
      }
    }
  }
  return {0, 0};
}

// The key of the letter `index` places after 'a'.
Key letter(int index) { return static_cast<Key>(static_cast<int>(Key::a) + index); }

// One key for the current screen: on the map, drink a healing potion when badly hurt, go for the
// nearest visible monster or item, else the stairs; now and then use or drop an item; answer
// every other screen sensibly. `pending` holds a key chosen ahead, for the screen it opens.
Event choose(BaseEventHandler& handler, Random& bot, std::optional<Event>* pending) {
  if (*pending) return *std::exchange(*pending, std::nullopt);
  if (dynamic_cast<LevelUpEventHandler*>(&handler)) return Event::key_down(letter(bot.randint(0, 2)));
  if (dynamic_cast<SelectIndexHandler*>(&handler)) return Event::key_down(Key::return_key);
  if (dynamic_cast<InventoryEventHandler*>(&handler)) return Event::key_down(letter(bot.randint(0, 3)));
  auto* game = dynamic_cast<MainGameEventHandler*>(&handler);
  if (!game) return Event::key_down(Key::escape);
  const Engine& engine = *game->engine;
  const Actor& player = *engine.player;
  if (player.fighter.hp() * 2 < player.fighter.max_hp) {
    const auto& items = player.inventory.items;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (dynamic_cast<const HealingConsumable*>(items[i]->consumable.get())) {
        *pending = Event::key_down(letter(static_cast<int>(i)));
        return Event::key_down(Key::i);
      }
    }
  }
  if (bot.randint(1, 12) == 1 && !player.inventory.items.empty()) return Event::key_down(Key::i);
  if (bot.randint(1, 40) == 1) return Event::key_down(Key::d);
  if (bot.randint(1, 30) == 1) return Event::key_down(bot.randint(0, 3) == 0 ? Key::t : Key::x);
  for (const Item* item : engine.game_map->items()) {
    if (item->x == player.x && item->y == player.y) return Event::key_down(Key::g);
  }
  if (engine.game_map->downstairs_location == std::pair{player.x, player.y}) {
    return Event::key_down(Key::period, mod_shift);
  }
  std::vector<std::pair<int, int>> goals;
  for (const Actor* actor : engine.game_map->actors()) {
    if (actor != &player && engine.game_map->visible(actor->x, actor->y)) goals.emplace_back(actor->x, actor->y);
  }
  if (player.inventory.items.size() < static_cast<std::size_t>(player.inventory.capacity)) {
    for (const Item* item : engine.game_map->items()) {
      if (engine.game_map->visible(item->x, item->y)) goals.emplace_back(item->x, item->y);
    }
  }
  if (goals.empty()) goals.push_back(engine.game_map->downstairs_location);
  auto [dx, dy] = step_towards(engine, goals);
  if (dx == 0 && dy == 0) return Event::key_down(Key::period);
  return Event::key_down(key_for_step(dx, dy));
}

// Plays up to `events` events of a new game made from `seed`, fewer if the hero gets close to
// dying; `played` tells how many.
std::shared_ptr<Engine> play(Random& rng, std::uint64_t seed, int events, int& played) {
  Random bot{seed * 7919 + 1};
  std::shared_ptr<Engine> engine = new_game(rng);
  HandlerPtr handler = std::make_shared<MainGameEventHandler>(engine);
  std::optional<Event> pending;
  for (played = 0; played < events; ++played) {
    // A dead hero's save is deleted by the game, so stop while the bot is still alive.
    if (engine->player->fighter.hp() * 4 < engine->player->fighter.max_hp) break;
    handler = handler->handle_events(handler->with_command(choose(*handler, bot, &pending), key_bindings()));
    // Never send a key to the game-over screen: Escape there deletes the save in the working
    // directory.
    if (dynamic_cast<GameOverEventHandler*>(handler.get())) {
      ++played;
      break;
    }
  }
  return engine;
}

const std::vector<std::pair<std::string, std::string>> kWrapTexts{
    {"welcome", "Hello and welcome, adventurer, to yet another dungeon!"},
    {"attack", "Orc attacks Player for 3 hit points."},
    {"long_word", "Supercalifragilisticexpialidocious-and-then-some words"},
    {"dashes", "Wait--what? A well-known, twenty-one-year-old--troll--ran off --- far."},
    {"spaces_tabs", "  leading\tand\t\ttrailing   spaces \t "},
    {"line_breaks",
     "one\r\ntwo\nthree\rfour\x0b\x0c"
     "five\n\n"},
    {"unicode", "Ça va? Ωmega — 漢字かな交じり文 \xe2\x80\xa8 next \xc2\x85 end"},
    {"invalid_utf8", "bad \xff\xfe bytes \xc3 cut \xe2\x82 and \xed\xa0\x80 surrogate \xf4\x90\x80\x80 high"},
};
const std::vector<int> kWrapWidths{40, 1, 7, 12, 20, 80, 5, 3};

std::string repeated(const std::string& text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// A new game whose log is one `text` named by `references` messages.
std::string amplified_log(nlohmann::json doc, const std::string& text, std::size_t references,
                          const std::string& beside = "") {
  nlohmann::json& log = doc["engine"]["message_log"];
  log["texts"] = nlohmann::json::array({text});
  log["colors"] = nlohmann::json::array({nlohmann::json::array({1, 2, 3})});
  log["entries"] = nlohmann::json::array({nlohmann::json::array({0, 0})});
  log["messages"] = nlohmann::json::array();
  std::string payload = doc.dump();
  const std::string empty = "\"messages\":[]";
  payload.replace(payload.find(empty), empty.size(), "\"messages\":[0" + repeated(",0", references - 1) + "]");
  if (!beside.empty()) payload.replace(payload.find("\"message_log\""), 0, beside);
  return payload;
}

// Payloads the loader must refuse quickly and within its memory bound: ill-formed UTF-8, an
// inventory beyond the menu letters, a floor the game never makes, decompression bombs (small
// files that expand to many MiB of zeros, one huge string, or deep nesting), a log that would
// cost more than a loaded game may, junk after a NUL byte, huge tokens, and control sequences
// that a refusal's reason must not carry raw.
std::vector<std::pair<std::string, std::string>> hostile_payloads(const std::string& good) {
  nlohmann::json doc = nlohmann::json::parse(good);
  nlohmann::json& entities = doc["engine"]["game_map"]["entities"];
  nlohmann::json* player = nullptr;
  for (auto& e : entities) {
    if (e["id"] == doc["engine"]["player"]) player = &e;
  }
  nlohmann::json crowded = doc;
  for (auto& e : crowded["engine"]["game_map"]["entities"]) {
    if (e["id"] != doc["engine"]["player"]) continue;
    e["inventory"]["capacity"] = 40;
    for (int i = 0; i < 40; ++i) e["inventory"]["items"].push_back(e["inventory"]["items"][0]);
  }
  nlohmann::json huge_floor = doc;
  huge_floor["engine"]["game_map"]["width"] = 1000;
  huge_floor["engine"]["game_map"]["height"] = 1000;
  huge_floor["engine"]["game_map"]["tiles"]["cells"] = std::string(1'000'000, '0');
  for (int i = 0; i < 2000; ++i) {
    nlohmann::json monster = *player;
    monster["id"] = 100000 + i;
    huge_floor["engine"]["game_map"]["entities"].push_back(std::move(monster));
  }
  std::string bad_name = good;
  bad_name.replace(bad_name.find("\"Player\""), 8, "\"Pl\xFFyer\"");
  const std::size_t cap = save_limits::max_payload_bytes;
  const std::string junk_field = R"({"format":"velkaran-save","version":3,"engine":{"junk":)";
  const std::size_t huge = 30u << 20;
  nlohmann::json osc_kind = doc;
  osc_kind["engine"]["game_map"]["entities"][0]["kind"] = "\x1b]52;c;aGVsbG8=\x07\x1b]0;owned\x07";
  nlohmann::json csi_field = doc;
  csi_field["engine"]["\x1b[2J\x1b[?1049l\x7f"] = 0;
  nlohmann::json c1_order = doc;
  for (auto& e : c1_order["engine"]["game_map"]["entities"])
    e["render_order"] =
        "\xc2\x9b"
        "2J\xc2\x9d"
        "0;t\xc2\x9c";
  std::string raw_escape = good;
  raw_escape.replace(raw_escape.find("\"Player\""), 8, "\"\x1b]0;x\x07\xff\"");
  return {
      {"hostile_byte_ff", "\xFF"},
      {"hostile_bad_utf8_name", bad_name},
      {"hostile_crowded_inventory", crowded.dump()},
      {"hostile_huge_floor", huge_floor.dump()},
      {"hostile_bomb_zeros", "[0" + repeated(",0", cap / 2 - 4) + "]"},
      {"hostile_bomb_zeros_over_cap", "[0" + repeated(",0", cap) + "]"},
      {"hostile_bomb_string",
       R"({"format":"velkaran-save","version":2,"engine":{"junk":")" + std::string(cap - 100, 'a') + "\"}}"},
      {"hostile_bomb_nesting", std::string(cap - 10, '[')},
      {"hostile_amplified_over_budget",
       amplified_log(doc, "Hello.", save_limits::max_messages, "\"junk\":[0" + repeated(",0", 799'999) + "],")},
      {"hostile_nul_after", good + std::string(1, '\0')},
      {"hostile_nul_then_junk", good + std::string(1, '\0') + R"({"format": "anything"})"},
      {"hostile_huge_number", junk_field + std::string(huge, '9') + "}}"},
      {"hostile_huge_number_cut", junk_field + std::string(huge, '9') + "e}}"},
      {"hostile_huge_string", junk_field + "\"" + std::string(huge, 's') + "\x1b\"}}"},
      {"hostile_huge_field_name", "{\"" + std::string(huge, 'f') + "\":0," + good.substr(1)},
      {"hostile_huge_field_twice",
       "{\"" + std::string(15u << 20, 'k') + "\":0,\"" + std::string(15u << 20, 'k') + "\":1}"},
      {"hostile_osc_kind", osc_kind.dump()},
      {"hostile_csi_field", csi_field.dump()},
      {"hostile_c1_render_order", c1_order.dump()},
      {"hostile_raw_escape", raw_escape},
  };
}

// A 96 MiB dictionary, as LZMA-alone's header and as XZ's LZMA2 property byte give it.
constexpr std::uint32_t k96MiB = 96u << 20;
constexpr std::uint8_t k96MiBCode = 29;

// Whole files whose container the loader must refuse: many streams, each declaring a 96 MiB
// dictionary, and a save followed by more streams than a file may hold. Each fits in the
// fuzzer's longest input.
std::vector<std::pair<std::string, std::string>> hostile_files(const std::string& good) {
  constexpr std::size_t max_len = 64u << 10;
  const auto fill = [](const std::string& head, const std::string& stream) {
    return head + repeated(stream, (max_len - head.size()) / stream.size());
  };
  const std::string save = save_file::compress(good);
  return {
      {"hostile_xz_streams_96mib", fill("", lzma_streams::xz_declaring("{}", k96MiBCode))},
      {"hostile_lzma_alone_streams_96mib", fill("", lzma_streams::lzma_alone_declaring("{}", k96MiB))},
      {"hostile_save_then_lzma_alone_96mib", fill(save, lzma_streams::lzma_alone_declaring("", k96MiB))},
      {"hostile_save_then_empty_streams", fill(save, save_file::compress(""))},
  };
}

// ---- recordings ------------------------------------------------------------------------------

// The bot at the keys of a whole run, from the screen the title menu opened: the bot's key for
// the screen now current (with a pointer move or a click now and then), and the window's close
// request once it has played `events` or its hero gets close to dying. It watches the loop
// beside the recorder, to know which screen is current.
class BotAtTheKeys final : public Frontend, public LoopObserver {
 public:
  BotAtTheKeys(GameRecorder& recorder, HandlerPtr first, int events, std::uint64_t seed)
      : recorder_{recorder}, events_{events}, bot_{seed * 7919 + 1}, current_{std::move(first)} {}

  void present(const TCOD_Console&) override {}

  std::deque<Event> wait_events() override {
    const Engine* engine = current_->game();
    if (played_ >= events_ || !engine || dynamic_cast<GameOverEventHandler*>(current_.get()) ||
        engine->player->fighter.hp() * 4 < engine->player->fighter.max_hp)
      return {Event::quit()};
    ++played_;
    const Event key = choose(*current_, bot_, &pending_);
    if (played_ % 7 == 0) return {Event::mouse_motion(bot_.randint(0, 79), bot_.randint(0, 49)), key};
    if (played_ % 61 == 0) return {Event::mouse_button_down(bot_.randint(0, 79), bot_.randint(0, 49), 1), key};
    return {key};
  }

  // A walk's pause: mostly nothing comes, and the walk takes its next step (a tick in the
  // recording); now and then the bot's next key comes first and ends it.
  std::deque<Event> wait_events_for(std::chrono::milliseconds) override {
    if (bot_.randint(0, 9) == 0) return wait_events();
    return {};
  }

  HandlerPtr first() const { return current_; }
  void handing(BaseEventHandler& handler, const Event& event) override { recorder_.handing(handler, event); }
  void handled(BaseEventHandler& handler) override {
    current_ = handler.shared_from_this();
    recorder_.handled(handler);
  }

 private:
  GameRecorder& recorder_;
  int events_;
  int played_ = 0;
  Random bot_;
  std::optional<Event> pending_;
  HandlerPtr current_;
};

// One run as the program makes it: the title menu and the main loop with the recorder watching,
// then the recorder told that the run is over. The save goes to the working directory.
void run_recorded(const fs::path& folder, Key menu_key, std::uint64_t seed, int events) {
  std::ostringstream notes;
  GameRecorder recorder{{.folder = folder.string(),
                         .front_end = "bot",
                         .game_version = fuzz_checks::kRecordingVersion,
                         .records = nullptr,
                         .clock = nullptr},
                        notes};
  Random rng{seed};
  // The menu's key goes straight to the menu: the title menu is not drawn, as its translucent
  // background (libtcod's alpha flag, outside its enumeration) stops the sanitized build.
  const auto menu = main_menu(rng, seed, &recorder);
  HandlerPtr first = menu->handle_events(menu->with_command(Event::key_down(menu_key), key_bindings()));
  BotAtTheKeys bot{recorder, std::move(first), events, seed};
  const tcod::ConsolePtr root = tcod::new_console(80, 50);
  std::ostringstream ignored;
  run_main_loop(bot, *root, bot.first(), ignored, ignored, &bot);
  recorder.finished();
  if (!notes.str().empty()) throw std::runtime_error("the run was not recorded: " + notes.str());
}

// The one recording in `folder`.
std::string only_recording(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator{folder}) files.push_back(entry.path());
  if (files.size() != 1) throw std::runtime_error("expected one recording in " + folder.string());
  std::ifstream in{files[0], std::ios::binary};
  return {std::istreambuf_iterator<char>{in}, {}};
}

// Recordings of runs the bot played in `scratch` (its working directory): new games, a game
// continued in a second run, and a game continued from a save whose recording is gone.
std::vector<std::pair<std::string, std::string>> recorded_games(const fs::path& scratch) {
  const fs::path folder = scratch / recording::folder;
  const auto afresh = [&] {
    fs::remove_all(folder);
    fs::remove(scratch / save_filename);
  };
  std::vector<std::pair<std::string, std::string>> out;
  afresh();
  run_recorded(folder, Key::n, 11, 40);
  out.emplace_back("seed_new_game", only_recording(folder));
  afresh();
  run_recorded(folder, Key::n, 12, 300);
  out.emplace_back("seed_long_game", only_recording(folder));
  afresh();
  run_recorded(folder, Key::n, 13, 150);
  run_recorded(folder, Key::c, 14, 150);
  out.emplace_back("seed_continued", only_recording(folder));
  afresh();
  run_recorded(folder, Key::n, 15, 60);
  fs::remove_all(folder);
  run_recorded(folder, Key::c, 16, 60);
  out.emplace_back("seed_continued_old_save", only_recording(folder));
  afresh();
  return out;
}

// The first line after the first `after` lines that starts with `start`; throws when none does.
std::size_t find_line(const std::vector<std::string>& lines, const std::string& start, std::size_t after = 0) {
  for (std::size_t i = after; i < lines.size(); ++i)
    if (lines[i].rfind(start, 0) == 0) return i;
  throw std::runtime_error("no line starting " + start);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("nothing to replace: " + from);
  return text.replace(at, from.size(), to);
}

// Recordings a replay must refuse, or find different from the game it replays, made from a good
// one of two parts (`good`).
std::vector<std::pair<std::string, std::string>> hostile_recordings(const std::string& good) {
  const std::vector<std::string> lines = lines_of(good);
  const auto with = [&](std::size_t at, const std::string& line) {
    std::vector<std::string> changed = lines;
    changed[at] = line;
    return joined(changed);
  };
  const auto inserted = [&](std::size_t at, const std::string& line) {
    std::vector<std::string> changed = lines;
    changed.insert(changed.begin() + static_cast<std::ptrdiff_t>(at), line);
    return joined(changed);
  };
  const std::size_t checkpoint = find_line(lines, "{\"digest\":");
  const std::size_t second_start = find_line(lines, "{\"start\":", 2);
  const std::size_t key = find_line(lines, "[\"k\",", 10);
  std::string lying = lines[checkpoint];
  lying[lying.find("0x") + 2] = lying[lying.find("0x") + 2] == '0' ? '1' : '0';
  return {
      {"hostile_empty", ""},
      {"hostile_not_json", "velkaran\n"},
      {"hostile_save_format", with(0, R"({"format":"velkaran-save","version":1})")},
      {"hostile_format_version_1", with(0, R"({"format":"velkaran-recording","version":1})")},
      {"hostile_other_game", replaced(good, "\"game\":\"fuzz-corpus\"", "\"game\":\"0.0.1\"")},
      {"hostile_unknown_line", inserted(5, R"({"teleport":3})")},
      {"hostile_cell_out_of_range", inserted(5, R"(["m",2147483648,0])")},
      {"hostile_modifiers_out_of_range", inserted(5, R"(["k","a",8])")},
      {"hostile_unknown_key_name", inserted(5, R"(["k","Volume Up",0])")},
      {"hostile_unknown_command", inserted(5, R"(["k","a",0,"fly"])")},
      {"hostile_key_of_version_1", inserted(5, "[97,0]")},
      {"hostile_turn_out_of_range", inserted(5, R"({"state":"0x0000000000000000","turn":-1})")},
      {"hostile_truncated", good.substr(0, good.size() / 2)},
      {"hostile_two_headers", inserted(1, lines[0])},
      {"hostile_continued_first", lines[0] + "\n" + lines[second_start] + "\n"},
      {"hostile_continued_unsaved", joined({lines[0], lines[1], lines[2], lines[second_start]})},
      {"hostile_save_that_does_not_load",
       with(second_start, replaced(lines[second_start], "\"continued\":", "\"save\":\"{}\",\"continued\":"))},
      {"hostile_lying_checkpoint", with(checkpoint, lying)},
      {"hostile_edited_key",
       with(key, lines[key].find("\"wait\"") == std::string::npos ? R"(["k",".",0,"wait"])"
                                                                  : R"(["k","k",0,"move_north"])")},
      {"hostile_nul_in_line", inserted(3, std::string{"[\"k\",\"a\",\0", 10} + "0]")},
      {"hostile_long_line", inserted(3, "[\"k\",\"a\"," + std::string(60000, '9') + "]")},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_corpus DIR\n";
    return 2;
  }
  const fs::path dir = fs::absolute(argv[1]);
  try {
    for (const char* sub : {"load_game", "decode_payload", "wrap", "replay"}) fs::create_directories(dir / sub);

    // Seed, events to play at most: a fresh game, short games, and longer ones that go down the
    // stairs.
    const std::vector<std::pair<std::uint64_t, int>> games{{1, 0}, {2, 40}, {3, 300}, {4, 900}, {5, 2000}};
    for (const auto& [seed, events] : games) {
      Random rng{seed};
      int played = 0;
      const std::shared_ptr<Engine> engine = play(rng, seed, events, played);
      const std::string payload = SaveCodec::encode(*engine);
      const std::string name = "seed" + std::to_string(seed) + "_events" + std::to_string(played);
      write_file(dir / "load_game" / (name + ".sav"), save_file::compress(payload));
      write_file(dir / "decode_payload" / (name + ".json"), payload);
      std::cout << name << ": floor " << engine->game_world->current_floor << ", " << engine->game_map->entities.size()
                << " entities, " << engine->player->inventory.items.size() << " items carried, hp "
                << engine->player->fighter.hp() << ", " << payload.size() << " payload bytes\n";
    }

    Random rng{1};
    for (const auto& [name, payload] : hostile_payloads(SaveCodec::encode(*new_game(rng)))) {
      write_file(dir / "load_game" / (name + ".sav"), save_file::compress(payload));
      // The fuzzer's inputs of payloads are kept small; the bombs only make sense compressed.
      if (payload.size() <= 256u << 10) write_file(dir / "decode_payload" / (name + ".json"), payload);
    }

    // A game whose log names one longest text 2,000 times: it loads, with the text held once (the
    // unit tests load two million such references under a memory limit).
    {
      Random amplified_rng{1};
      const std::string payload = amplified_log(nlohmann::json::parse(SaveCodec::encode(*new_game(amplified_rng))),
                                                std::string(save_limits::max_message_bytes, 'w'), 2000);
      write_file(dir / "load_game" / "seed_amplified_log.sav", save_file::compress(payload));
      write_file(dir / "decode_payload" / "seed_amplified_log.json", payload);
    }

    Random files_rng{1};
    for (const auto& [name, bytes] : hostile_files(SaveCodec::encode(*new_game(files_rng)))) {
      write_file(dir / "load_game" / (name + ".sav"), bytes);
    }

    for (std::size_t i = 0; i < kWrapTexts.size(); ++i) {
      const auto& [name, text] = kWrapTexts[i];
      // The first byte is the width less one, as the target reads it.
      std::string input(1, static_cast<char>(kWrapWidths[i % kWrapWidths.size()] - 1));
      input += text;
      write_file(dir / "wrap" / (name + ".txt"), input);
    }

    // The runs save to their working directory: a scratch one, removed afterwards.
    std::string scratch_template = (fs::temp_directory_path() / "make_corpus-XXXXXX").string();
    if (!::mkdtemp(scratch_template.data())) throw std::runtime_error("cannot make a scratch directory");
    const fs::path scratch = scratch_template;
    const fs::path was = fs::current_path();
    fs::current_path(scratch);
    const std::vector<std::pair<std::string, std::string>> recordings = recorded_games(scratch);
    fs::current_path(was);
    fs::remove_all(scratch);
    for (const auto& [name, bytes] : recordings) {
      write_file(dir / "replay" / (name + ".rec"), bytes);
      std::cout << name << ": " << lines_of(bytes).size() << " lines, " << bytes.size() << " bytes\n";
    }
    for (const auto& [name, bytes] : hostile_recordings(recordings[2].second))
      write_file(dir / "replay" / (name + ".rec"), bytes);
  } catch (const std::exception& e) {
    std::cerr << "make_corpus: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
