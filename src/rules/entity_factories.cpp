/*
 * Defines the starting stats, looks and behaviour of the actors and items the game clones. Each
 * accessor builds one object from named arguments on its first call and returns that same object
 * afterwards. Entity::spawn clones it deeply and sets position and parent on the copy, so the
 * prototype itself keeps no parent and stays at (0, 0).
 */
#include "entity_factories.hpp"

#include <memory>

#include "components/ai.hpp"
#include "components/consumable.hpp"
#include "components/equipment.hpp"
#include "components/equippable.hpp"
#include "components/fighter.hpp"
#include "components/inventory.hpp"
#include "components/level.hpp"
#include "entity.hpp"

// Each prototype is a function-local static: built on first use, so construction order across
// translation units never matters, and handed out as a const reference so play can only clone it.

namespace {
// Every actor starts out hostile; the player's AI is never run, but keeping the same kind on every
// actor means a clone of any prototype is a complete, living actor.
AiFactory hostile() {
  // The Actor constructor calls this before it sets the components' parent pointers, so an AI
  // constructor must not go through them. Clones get their AI from clone_for instead.
  return [](Actor& actor) { return std::make_unique<HostileEnemy>(actor); };
}
}  // namespace

namespace entity_factories {

const Actor& player() {
  // Fighter takes hit points, defense and power. Level leaves the factor at its default of 150, so
  // the first level needs more than 200 + 1 * 150 = 350 points.
  static const Actor prototype{{
      .char_ = U'@',
      .color = {255, 255, 255},
      .name = "Player",
      .ai_cls = hostile(),
      .equipment = Equipment{},
      .fighter = Fighter{30, 1, 3},
      .inventory = Inventory{26},
      .level = Level{1, 0, 200},
  }};
  return prototype;
}

const Actor& kobold() {
  // A level_up_base of 0 makes add_xp return at once, so a monster gains nothing from it; the last
  // number is what its death is worth. Ten kobolds give 350, and the eleventh takes a new player
  // past the first threshold.
  static const Actor prototype{{
      .char_ = U'k',
      .color = {84, 36, 0},
      .name = "Kobold",
      .ai_cls = hostile(),
      .equipment = Equipment{},
      .fighter = Fighter{10, 1, 2},
      .inventory = Inventory{0},
      .level = Level{1, 0, 0, 150, 35},
  }};
  return prototype;
}

const Actor& imp() {
  static const Actor prototype{{
      .char_ = U'i',
      .color = {139, 0, 0},
      .name = "Imp",
      .ai_cls = hostile(),
      .equipment = Equipment{},
      .fighter = Fighter{5, 2, 2},
      .inventory = Inventory{0},
      .level = Level{1, 0, 0, 150, 25},
  }};
  return prototype;
}

const Actor& goblin() {
  static const Actor prototype{{
      .char_ = U'g',
      .color = {2, 64, 0},
      .name = "Goblin",
      .ai_cls = hostile(),
      .equipment = Equipment{},
      .fighter = Fighter{16, 3, 3},
      .inventory = Inventory{0},
      .level = Level{1, 0, 0, 150, 45},
  }};
  return prototype;
}

const Item& health_potion() {
  // The Item constructor points the consumable back at this prototype; a clone gets its own copy,
  // pointing at the clone.
  static const Item prototype{{
      .char_ = U'!',
      .color = {127, 0, 255},
      .name = "Health Potion",
      .consumable = std::make_unique<HealingConsumable>(4),
  }};
  return prototype;
}

const Item& lightning_scroll() {
  static const Item prototype{{
      .char_ = U'~',
      .color = {255, 255, 0},
      .name = "Lightning Scroll",
      .consumable = std::make_unique<LightningDamageConsumable>(20, 5),
  }};
  return prototype;
}

const Item& confusion_scroll() {
  static const Item prototype{{
      .char_ = U'~',
      .color = {207, 63, 255},
      .name = "Confusion Scroll",
      .consumable = std::make_unique<ConfusionConsumable>(10),
  }};
  return prototype;
}

const Item& fireball_scroll() {
  static const Item prototype{{
      .char_ = U'~',
      .color = {255, 0, 0},
      .name = "Fireball Scroll",
      .consumable = std::make_unique<FireballDamageConsumable>(12, 3),
  }};
  return prototype;
}

const Item& dagger() {
  static const Item prototype{{
      .char_ = U'/',
      .color = {0, 191, 255},
      .name = "Dagger",
      .equippable = std::make_unique<Dagger>(),
  }};
  return prototype;
}

const Item& sword() {
  // Glyph and colour match the dagger's, so on the map the two look the same and only the name
  // differs.
  static const Item prototype{{
      .char_ = U'/',
      .color = {0, 191, 255},
      .name = "Sword",
      .equippable = std::make_unique<Sword>(),
  }};
  return prototype;
}

const Item& leather_armor() {
  static const Item prototype{{
      .char_ = U'[',
      .color = {139, 69, 19},
      .name = "Leather Armor",
      .equippable = std::make_unique<LeatherArmor>(),
  }};
  return prototype;
}

const Item& chain_mail() {
  static const Item prototype{{
      .char_ = U'[',
      .color = {139, 69, 19},
      .name = "Chain Mail",
      .equippable = std::make_unique<ChainMail>(),
  }};
  return prototype;
}

std::vector<const Entity*> prototypes() {
  // Builds any prototype not used yet. The pointers refer to statics, so the caller must not
  // delete them.
  return {&player(),           &kobold(),          &imp(),    &goblin(), &health_potion(), &lightning_scroll(),
          &confusion_scroll(), &fireball_scroll(), &dagger(), &sword(),  &leather_armor(), &chain_mail()};
}

}  // namespace entity_factories
