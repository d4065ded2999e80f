/*
 * Moves ownership of items into, out of and between inventories. Items are matched by address, not
 * by name, so two alike stay distinct. Moving the whole list must also re-point each item's
 * parent, which Consumable::consume follows to find the holder.
 */
#include "components/inventory.hpp"

#include <algorithm>

#include "engine.hpp"
#include "entity.hpp"

Inventory::Inventory(int capacity) : capacity{capacity} {}
// Defined here, where Item is complete, because the header only forward-declares it.
Inventory::~Inventory() = default;

Inventory::Inventory(Inventory&& other) noexcept
    : BaseComponent{other}, capacity{other.capacity}, items{std::move(other.items)} {
  for (auto& item : items) item->parent = this;
}

Inventory& Inventory::operator=(Inventory&& other) noexcept {
  BaseComponent::operator=(other);
  capacity = other.capacity;
  items = std::move(other.items);
  for (auto& item : items) item->parent = this;
  return *this;
}

Actor& Inventory::owner() const { return static_cast<Actor&>(*parent); }

GameMap& Inventory::gamemap() { return owner().gamemap(); }

bool Inventory::contains(const Item& item) const {
  return std::any_of(items.begin(), items.end(), [&](const auto& held) { return held.get() == &item; });
}

std::unique_ptr<Item> Inventory::take(const Item& item) {
  auto it = std::find_if(items.begin(), items.end(), [&](const auto& held) { return held.get() == &item; });
  if (it == items.end()) return nullptr;
  auto taken = std::move(*it);
  items.erase(it);
  return taken;
}

void Inventory::append(std::unique_ptr<Item> item) { items.push_back(std::move(item)); }

void Inventory::drop(Item& item) {
  Actor& actor = owner();
  // Ownership leaves the list before place receives it; the object itself stays where it is, so
  // `item` still refers to it.
  auto owned = take(item);
  item.place(actor.x, actor.y, actor.gamemap(), std::move(owned));
  parent->engine().message_log.add_message("You dropped the " + item.name + ".");
}
