#pragma once
// The inventory as a list to pick from, and its two uses: to use an item and to drop one.
#include "ask_user_screen.hpp"

class Item;

class InventoryEventHandler : public AskUserEventHandler {
 public:
  using AskUserEventHandler::AskUserEventHandler;
  void on_render(TCOD_Console& console) override;
  ActionOrHandler ev_keydown(const Event& event) override;
  virtual ActionOrHandler on_item_selected(Item& item) = 0;
  virtual const char* title() const { return "<missing title>"; }
};

class InventoryActivateHandler : public InventoryEventHandler {
 public:
  static constexpr const char* TITLE = "Select an item to use";
  using InventoryEventHandler::InventoryEventHandler;
  ActionOrHandler on_item_selected(Item& item) override;
  const char* title() const override { return TITLE; }
};

class InventoryDropHandler : public InventoryEventHandler {
 public:
  static constexpr const char* TITLE = "Select an item to drop";
  using InventoryEventHandler::InventoryEventHandler;
  ActionOrHandler on_item_selected(Item& item) override;
  const char* title() const override { return TITLE; }
};
