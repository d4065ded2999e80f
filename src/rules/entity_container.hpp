#pragma once

class GameMap;

// What can hold an entity: a floor, or an actor's inventory.
class EntityContainer {
 public:
  virtual ~EntityContainer() = default;
  // The floor the container stands on: a floor answers itself, an inventory its actor's floor.
  virtual GameMap& gamemap() = 0;
};
