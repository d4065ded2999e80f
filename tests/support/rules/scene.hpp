#pragma once
// A small, hand-drawn floor with a running game on it, for tests of the world model and the
// rules: it needs the rules alone (scenario.hpp adds the screens).
//
//   Scene s{{
//       "#######",
//       "#@..k.#",
//       "#..!..#",
//       "#######",
//   }};
//   EXPECT_EQ(scenario::refusal([&] { MovementAction{s.player(), 1, 0}.perform(); }), "<done>");
//
// The map:
//   - Each character is one tile; row i of the text is y = i, column j is x = j.
//   - '#' is a wall, '>' the down stairs (also the floor's downstairs_location), every other
//     character stands on floor. What stands on a floor tile comes from the legend: by default
//     '@' the player, 'k' kobold, 'i' imp, 'g' goblin, '!' health potion, 'L' lightning scroll,
//     'C' confusion scroll, 'F' fireball scroll, '/' dagger, '[' leather armor; ' ' and '.' are
//     bare floor. Options::legend adds or overrides symbols. An unknown symbol is a test error.
//   - Options::width/height make the floor larger than the text; the tiles beyond are walls.
//   - Entities join the floor in reading order (top row first, left to right), so the order of
//     GameMap::actors()/items() follows the drawing (the floor keeps insertion order until
//     something is taken off it).
//   - There must be exactly one '@'.
//
// After construction the field of view has been computed and the engine's game world exists
// (current floor 1). `rng` is seeded from Options::seed, so confused monsters stumble the same
// way on every run. The engine has no store: a test that saves gives it one.
//
// A Scene is neither copied nor moved: the engine refers to its rng.
#include <libtcod/console.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "exceptions.hpp"
#include "game_map.hpp"
#include "random.hpp"

