#pragma once

class Entity;
class GameMap;
class Engine;

// Base of every part that gives an entity an ability. Reaches the floor and the engine
// through its owner, on every read.
class BaseComponent {
 public:
  virtual ~BaseComponent() = default;

  GameMap& gamemap() const;
  Engine& engine() const;

  Entity* parent = nullptr;  // the owning entity; set by the owner, never by the component

 protected:
  BaseComponent() = default;
  BaseComponent(const BaseComponent&) = default;  // for clones; the clone's owner re-points `parent`
  BaseComponent& operator=(const BaseComponent&) = default;
};
