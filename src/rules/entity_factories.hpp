#pragma once
// The prototypes every monster and item is cloned from. Built once, never changed.
#include <vector>

class Actor;
class Item;
class Entity;

namespace entity_factories {
const Actor& player();
const Actor& kobold();
const Actor& imp();
const Actor& goblin();

const Item& health_potion();
const Item& lightning_scroll();
const Item& confusion_scroll();
const Item& fireball_scroll();

const Item& dagger();
const Item& sword();
const Item& leather_armor();
const Item& chain_mail();

// Every prototype, the player first: what the game can draw on a floor, besides corpses.
std::vector<const Entity*> prototypes();
}  // namespace entity_factories
