#include "walk_screen.hpp"

#include <string>
#include <utility>
#include <vector>

#include "color.hpp"
#include "engine.hpp"
#include "entity.hpp"

WalkHandler::WalkHandler(std::shared_ptr<Engine> engine, Walk walk)
    : EventHandler{std::move(engine)}, walk_{walk}, before_{knowledge_of(*this->engine)} {}

HandlerPtr WalkHandler::handle_events(const Event& event) {
  switch (event.type) {
    case EventType::tick: return step();
    // The player's own stop: the key or click is taken, and does nothing else.
    case EventType::key_down:
    case EventType::mouse_button_down: return main_screen(engine);
    default: return EventHandler::handle_events(event);
  }
}

HandlerPtr WalkHandler::step() {
  const std::vector<Cell> route = walk_route(walk_, before_);
  if (route.empty()) return main_screen(engine);
  Actor& player = *engine->player;
  const auto [x, y] = route.front();
  // A plain move, never an attack: a step the walk did not foresee is refused, and the refusal,
  // in the log, is why it stops.
  if (!handle_action(std::make_unique<MovementAction>(player, x - player.x, y - player.y))) return main_screen(engine);
  ++walk_.steps;
  if (!player.is_alive()) return game_over_screen(engine);
  if (player.level.requires_level_up()) return level_up_screen(engine);
  PlayerKnowledge after = knowledge_of(*engine);
  const std::optional<WalkStop> why = walk_stop(walk_, before_, after, walk_words());
  before_ = std::move(after);
  return why ? stop(*why) : self();
}

HandlerPtr WalkHandler::stop(const WalkStop& why) {
  if (!why.message.empty()) engine->message_log.add_message(why.message);
  return main_screen(engine);
}
