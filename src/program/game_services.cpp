#include "game_services.hpp"

#include "engine.hpp"
#include "entity.hpp"
#include "input_handlers.hpp"
#include "render_functions.hpp"
#include "save_codec.hpp"
#include "save_file.hpp"

namespace {
class GameServices final : public EngineServices {
 public:
  void render_status_panel(TCOD_Console& console, const Engine& engine) const override {
    render_bar(console, engine.player->fighter.hp(), engine.player->fighter.max_hp, 20);
    render_dungeon_level(console, engine.game_world->current_floor, {0, 47});
    render_names_at_mouse_location(console, 21, 44, engine);
  }

  void save(const Engine& engine, const std::string& filename) const override {
    // Encode and compress first, so a failure there leaves the old save untouched.
    const std::string payload = SaveCodec::encode(engine);
    save_file::write_atomically(filename, save_file::compress(payload));
  }

  std::shared_ptr<BaseEventHandler> single_target_screen(std::shared_ptr<Engine> engine,
                                                         TargetCallback callback) const override {
    return std::make_shared<SingleRangedAttackHandler>(std::move(engine), std::move(callback));
  }

  std::shared_ptr<BaseEventHandler> area_target_screen(std::shared_ptr<Engine> engine, int radius,
                                                       TargetCallback callback) const override {
    return std::make_shared<AreaRangedAttackHandler>(std::move(engine), radius, std::move(callback));
  }
};
}  // namespace

const EngineServices& game_services() {
  static const GameServices services;
  return services;
}
