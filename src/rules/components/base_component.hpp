#pragma once

class Entity;

// Base of every part that gives an entity an ability: the link to its owner, through which a
// part reaches the floor and the engine (Entity::gamemap, Entity::engine) on every read.
class BaseComponent {
 public:
  virtual ~BaseComponent() = default;

  Entity* parent = nullptr;  // the owning entity; set by the owner, never by the component

 protected:
  BaseComponent() = default;
  BaseComponent(const BaseComponent&) = default;  // for clones; the clone's owner re-points `parent`
  BaseComponent& operator=(const BaseComponent&) = default;
};