namespace scenario {

// The prototypes the default legend knows.
inline std::map<char, const Entity*> default_legend() {
  namespace f = entity_factories;
  return {
      {'@', &f::player()},           {'k', &f::kobold()},          {'i', &f::imp()},
      {'g', &f::goblin()},           {'!', &f::health_potion()},   {'L', &f::lightning_scroll()},
      {'C', &f::confusion_scroll()}, {'F', &f::fireball_scroll()}, {'/', &f::dagger()},
      {'[', &f::leather_armor()},
  };
}

// Takes a clone's ownership as its real type.
template <class T>
std::unique_ptr<T> clone_of(const T& prototype) {
  return std::unique_ptr<T>{static_cast<T*>(prototype.clone().release())};
}

// A code point as UTF-8.
inline std::string utf8(int code_point) {
  std::string out;
  const auto cp = static_cast<unsigned>(code_point);
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// The glyphs of `width` cells of row y from column x (to the end of the row when width < 0), as
// UTF-8. A cell with glyph 0 reads as a space.
inline std::string row_text(const TCOD_Console& console, int y, int x = 0, int width = -1) {
  if (width < 0) width = console.w - x;
  std::string text;
  for (int i = x; i < x + width && i < console.w; ++i) {
    const int ch = console.at(i, y).ch;
    text += utf8(ch == 0 ? ' ' : ch);
  }
  return text;
}

inline bool same_rgb(const TCOD_ColorRGBA& cell, const TCOD_ColorRGB& expected) {
  return cell.r == expected.r && cell.g == expected.g && cell.b == expected.b;
}
inline bool same_rgb(const TCOD_ColorRGB& a, const TCOD_ColorRGB& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

class Scene {
 public:
  struct Options {
    int width = 0;   // 0: the text's width
    int height = 0;  // 0: the text's height
    std::uint64_t seed = 1;
    std::map<char, const Entity*> legend = {};  // added to (and overriding) the default legend
  };

  explicit Scene(const std::vector<std::string>& rows) : Scene(rows, Options{}) {}

  Scene(const std::vector<std::string>& rows, const Options& options) : rng{options.seed} {
    std::map<char, const Entity*> legend = default_legend();
    for (const auto& [symbol, prototype] : options.legend) legend[symbol] = prototype;

    int text_width = 0;
    for (const auto& row : rows) text_width = std::max(text_width, static_cast<int>(row.size()));
    const int width = std::max(options.width, text_width);
    const int height = std::max(options.height, static_cast<int>(rows.size()));

    engine = std::make_shared<Engine>(clone_of(entity_factories::player()), rng);
    engine->game_world = std::make_unique<GameWorld>(GameWorld::Args{
        .engine = *engine,
        .map_width = width,
        .map_height = height,
        .max_rooms = 30,
        .room_min_size = 6,
        .room_max_size = 10,
        .current_floor = 1,
    });
    auto floor = std::make_unique<GameMap>(*engine, width, height);

    bool player_placed = false;
    for (int y = 0; y < static_cast<int>(rows.size()); ++y) {
      for (int x = 0; x < static_cast<int>(rows[y].size()); ++x) {
        const char symbol = rows[y][x];
        if (symbol == '#') continue;
        floor->tiles(x, y) = symbol == '>' ? tile_types::down_stairs : tile_types::floor;
        if (symbol == '>') floor->downstairs_location = {x, y};
        if (symbol == '>' || symbol == '.' || symbol == ' ') continue;
        if (symbol == '@') {
          if (player_placed) throw std::invalid_argument("scenario map: more than one '@'");
          player_placed = true;
          Actor& hero = *engine->player;
          hero.place(x, y, *floor, take_player_for_new_floor(*engine));
          continue;
        }
        const auto found = legend.find(symbol);
        if (found == legend.end()) throw std::invalid_argument(std::string{"scenario map: unknown symbol "} + symbol);
        found->second->spawn(*floor, x, y);
      }
    }
    if (!player_placed) throw std::invalid_argument("scenario map: no '@'");

    engine->game_map = std::move(floor);
    engine->update_fov();
  }

  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  Actor& player() const { return *engine->player; }
  GameMap& map() const { return *engine->game_map; }

  // The living actor on (x, y); fails the test when there is none.
  Actor& actor_at(int x, int y) const {
    Actor* actor = map().get_actor_at_location(x, y);
    if (!actor) throw std::logic_error("no living actor at " + std::to_string(x) + "," + std::to_string(y));
    return *actor;
  }

  // A clone of `prototype` added to the end of the player's inventory.
  Item& give(const Item& prototype) const {
    auto item = clone_of(prototype);
    Item& given = *item;
    item->parent = &player().inventory;
    player().inventory.append(std::move(item));
    return given;
  }

  // A clone of `prototype` standing on (x, y).
  template <class T>
  T& spawn(const T& prototype, int x, int y) const {
    return static_cast<T&>(prototype.spawn(map(), x, y));
  }

  // Every message as shown, oldest first.
  std::vector<std::string> messages() const {
    std::vector<std::string> texts;
    for (const Message message : engine->message_log) texts.push_back(message.full_text());
    return texts;
  }
  // The messages added after the log had `mark` entries (take the mark with log_size()).
  std::vector<std::string> messages_since(std::size_t mark) const {
    const auto all = messages();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end()};
  }
  std::size_t log_size() const { return engine->message_log.size(); }
  std::string last_message() const { return log_size() ? engine->message_log.back().full_text() : ""; }
  color::Color last_message_color() const { return log_size() ? engine->message_log.back().fg : color::Color{0, 0, 0}; }

  Random rng;
  std::shared_ptr<Engine> engine;
};

// The reason a deed was refused (an Impossible), or "<done>" when it went through.
inline std::string refusal(const std::function<void()>& deed) {
  try {
    deed();
  } catch (const Impossible& refused) {
    return refused.what();
  }
  return "<done>";
}

inline std::array<int, 3> rgb(const color::Color& c) { return {c.r, c.g, c.b}; }
inline std::array<int, 3> colour_of_message(const Scene& s, std::size_t index) {
  return rgb(s.engine->message_log[index].fg);
}

inline bool on_floor(const Scene& s, const Entity& entity) { return s.map().entities.contains(entity); }

// Forgets everything the player has seen, so a test can say exactly what is in view.
inline void forget_view(GameMap& map) {
  for (bool& seen : map.visible) seen = false;
  for (bool& known : map.explored) known = false;
}

}  // namespace scenario
