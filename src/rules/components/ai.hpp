#pragma once
// Monster behaviour. An AI is an action that decides one deed for its actor each turn.
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "actions.hpp"
#include "path_search.hpp"

class GameMap;

// The cost grid a monster plans its route on, as the floor is now: 1 where a tile can be walked
// on, 0 where it never can, and 10 more under every blocking entity, so monsters route around
// each other unless the detour costs more.
CostGrid monster_cost_grid(const GameMap& map);

// While one lives, monster_cost_grid(map) for its floor starts from a copy of the walkability
// read when it was made, instead of reading every tile again; the entities are still read afresh
// each time. Only for a stretch in which no tile of the floor changes, such as an enemy phase (no
// monster's deed changes a tile). They may nest; each ends the way it began.
class TerrainSnapshot {
 public:
  explicit TerrainSnapshot(const GameMap& map);
  ~TerrainSnapshot();
  TerrainSnapshot(const TerrainSnapshot&) = delete;
  TerrainSnapshot& operator=(const TerrainSnapshot&) = delete;

 private:
  friend CostGrid monster_cost_grid(const GameMap& map);

  const GameMap& map_;
  CostGrid walkable_;
  const TerrainSnapshot* outer_;
};

class BaseAI : public Action {
 public:
  using Action::Action;

  // The steps of a least-cost path from the actor's tile to (dest_x, dest_y), first step first,
  // the actor's own tile left out; empty when the destination cannot be reached.
  std::vector<std::pair<int, int>> get_path_to(int dest_x, int dest_y) const;

  // A copy of this AI (and of any AI it wraps) acting for `entity`.
  virtual std::unique_ptr<BaseAI> clone_for(Actor& entity) const = 0;
  // The kind's class name, as stored in save files.
  virtual std::string_view kind() const = 0;
};

class HostileEnemy : public BaseAI {
 public:
  explicit HostileEnemy(Actor& entity) : BaseAI{entity} {}
  void perform() override;
  std::unique_ptr<BaseAI> clone_for(Actor& entity) const override;
  std::string_view kind() const override { return "HostileEnemy"; }

  std::vector<std::pair<int, int>> path;  // steps still to take, first step first
};

class ConfusedEnemy : public BaseAI {
 public:
  ConfusedEnemy(Actor& entity, std::unique_ptr<BaseAI> previous_ai, int turns_remaining)
      : BaseAI{entity}, previous_ai{std::move(previous_ai)}, turns_remaining{turns_remaining} {}
  void perform() override;
  std::unique_ptr<BaseAI> clone_for(Actor& entity) const override;
  std::string_view kind() const override { return "ConfusedEnemy"; }

  std::unique_ptr<BaseAI> previous_ai;  // restored when the confusion wears off
  int turns_remaining;
};
