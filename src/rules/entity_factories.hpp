#pragma once
// The prototypes every monster and item is cloned from. Built once, never changed.
class Actor;
class Item;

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
}  // namespace entity_factories
