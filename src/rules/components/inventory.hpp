#pragma once
#include <memory>
#include <vector>

#include "components/base_component.hpp"
#include "entity_container.hpp"

class Actor;
class Item;

// The ordered list of items an actor carries. Owns them.
class Inventory : public BaseComponent, public EntityContainer {
 public:
  explicit Inventory(int capacity);
  ~Inventory() override;
  Inventory(Inventory&&) noexcept;
  Inventory& operator=(Inventory&&) noexcept;

  // Takes the item out of the list and lays it on the owner's tile.
  void drop(Item& item);
  // Takes the item out of the list and hands it to the caller (null when it is not carried).
  std::unique_ptr<Item> take(const Item& item);
  // Appends an item; the caller has already made this inventory its parent.
  void append(std::unique_ptr<Item> item);
  bool contains(const Item& item) const;

  GameMap& gamemap() override;
  Actor& owner() const;

  int capacity;
  std::vector<std::unique_ptr<Item>> items;
};
