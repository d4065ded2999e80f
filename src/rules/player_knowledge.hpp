#pragma once
// What the player knows of the game at one moment: the cells seen at some time and those in view
// now, what lies on the cells seen, the creatures and things in view, the player's own health
// and the last line of the log. It is a value, made from the game by one function, so whatever
// reads it (the walks of explore and travel) cannot see anything else: a cell never seen and a
// monster out of view are simply not in it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "grid.hpp"

class Engine;

using Cell = std::pair<int, int>;

// The ground of a cell as the player knows it.
enum class Terrain : std::uint8_t { unknown, wall, floor, down_stairs };

struct SeenEntity {
  enum class Kind : std::uint8_t { hostile, item, remains };
  Kind kind;
  int x;
  int y;
  std::string name;
  bool blocks_movement;
  bool operator==(const SeenEntity&) const = default;
  auto operator<=>(const SeenEntity&) const = default;
};

// Enough of the log to tell that it gained a line: a repeated line only raises the last count.
struct LogMark {
  std::size_t size = 0;
  std::string last_text;
  int last_count = 0;
  bool operator==(const LogMark&) const = default;
};

struct PlayerKnowledge {
  int width = 0;
  int height = 0;
  int floor = 0;
  Grid<bool> explored;
  Grid<bool> visible;
  Grid<Terrain> terrain;  // unknown wherever the cell is not explored
  Cell player{0, 0};
  int hp = 0;
  std::vector<SeenEntity> in_view;  // the player excepted; ordered by kind, place and name
  LogMark log;

  bool in_bounds(int x, int y) const { return 0 <= x && x < width && 0 <= y && y < height; }
  // Only explored ground that an actor may stand on.
  bool known_walkable(int x, int y) const;
  // The down stairs, once seen on this floor (whatever lies on them).
  std::optional<Cell> down_stairs() const;
  // The living hostile creatures in view.
  std::vector<const SeenEntity*> hostiles() const;

  bool operator==(const PlayerKnowledge&) const = default;
};

// The one way to make a knowledge: what the player of `engine` knows now.
PlayerKnowledge knowledge_of(const Engine& engine);
