#include "entity.hpp"

#include <cmath>
#include <stdexcept>

#include "game_map.hpp"

Entity::Entity(int x, int y, char32_t char_, color::Color color, std::string name, bool blocks_movement,
               RenderOrder render_order)
    : x{x},
      y{y},
      char_{char_},
      color{color},
      name{std::move(name)},
      blocks_movement{blocks_movement},
      render_order{render_order} {}

GameMap& Entity::gamemap() const { return parent->gamemap(); }

Engine& Entity::engine() const { return gamemap().engine; }

void Entity::copy_fields_from(const Entity& other) {
  x = other.x;
  y = other.y;
  char_ = other.char_;
  color = other.color;
  name = other.name;
  blocks_movement = other.blocks_movement;
  render_order = other.render_order;
  parent = nullptr;
}

std::unique_ptr<Entity> Entity::clone() const {
  auto copy = std::make_unique<Entity>();
  copy->copy_fields_from(*this);
  return copy;
}

Entity& Entity::spawn(GameMap& gamemap, int x, int y) const {
  auto copy = clone();
  copy->x = x;
  copy->y = y;
  copy->parent = &gamemap;
  return gamemap.entities.add(std::move(copy));
}

void Entity::place(int x, int y, GameMap& gamemap, std::unique_ptr<Entity> owned) {
  if (owned && owned.get() != this) throw std::logic_error("place: the ownership handed in is of another entity");
  auto* old_floor = dynamic_cast<GameMap*>(parent);
  // Whoever ends up owning the entity must be known before anything changes: handed in, taken
  // from the floor it stands on, or already `gamemap` itself (the generator puts the player in a
  // new floor's set before placing it). Anything else would leave a parent that does not hold it.
  const bool held_by_old_floor = old_floor && old_floor->entities.contains(*this);
  if (!owned && !held_by_old_floor && !gamemap.entities.contains(*this))
    throw std::logic_error("place: " + name + " is on no floor and its ownership was not handed in");
  this->x = x;
  this->y = y;
  if (held_by_old_floor) owned = old_floor->entities.take(*this);
  parent = &gamemap;
  // An entity already on `gamemap` (owned stays empty) keeps its one membership.
  if (owned) gamemap.entities.add(std::move(owned));
}

double Entity::distance(int x, int y) const {
  const double dx = static_cast<double>(x) - this->x;
  const double dy = static_cast<double>(y) - this->y;
  return std::sqrt(dx * dx + dy * dy);
}

Actor::Actor(Args args)
    : Entity{args.x, args.y, args.char_, args.color, std::move(args.name), true, RenderOrder::ACTOR},
      equipment{std::move(args.equipment)},
      fighter{std::move(args.fighter)},
      inventory{std::move(args.inventory)},
      level{std::move(args.level)} {
  ai = args.ai_cls ? args.ai_cls(*this) : nullptr;
  equipment.parent = this;
  fighter.parent = this;
  inventory.parent = this;
  level.parent = this;
}

Actor::Actor(const Actor& other, int)
    : Entity{},
      equipment{other.equipment},
      fighter{other.fighter},
      inventory{other.inventory.capacity},
      level{other.level} {
  copy_fields_from(other);
  ai = other.ai ? other.ai->clone_for(*this) : nullptr;
  equipment.parent = this;
  fighter.parent = this;
  inventory.parent = this;
  level.parent = this;
  // A clone carries clones of the items, and its slots hold the clones of the equipped ones.
  equipment.weapon = nullptr;
  equipment.armor = nullptr;
  for (const auto& item : other.inventory.items) {
    auto copy = std::unique_ptr<Item>{static_cast<Item*>(item->clone().release())};
    copy->parent = &inventory;
    if (other.equipment.weapon == item.get()) equipment.weapon = copy.get();
    if (other.equipment.armor == item.get()) equipment.armor = copy.get();
    inventory.append(std::move(copy));
  }
}

std::unique_ptr<Entity> Actor::clone() const { return std::unique_ptr<Entity>{new Actor{*this, 0}}; }

Item::Item(Args args)
    : Entity{args.x, args.y, args.char_, args.color, std::move(args.name), false, RenderOrder::ITEM},
      consumable{std::move(args.consumable)},
      equippable{std::move(args.equippable)} {
  if (consumable) consumable->parent = this;
  if (equippable) equippable->parent = this;
}

std::unique_ptr<Entity> Item::clone() const {
  auto copy = std::make_unique<Item>(Args{
      .consumable = consumable ? consumable->clone() : nullptr,
      .equippable = equippable ? equippable->clone() : nullptr,
  });
  copy->copy_fields_from(*this);
  return copy;
}
