// Writes the fuzzers' seed corpus: real saves of games played for a while by a simple bot, their
// decompressed payloads, hostile files the loader must refuse, and a few texts for the wrapper. Deterministic: the same
// build writes the same files.
//
//   make_corpus DIR      writes DIR/load_game/*.sav, DIR/decode_payload/*.json, DIR/wrap/*.txt
#include <SDL2/SDL_keycode.h>
#include <lzma.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "components/consumable.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "event.hpp"
#include "input_handlers.hpp"
#include "lzma_streams.hpp"
#include "random.hpp"
#include "save_codec.hpp"
#include "save_file.hpp"
#include "save_limits.hpp"
#include "setup_game.hpp"

namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out{path, std::ios::binary | std::ios::trunc};
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

SDL_Keycode key_for_step(int dx, int dy) {
  for (const auto& [key, step] : MOVE_KEYS) {
    if (step == std::pair{dx, dy}) return key;
  }
  return SDLK_PERIOD;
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

// One key for the current screen: on the map, drink a healing potion when badly hurt, go for the
// nearest visible monster or item, else the stairs; now and then use or drop an item; answer
// every other screen sensibly. `pending` holds a key chosen ahead, for the screen it opens.
Event choose(const HandlerPtr& handler, Random& bot, std::optional<Event>* pending) {
  if (*pending) return *std::exchange(*pending, std::nullopt);
  if (dynamic_cast<LevelUpEventHandler*>(handler.get())) return Event::key_down(SDLK_a + bot.randint(0, 2));
  if (dynamic_cast<SelectIndexHandler*>(handler.get())) return Event::key_down(SDLK_RETURN);
  if (dynamic_cast<InventoryEventHandler*>(handler.get())) return Event::key_down(SDLK_a + bot.randint(0, 3));
  auto* game = dynamic_cast<MainGameEventHandler*>(handler.get());
  if (!game) return Event::key_down(SDLK_ESCAPE);
  const Engine& engine = *game->engine;
  const Actor& player = *engine.player;
  if (player.fighter.hp() * 2 < player.fighter.max_hp) {
    const auto& items = player.inventory.items;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (dynamic_cast<const HealingConsumable*>(items[i]->consumable.get())) {
        *pending = Event::key_down(SDLK_a + static_cast<SDL_Keycode>(i));
        return Event::key_down(SDLK_i);
      }
    }
  }
  if (bot.randint(1, 12) == 1 && !player.inventory.items.empty()) return Event::key_down(SDLK_i);
  if (bot.randint(1, 40) == 1) return Event::key_down(SDLK_d);
  for (const Item* item : engine.game_map->items()) {
    if (item->x == player.x && item->y == player.y) return Event::key_down(SDLK_g);
  }
  if (engine.game_map->downstairs_location == std::pair{player.x, player.y}) {
    return Event::key_down(SDLK_PERIOD, KMOD_LSHIFT);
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
  if (dx == 0 && dy == 0) return Event::key_down(SDLK_PERIOD);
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
    handler = handler->handle_events(choose(handler, bot, &pending));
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_corpus DIR\n";
    return 2;
  }
  const fs::path dir = argv[1];
  try {
    for (const char* sub : {"load_game", "decode_payload", "wrap"}) fs::create_directories(dir / sub);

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
  } catch (const std::exception& e) {
    std::cerr << "make_corpus: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
