/*
 * Draws the player's inventory as a lettered panel over the game and turns a letter key into a
 * choice of item. The key handler looks the item up and passes it to on_item_selected, where the
 * subclass decides what follows. Dropping and equipping yield an action at once, while a
 * consumable may first open a map cursor that carries the rest of its use.
 */
#include "inventory_screens.hpp"

#include <algorithm>
#include <string>

#include "color.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "item_use.hpp"
#include "panels.hpp"
#include "targeting_screens.hpp"

void InventoryEventHandler::on_render(TCOD_Console& console) {
  EventHandler::on_render(console);
  const Actor& player = *engine->player;
  const auto& items = player.inventory.items;
  const int x = panel_x(player);
  const int y = 0;
  const std::string title_text = title();
  // The frame takes two rows, so five items give 7; the minimum of 3 keeps a row for the empty
  // notice.
  const int height = std::max(static_cast<int>(items.size()) + 2, 3);
  draw_panel(console, x, y, static_cast<int>(title_text.size()) + 4, height, title_text);
  if (items.empty()) {
    print_line(console, x + 1, y + 1, "(Empty)");
    return;
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& item = *items[i];
    // The letter is the item's position, 2 giving (c), so ev_keydown must index the same list in
    // the same order.
    std::string line = std::string{"("} + static_cast<char>('a' + i) + ") " + item.name;
    if (player.equipment.item_is_equipped(item)) line += " (E)";
    print_line(console, x + 1, y + static_cast<int>(i) + 1, line);
  }
}

ActionOrHandler InventoryEventHandler::ev_keydown(const Event& event) {
  // The 26 letters and the key after 'z' ('{'): an inventory never holds more than 26 items.
  const int index = event.key == Key::left_brace ? 26 : letter_index(event.key);
  if (index >= 0) {
    auto& items = engine->player->inventory.items;
    if (index >= static_cast<int>(items.size())) {
      engine->message_log.add_message("Invalid entry.", color::invalid);
      return {};
    }
    return on_item_selected(*items[static_cast<std::size_t>(index)]);
  }
  return AskUserEventHandler::ev_keydown(event);
}

namespace {
// An item's use as the screens go on with it: its action, or the cursor its target is chosen with.
ActionOrHandler item_use_screen(const std::shared_ptr<Engine>& engine, ItemUse use) {
  if (auto* action = std::get_if<std::unique_ptr<Action>>(&use)) return std::move(*action);
  TargetRequest& request = std::get<TargetRequest>(use);
  // Tests whether a radius is present, not its size; without one the target is a single tile.
  if (request.radius) return std::make_shared<AreaRangedAttackHandler>(engine, *request.radius, std::move(request.act));
  return std::make_shared<SingleRangedAttackHandler>(engine, std::move(request.act));
}
}  // namespace

ActionOrHandler InventoryActivateHandler::on_item_selected(Item& item) {
  Actor& player = *engine->player;
  // Consumable is tested first, so an item that is also equippable gets used, not equipped.
  if (item.consumable) return item_use_screen(engine, item.consumable->get_action(player));
  if (item.equippable) return std::make_unique<EquipAction>(player, item);
  return {};
}

ActionOrHandler InventoryDropHandler::on_item_selected(Item& item) {
  return std::make_unique<DropItem>(*engine->player, item);
}
