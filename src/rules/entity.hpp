#pragma once
// Everything that stands on a floor or is carried: the player, monsters, corpses and items.
#include <functional>
#include <memory>
#include <string>

#include "color.hpp"
#include "components/ai.hpp"
#include "components/consumable.hpp"
#include "components/equipment.hpp"
#include "components/equippable.hpp"
#include "components/fighter.hpp"
#include "components/inventory.hpp"
#include "components/level.hpp"
#include "entity_container.hpp"
#include "render_order.hpp"

class Engine;
class GameMap;

class Entity {
 public:
  explicit Entity(int x = 0, int y = 0, char32_t char_ = U'?', color::Color color = {255, 255, 255},
                  std::string name = "<Unnamed>", bool blocks_movement = false,
                  RenderOrder render_order = RenderOrder::CORPSE);
  virtual ~Entity() = default;
  Entity(const Entity&) = delete;
  Entity& operator=(const Entity&) = delete;

  // The floor this entity stands on, or, for a carried item, the floor its carrier stands on.
  // Asked only of entities that have a parent.
  GameMap& gamemap() const;
  // The game that floor is in, which the entity's parts reach through it.
  Engine& engine() const;

  // A deep clone: every owned part copied, every back link pointing into the clone; no parent.
  // Never asked of an entity that has a parent.
  virtual std::unique_ptr<Entity> clone() const;

  // Clones this prototype onto `gamemap` at (x, y) and returns the clone.
  Entity& spawn(GameMap& gamemap, int x, int y) const;

  // Moves the entity onto `gamemap` at (x, y). An entity coming off a floor is taken from that
  // floor; one coming from an inventory or from nowhere is handed in through `owned` by the
  // caller that took it out. Throws std::logic_error, changing nothing, when no owner can be
  // found that way (nor is `gamemap` holding it already), or when `owned` is another entity.
  void place(int x, int y, GameMap& gamemap, std::unique_ptr<Entity> owned = nullptr);

  double distance(int x, int y) const;
  void move(int dx, int dy) {
    x += dx;
    y += dy;
  }

  int x;
  int y;
  char32_t char_;  // the glyph, as a code point
  color::Color color;
  std::string name;
  bool blocks_movement;
  RenderOrder render_order;
  EntityContainer* parent = nullptr;

 protected:
  // Copies the plain fields for a clone; the clone has no parent.
  void copy_fields_from(const Entity& other);
};

// Builds an actor's AI from the actor itself.
using AiFactory = std::function<std::unique_ptr<BaseAI>(Actor&)>;

class Actor : public Entity {
 public:
  // Named arguments: Actor({.char_ = U'@', .name = "Player", .ai_cls = ..., ...}).
  struct Args {
    int x = 0;
    int y = 0;
    char32_t char_ = U'?';
    color::Color color = {255, 255, 255};
    std::string name = "<Unnamed>";
    AiFactory ai_cls;
    Equipment equipment;
    Fighter fighter;
    Inventory inventory;
    Level level;
  };
  explicit Actor(Args args);

  bool is_alive() const { return ai != nullptr; }

  std::unique_ptr<Entity> clone() const override;

  std::unique_ptr<BaseAI> ai;
  Equipment equipment;
  Fighter fighter;
  Inventory inventory;
  Level level;

 private:
  Actor(const Actor& other, int /*clone tag*/);
};

class Item : public Entity {
 public:
  struct Args {
    int x = 0;
    int y = 0;
    char32_t char_ = U'?';
    color::Color color = {255, 255, 255};
    std::string name = "<Unnamed>";
    std::unique_ptr<Consumable> consumable = nullptr;
    std::unique_ptr<Equippable> equippable = nullptr;
  };
  explicit Item(Args args);

  std::unique_ptr<Entity> clone() const override;

  std::unique_ptr<Consumable> consumable;
  std::unique_ptr<Equippable> equippable;
};
