// velkaran_soak: plays whole games without a window, through the same screens the window drives,
// checks the game's invariants after every event, and replays the recording of every game.
//
//   velkaran_soak --seed N --events N [--save-every TURNS] [--plain] [--game-seed N]
//                 [--keep-recordings DIR] [--tally] [--facts]
//
// The player picks its keys with a generator of its own, seeded from --seed; the game gets a
// Random of its own from the same seed, so a seed replays the same run. Every event is
// followed by a render of the current screen into an 80 x 50 console and by the checks of
// tests/support/invariants.hpp. Every --save-every turns the player saves and quits ('q'), and
// the title menu continues the game ('c'), which must be the game that was saved. A death leads
// back through the title menu to a new game, mostly by Escape (which deletes the save).
//
// Every game is recorded as the game records itself, beside its save in a folder of the soak's
// own (its working folder while it runs). When a game ends, its recording is replayed and every
// checkpoint in it must match; then it is deleted, or moved to --keep-recordings.
//
// --plain gives only keys a terminal can type (no mouse, no noise, no modifier but the Shift
// of '>') and starts each game with a chosen seed (--game-seed, counting up for the next games,
// or drawn from --seed), so that a kept recording's keys typed into `velkaran --seed S` play the
// same game.
//
// --facts prints a line on stdout for each game when it ends: its game seed, events, turns,
// deepest floor, the player's level, the saves, whether the player died, the items used and
// equipped, and the recording kept (so that games covering what a corpus needs can be picked).
//
// Exit status 0 with one summary line on stdout; 1 with a report naming the seed and the event
// on the first failure (an exception out of a screen, an exit request, a violated invariant, a
// save that does not load back equal, a recording whose replay differs); 2 on bad arguments.
#include <libtcod/console.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "components/consumable.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "event.hpp"
#include "event_handler.hpp"
#include "exceptions.hpp"
#include "game_map.hpp"
#include "game_over_screen.hpp"
#include "game_record.hpp"
#include "game_recorder.hpp"
#include "history_viewer.hpp"
#include "invariants.hpp"
#include "inventory_screens.hpp"
#include "key_tables.hpp"
#include "level_up_screen.hpp"
#include "look_screen.hpp"
#include "main_game_screen.hpp"
#include "main_loop.hpp"
#include "random.hpp"
#include "recording.hpp"
#include "replay.hpp"
#include "save_compare.hpp"
#include "save_file.hpp"
#include "score_table.hpp"
#include "screen.hpp"
#include "select_index_screen.hpp"
#include "setup_game.hpp"
#include "version.hpp"
#include "walk_screen.hpp"

namespace {

namespace fs = std::filesystem;
using XY = std::pair<int, int>;

// ---------------------------------------------------------------------------------------------
// Failures.

// Ends the run: what went wrong, without the seed and event, which the caller adds.
struct SoakFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string describe(const Event& event) {
  std::ostringstream out;
  switch (event.type) {
    case EventType::key_down:
    case EventType::key_up: {
      out << (event.type == EventType::key_down ? "key down " : "key up ");
      out << key_name(event.key) << " (key " << static_cast<int>(event.key) << ", mods " << static_cast<int>(event.mods)
          << ")";
      break;
    }
    case EventType::mouse_motion: out << "mouse motion to tile (" << event.tile_x << ", " << event.tile_y << ")"; break;
    case EventType::mouse_button_down:
    case EventType::mouse_button_up:
      out << "mouse button " << event.button << (event.type == EventType::mouse_button_down ? " down" : " up")
          << " on tile (" << event.tile_x << ", " << event.tile_y << ")";
      break;
    case EventType::mouse_wheel: out << "mouse wheel"; break;
    case EventType::text_input: out << "text input"; break;
    case EventType::window: out << "window event"; break;
    case EventType::quit: out << "quit"; break;
    case EventType::tick: out << "walk tick"; break;
    case EventType::other: out << "other event"; break;
  }
  return out.str();
}

Event make_event(EventType type, Key key = Key::unknown, Mods mods = mod_none, int x = 0, int y = 0, int button = 0) {
  Event event = Event::mouse_button_down(x, y, button);
  event.type = type;
  event.key = key;
  event.mods = mods;
  return event;
}

// ---------------------------------------------------------------------------------------------
// The player.

// Left and right of each modifier, and four bits of locks and the like that no key reads (the
// game's events carry none of them): ten draws, as the player always made.
constexpr std::array<Mods, 10> kModifierBits{mod_shift, mod_shift, mod_ctrl, mod_ctrl, mod_alt,
                                             mod_alt,   mod_none,  mod_none, mod_none, mod_none};
constexpr std::array<Key, 6> kLoneModifiers{Key::left_shift, Key::right_shift, Key::left_ctrl,
                                            Key::right_ctrl, Key::left_alt,    Key::right_alt};
// Keys no screen of a running game gives a meaning to, including values no key has.
constexpr std::array<Key, 16> kOddKeys{Key::unknown,
                                       Key::f1,
                                       Key::tab,
                                       Key::space,
                                       Key::backspace,
                                       Key::w,
                                       Key::z,
                                       Key::digit_1,
                                       Key::digit_0,
                                       Key::left_gui,
                                       Key::menu,
                                       static_cast<Key>(0xffff),
                                       static_cast<Key>(0x8000),
                                       static_cast<Key>(0x01ff),
                                       static_cast<Key>(0x0fff),
                                       Key::pause};
const std::array<XY, 8> kDirections{{{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}};

// The letter key `index` places after 'a'; 26 is the key after 'z' ('{').
Key letter(int index) { return static_cast<Key>(static_cast<int>(Key::a) + index); }

template <class T>
bool is(const HandlerPtr& handler) {
  return dynamic_cast<T*>(handler.get()) != nullptr;
}

// What a terminal can type, as the terminal front end reports it: letters, the digits (which it
// takes for the keypad's), '.', '/', '>' (Shift+'.'), Escape, Return and the arrows, with no
// modifier but the Shift of '>'. Nothing else: a plain run's keys can be typed into the game.
std::optional<Event> plainly(const Event& event) {
  if (event.type != EventType::key_down) return std::nullopt;
  const Key sym = event.key;
  if (sym == Key::period) return Event::key_down(Key::period, (event.mods & mod_shift) ? mod_shift : mod_none);
  if (sym == Key::keypad_enter) return Event::key_down(Key::return_key);
  if (sym == Key::clear) return Event::key_down(Key::keypad_5);
  const bool typed = (sym >= Key::a && sym <= Key::z) || (sym >= Key::keypad_0 && sym <= Key::keypad_9) ||
                     sym == Key::slash || sym == Key::escape || sym == Key::return_key || sym == Key::up ||
                     sym == Key::down || sym == Key::left || sym == Key::right;
  if (!typed) return std::nullopt;
  return Event::key_down(sym);
}

class Player {
 public:
  // `plain`: only what a terminal can type (see plainly()), and no noise.
  Player(std::uint64_t seed, bool plain) : gen_{seed ^ 0x5eed5eed5eed5eedULL}, plain_{plain} {
    for (const auto& [key, step] : MOVE_KEYS)
      if (!plain_ || plainly(Event::key_down(key))) keys_for_[step].push_back(key);
  }

  // Forgets every plan, for a new game or a loaded one.
  void reset() {
    goal_ = Goal{};
    aim_.reset();
    screen_events_ = 0;
    floor_turns_ = 0;
    descend_after_ = randint(80, 600);
  }

  void note_turn() { ++floor_turns_; }
  void note_new_floor() {
    floor_turns_ = 0;
    descend_after_ = randint(80, 600);
  }
  void note_screen_change() { screen_events_ = 0; }

  // On the game-over screen: true when the player walks away from it for a new game without
  // leaving it (as if the program were killed there). A plain player always leaves with Escape.
  bool abandons_game() { return !plain_ && chance(10); }

  // The next event for the current screen. A plain player draws again until it gets a key a
  // terminal can type, so that it keeps its plans and only their mouse and odd keys go.
  Event choose(const HandlerPtr& handler, Engine& engine) {
    ++screen_events_;
    if (!plain_) return choose_any(handler, engine);
    for (int tries = 0; tries < 100; ++tries)
      if (std::optional<Event> typed = plainly(choose_any(handler, engine))) return *typed;
    return key(Key::w);
  }

  // Keys for the title menu: nothing that quits or loads, then 'n'.
  Event on_title_menu() {
    if (!plain_) return title_menu_event();
    for (int tries = 0; tries < 100; ++tries)
      if (std::optional<Event> typed = plainly(title_menu_event())) return *typed;
    return key(Key::n);
  }

  // An event that no screen of a running game acts on, apart from where mouse motion moves the
  // cursor: key releases, text, wheel, window and unknown events, button releases.
  static bool is_noise(const Event& event) {
    return event.type != EventType::key_down && event.type != EventType::mouse_motion &&
           event.type != EventType::mouse_button_down && event.type != EventType::quit && event.type != EventType::tick;
  }

 private:
  Event choose_any(const HandlerPtr& handler, Engine& engine) {
    if (!plain_ && chance(3)) return noise(engine);
    if (is<MainGameEventHandler>(handler)) return on_main(engine);
    if (is<WalkHandler>(handler)) return on_walk();
    if (is<InventoryEventHandler>(handler)) return on_inventory(engine);
    if (is<LookHandler>(handler)) return on_look(engine);
    if (is<SelectIndexHandler>(handler)) return on_target(engine);
    if (is<LevelUpEventHandler>(handler)) return on_level_up();
    if (is<HistoryViewer>(handler)) return on_history();
    if (is<GameOverEventHandler>(handler)) return on_game_over(engine);
    return on_modal();  // the character sheet
  }

  Event title_menu_event() {
    if (chance(20)) return Event::mouse_motion(randint(-5, 90), randint(-5, 60));
    if (chance(20)) return key(pick(std::vector<Key>{Key::x, Key::unknown, Key::space, Key::return_key}));
    return key(Key::n, maybe_mods(30));
  }

  struct Goal {
    enum class Kind { none, use, drop } kind = Kind::none;
    int index = 0;
  };

  // ---- random choices ----
  int randint(int lo, int hi) { return std::uniform_int_distribution<int>{lo, hi}(gen_); }
  bool chance(int percent) { return randint(0, 99) < percent; }
  template <class T>
  T pick(const std::vector<T>& options) {
    return options[static_cast<std::size_t>(randint(0, static_cast<int>(options.size()) - 1))];
  }
  template <class T, std::size_t N>
  T pick(const std::array<T, N>& options) {
    return options[static_cast<std::size_t>(randint(0, static_cast<int>(N) - 1))];
  }
  Mods random_mods() {
    Mods mods = 0;
    for (Mods bit : kModifierBits)
      if (chance(25)) mods |= bit;
    if (chance(3)) mods = 0xff;  // every bit, those no modifier has among them
    return mods;
  }
  // Random modifiers `percent` of the time, else none.
  Mods maybe_mods(int percent) { return chance(percent) ? random_mods() : mod_none; }
  static Event key(Key sym, Mods mods = mod_none) { return Event::key_down(sym, mods); }

  // A tile for the pointer: mostly on the screen, sometimes far off it, as far as a recording
  // holds (a front end reports no farther than the console's edge, or -1).
  XY pointer_tile() {
    if (chance(80)) return {randint(0, 79), randint(0, 49)};
    constexpr int far = 1 << 16;
    const std::array<int, 8> wild{-far, -50000, -1, 80, 1000, far - 1, far, 43};
    return {chance(50) ? pick(wild) : randint(0, 79), chance(50) ? pick(wild) : randint(0, 49)};
  }

  Event noise(Engine& engine) {
    const auto [x, y] = pointer_tile();
    switch (randint(0, 8)) {
      case 0: return make_event(EventType::key_up, pick(kOddKeys), random_mods());
      case 1: return make_event(EventType::key_up, Key::return_key);
      case 2: return make_event(EventType::text_input, Key::a);
      case 3: return make_event(EventType::mouse_wheel, Key::unknown, mod_none, x, y);
      case 4: return make_event(EventType::window);
      case 5: return make_event(EventType::other, Key::escape);
      case 6: return make_event(EventType::mouse_button_up, Key::unknown, mod_none, x, y, randint(0, 5));
      case 7: {
        // A button release over the player's own tile.
        const Actor& player = *engine.player;
        return make_event(EventType::mouse_button_up, Key::unknown, mod_none, player.x, player.y, 1);
      }
      default: return make_event(EventType::key_up, Key::q, mod_shift);
    }
  }

  Event mouse_motion() {
    const auto [x, y] = pointer_tile();
    return Event::mouse_motion(x, y);
  }
  Event click() {
    const auto [x, y] = pointer_tile();
    return Event::mouse_button_down(x, y, chance(70) ? 1 : randint(0, 5));
  }

  // A move key for one step in `step`, sometimes with modifiers held (they change nothing on the
  // main screen, unless Shift turns '.' into '>', and '.' is not a move key).
  Event move_key(XY step, bool with_mods) {
    const Key sym = pick(keys_for_.at(step));
    return key(sym, with_mods && maybe_mods(10));
  }

  // ---- what the player knows ----
  static std::vector<Actor*> visible_monsters(const Engine& engine) {
    std::vector<Actor*> seen;
    const GameMap& map = *engine.game_map;
    for (Actor* actor : map.actors())
      if (actor != engine.player && map.visible(actor->x, actor->y)) seen.push_back(actor);
    return seen;
  }

  static int chebyshev(XY a, XY b) { return std::max(std::abs(a.first - b.first), std::abs(a.second - b.second)); }

  static Actor* nearest(const std::vector<Actor*>& actors, XY from) {
    Actor* best = nullptr;
    for (Actor* actor : actors)
      if (!best || chebyshev({actor->x, actor->y}, from) < chebyshev({best->x, best->y}, from)) best = actor;
    return best;
  }

  // The first step of a shortest walk to a tile for which `is_goal` holds, over walkable tiles
  // free of blocking entities (a goal tile may hold one: walking into it attacks).
  template <class Goal>
  static std::optional<XY> first_step(const Engine& engine, Goal is_goal) {
    const GameMap& map = *engine.game_map;
    const Actor& player = *engine.player;
    const int w = map.width;
    std::vector<char> blocked(static_cast<std::size_t>(w * map.height), 0);
    for (const auto& entity : map.entities)
      if (entity->blocks_movement && map.in_bounds(entity->x, entity->y)) blocked[entity->y * w + entity->x] = 1;
    std::vector<int> came_from(blocked.size(), -1);
    std::deque<int> queue;
    const int start = player.y * w + player.x;
    came_from[start] = start;
    queue.push_back(start);
    while (!queue.empty()) {
      const int at = queue.front();
      queue.pop_front();
      const int x = at % w;
      const int y = at / w;
      if (at != start && is_goal(x, y)) {
        int step = at;
        while (came_from[step] != start) step = came_from[step];
        return XY{step % w - player.x, step / w - player.y};
      }
      for (const auto& [dx, dy] : kDirections) {
        const int nx = x + dx;
        const int ny = y + dy;
        if (!map.in_bounds(nx, ny) || !map.tiles(nx, ny).walkable) continue;
        const int next = ny * w + nx;
        if (came_from[next] != -1) continue;
        if (blocked[next] && !is_goal(nx, ny)) continue;
        came_from[next] = at;
        queue.push_back(next);
      }
    }
    return std::nullopt;
  }

  template <class Kind>
  static std::optional<int> find_item(const Actor& player) {
    const auto& items = player.inventory.items;
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i]->consumable && dynamic_cast<const Kind*>(items[i]->consumable.get())) return static_cast<int>(i);
    return std::nullopt;
  }

  Event use(int index) {
    goal_ = {Goal::Kind::use, index};
    return key(Key::i);
  }

  // ---- the screens ----
  // A walk mostly goes on (its pace runs out); now and then the player moves the pointer, or
  // presses a key or clicks, which ends it.
  Event on_walk() {
    const int roll = randint(0, 99);
    if (roll < 85) return Event::tick();
    if (roll < 90) return mouse_motion();
    if (roll < 95) return click();
    return chance(50) ? key(pick(kOddKeys), maybe_mods(30)) : move_key(pick(kDirections), false);
  }

  Event on_main(Engine& engine) {
    goal_ = Goal{};
    aim_.reset();
    Actor& player = *engine.player;
    const GameMap& map = *engine.game_map;
    const XY here{player.x, player.y};
    const auto& items = player.inventory.items;
    const auto monsters = visible_monsters(engine);
    Actor* closest = nearest(monsters, here);

    // Looking around: every screen, the pointer, clicks that do nothing here.
    if (chance(4)) {
      switch (randint(0, 5)) {
        case 0: return key(Key::c);
        case 1: return key(Key::v);
        case 2: return key(Key::slash);
        case 3: return key(Key::i);
        case 4: return key(Key::d);
        default: return key(pick(kOddKeys), maybe_mods(50));
      }
    }
    if (chance(3)) return mouse_motion();
    if (chance(1)) return click();

    // Items.
    const int hp = player.fighter.hp();
    if (hp * 2 < player.fighter.max_hp) {
      if (auto potion = find_item<HealingConsumable>(player)) return use(*potion);
    }
    if (closest) {
      const int distance = chebyshev({closest->x, closest->y}, here);
      if (auto scroll = find_item<LightningDamageConsumable>(player); scroll && distance <= 4 && chance(50))
        return use(*scroll);
      if (auto scroll = find_item<ConfusionConsumable>(player); scroll && chance(30)) {
        aim_ = XY{closest->x, closest->y};
        return use(*scroll);
      }
      if (auto scroll = find_item<FireballDamageConsumable>(player); scroll && distance > 3 && chance(40)) {
        aim_ = XY{closest->x, closest->y};
        return use(*scroll);
      }
    }
    const bool try_any_equipment = chance(2);  // now and then wear something worse
    if (!closest && chance(2)) {
      // Aimed at nothing in particular: mostly refused, and the cursor tries elsewhere.
      auto scroll = find_item<FireballDamageConsumable>(player);
      if (!scroll) scroll = find_item<ConfusionConsumable>(player);
      if (scroll) return use(*scroll);
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
      const Item& item = *items[i];
      if (!item.equippable || player.equipment.item_is_equipped(item)) continue;
      const Item* worn =
          item.equippable->equipment_type == EquipmentType::WEAPON ? player.equipment.weapon : player.equipment.armor;
      const auto worth = [](const Item* it) {
        return it && it->equippable ? it->equippable->power_bonus + it->equippable->defense_bonus : -1;
      };
      if (worth(&item) > worth(worn) || (try_any_equipment && chance(30))) return use(static_cast<int>(i));
    }
    // A nearly full pack makes room now and then, so that new finds keep coming in.
    const bool pack_nearly_full = static_cast<int>(items.size()) >= player.inventory.capacity - 1;
    if (!items.empty() && (chance(1) || (pack_nearly_full && chance(10)))) {
      // Mostly something that is neither worn nor a scroll, so scrolls stay to be read.
      std::vector<int> spare;
      for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = *items[i];
        const bool scroll = item.consumable && !dynamic_cast<const HealingConsumable*>(item.consumable.get());
        if (!scroll && !player.equipment.item_is_equipped(item)) spare.push_back(static_cast<int>(i));
      }
      const int index = !spare.empty() && chance(90) ? pick(spare) : randint(0, static_cast<int>(items.size()) - 1);
      goal_ = {Goal::Kind::drop, index};
      return key(Key::d);
    }
    if (!items.empty() && chance(1)) return use(randint(0, static_cast<int>(items.size()) - 1));
    bool item_here = false;
    for (const Item* item : map.items())
      if (item->x == player.x && item->y == player.y) item_here = true;
    // One slot is kept free, so that an item dropped from a full pack is not picked up again.
    const bool room_in_pack = static_cast<int>(items.size()) < player.inventory.capacity - 1;
    if ((item_here && room_in_pack) || chance(1)) return key(Key::g, maybe_mods(10));

    // The way down.
    const bool on_stairs = here == map.downstairs_location;
    const bool descend = floor_turns_ > descend_after_;
    if (on_stairs && (descend || chance(5))) {
      // Left, right or both Shift keys, which are one Shift to the game; and the draw that once
      // added the locks, which no event carries: the runs draw what they always drew.
      const Mods mod = pick(std::vector<Mods>{mod_shift, mod_shift, mod_shift});
      static_cast<void>(chance(20));
      return key(Key::period, mod);
    }
    if (chance(1)) return key(Key::period, mod_shift);  // mostly refused: no stairs here

    // Explore, travel to the way down, or click somewhere to go there: not for a plain player,
    // whose keys are typed into the game, where a walk's steps come with the time between keys.
    if (!plain_ && chance(closest ? 2 : 12)) {
      switch (randint(0, 9)) {
        case 0: return key(Key::t);
        case 1: return Event::mouse_button_down(randint(0, map.width - 1), randint(0, map.height - 1), 1);
        case 2: return key(Key::o);
        default: return key(Key::x);
      }
    }

    // Walking: fight what is in sight, fetch items, explore, or head for the stairs.
    if (chance(5))
      return chance(20) ? key(pick(std::vector<Key>{Key::period, Key::keypad_5, Key::clear}))
                        : move_key(pick(kDirections), true);
    std::optional<XY> step;
    if (closest && chebyshev({closest->x, closest->y}, here) <= 8 && !descend)
      step = first_step(engine, [&](int x, int y) { return x == closest->x && y == closest->y; });
    if (!step && !descend && room_in_pack) {
      step = first_step(engine, [&](int x, int y) {
        if (!map.visible(x, y)) return false;
        for (const Item* item : map.items())
          if (item->x == x && item->y == y) return true;
        return false;
      });
    }
    if (!step && !descend) step = first_step(engine, [&](int x, int y) { return !map.explored(x, y); });
    if (!step) {
      step = first_step(engine, [&](int x, int y) { return XY{x, y} == map.downstairs_location; });
      if (!step && on_stairs) return key(Key::period, mod_shift);
    }
    if (!step) step = pick(kDirections);
    return move_key(*step, true);
  }

  Event on_inventory(Engine& engine) {
    const int size = static_cast<int>(engine.player->inventory.items.size());
    if (goal_.kind != Goal::Kind::none) {
      const int index = goal_.index;
      if (index < size && chance(10)) return key(pick(kLoneModifiers));  // the menu stays open
      goal_ = Goal{};
      if (index < size) {
        return key(letter(index), maybe_mods(10));
      }
    }
    switch (randint(0, 9)) {
      case 0:
      case 1:
        if (size > 0) return key(letter(randint(0, size - 1)));
        [[fallthrough]];
      case 2: return key(letter(randint(std::min(size, 26), 26)));  // nothing there
      case 3: return key(pick(kLoneModifiers), random_mods());
      case 4:
      case 5: return key(Key::escape);
      case 6: return click();
      case 7: return mouse_motion();
      default: return key(pick(kOddKeys), random_mods());
    }
  }

  // Moves the cursor toward `target` with the fewest modifier-multiplied steps that do not
  // overshoot, or confirms once it is there.
  Event steer_cursor(const Engine& engine, XY target) {
    const auto [cx, cy] = engine.mouse_location;
    const int dx = target.first - cx;
    const int dy = target.second - cy;
    if (dx == 0 && dy == 0) {
      switch (randint(0, 9)) {
        case 0: return Event::mouse_button_down(target.first, target.second, 1);
        case 1: return key(Key::keypad_enter);
        default: return key(Key::return_key, maybe_mods(10));
      }
    }
    const int reach = dx != 0 && dy != 0 ? std::min(std::abs(dx), std::abs(dy)) : std::max(std::abs(dx), std::abs(dy));
    struct Multiplier {
      int factor;
      Mods mods;
    };
    static constexpr std::array<Multiplier, 8> multipliers{{{1000, mod_shift | mod_ctrl | mod_alt},
                                                            {200, mod_ctrl | mod_alt},
                                                            {100, mod_shift | mod_alt},
                                                            {50, mod_shift | mod_ctrl},
                                                            {20, mod_alt},
                                                            {10, mod_ctrl},
                                                            {5, mod_shift},
                                                            {1, mod_none}}};
    Mods mod = mod_none;
    for (const Multiplier& m : multipliers) {
      if (m.factor <= reach) {
        mod = m.mods;
        break;
      }
    }
    static_cast<void>(chance(20));  // the draw that once added the locks, which no event carries
    const XY step{(dx > 0) - (dx < 0), (dy > 0) - (dy < 0)};
    return key(pick(keys_for_.at(step)), mod);
  }

  Event on_target(Engine& engine) {
    if (screen_events_ > 60 || chance(4)) return key(Key::escape);
    if (chance(3)) return Event::mouse_button_down(pick(std::vector<int>{-1, -50, 80, 500}), randint(-10, 60), 1);
    if (chance(3)) return key(pick(kLoneModifiers), random_mods());
    if (chance(3)) return mouse_motion();
    if (!aim_) {
      const auto monsters = visible_monsters(engine);
      if (Actor* closest = nearest(monsters, {engine.player->x, engine.player->y}))
        aim_ = XY{closest->x, closest->y};
      else
        aim_ = XY{randint(0, engine.game_map->width - 1), randint(0, engine.game_map->height - 1)};
    }
    const Event event = steer_cursor(engine, *aim_);
    if (event.type == EventType::key_down && CONFIRM_KEYS.contains(event.key)) aim_.reset();  // next: aim anew
    if (event.type == EventType::mouse_button_down) aim_.reset();
    return event;
  }

  Event on_look(Engine& engine) {
    if (chance(15)) {
      switch (randint(0, 3)) {
        case 0: return key(Key::return_key);
        case 1: return key(Key::escape);
        case 2: return click();
        default: return key(pick(kOddKeys));
      }
    }
    if (chance(10)) return mouse_motion();
    if (!aim_ || chance(10))
      aim_ = XY{randint(-5, engine.game_map->width + 5), randint(-5, engine.game_map->height + 5)};
    const Event event = steer_cursor(engine, *aim_);
    if (event.type == EventType::key_down && CONFIRM_KEYS.contains(event.key)) aim_.reset();
    return event;
  }

  Event on_level_up() {
    if (chance(30)) {
      switch (randint(0, 4)) {
        case 0: return key(letter(3 + randint(0, 22)));
        case 1: return key(Key::escape);
        case 2: return click();
        case 3: return key(pick(kLoneModifiers));
        default: return key(pick(kOddKeys), random_mods());
      }
    }
    return key(letter(randint(0, 2)), maybe_mods(20));
  }

  Event on_history() {
    if (chance(75))
      return key(pick(std::vector<Key>{Key::up, Key::down, Key::page_up, Key::page_down, Key::home, Key::end}),
                 maybe_mods(10));
    if (chance(30)) return click();  // clicks do nothing here
    return key(pick(kOddKeys));
  }

  Event on_game_over(Engine&) {
    // Escape deletes the dead character's save (in the soak's own folder) and ends the game.
    if (chance(30)) return key(Key::escape);
    if (chance(50)) return mouse_motion();
    if (chance(30)) return click();
    Key sym = pick(kOddKeys);
    return key(sym == Key::escape ? Key::x : sym, random_mods());
  }

  Event on_modal() {
    if (chance(20)) return key(pick(kLoneModifiers));
    if (chance(30)) return click();
    return key(pick(kOddKeys), random_mods());
  }

  std::mt19937_64 gen_;
  bool plain_;
  std::map<XY, std::vector<Key>> keys_for_;
  Goal goal_;
  std::optional<XY> aim_;
  int screen_events_ = 0;
  int floor_turns_ = 0;
  int descend_after_ = 200;
};

// ---------------------------------------------------------------------------------------------
// The run.

struct Options {
  std::uint64_t seed = 1;
  long long events = 10000;
  long long save_every = 300;  // turns; 0 never
  bool tally = false;          // report the events each screen received
  bool facts = false;          // a line of facts on stdout for each game that ends
  bool plain = false;          // only keys a terminal can type, and games with chosen seeds
  // The first game's seed, the next games' counting up from it; a plain run without it draws
  // them from --seed. Otherwise each game's seed is drawn as the title menu draws one.
  std::optional<std::uint64_t> game_seed;
  std::optional<fs::path> keep_recordings;  // verified recordings go there instead of away
};

struct Stats {
  long long events = 0;
  long long turns = 0;
  long long new_floors = 0;
  int deepest = 1;
  long long deaths = 0;
  long long saves_verified = 0;
  long long games = 0;
  long long recordings_verified = 0;
  long long checkpoints_verified = 0;
};

std::shared_ptr<Engine> engine_of(const HandlerPtr& handler) {
  auto* game = dynamic_cast<EventHandler*>(handler.get());
  if (!game || !game->engine) throw SoakFailure{"the current screen " + handler->description() + " has no game"};
  return game->engine;
}

// What one game did, for --facts.
struct GameFacts {
  long long first_event = 0;  // the run's event count when the game started
  int deepest = 1;
  int saves = 0;
  bool died = false;
  std::set<std::string> used;  // "Health Potion", "Lightning Scroll", ..., "equip Sword"
};

// What the new message `text` says the player did with an item, if anything.
std::optional<std::string> item_use_in(std::string_view text) {
  if (text.starts_with("You consume the ")) return "Health Potion";
  if (text.starts_with("A lighting bolt strikes")) return "Lightning Scroll";
  if (text.starts_with("The eyes of the ")) return "Confusion Scroll";
  if (text.find("engulfed in a fiery explosion") != std::string_view::npos) return "Fireball Scroll";
  if (text.starts_with("You equip the ")) {
    std::string item{text.substr(14)};
    if (!item.empty() && item.back() == '.') item.pop_back();
    return "equip " + item;
  }
  return std::nullopt;
}

// How a screen asked the program to end, if it did: what the main loop does next is the
// soak's to do.
enum class Exit { none, save_and_quit, quit_without_saving };
struct Delivery {
  HandlerPtr next;
  Exit exit = Exit::none;
};

// The checkpoints a recording holds (each one compared by a replay that matched).
long long checkpoints_in(const fs::path& path) {
  recording::Reader reader{path.string()};
  long long count = 0;
  while (const std::optional<recording::Item> item = reader.next())
    if (std::holds_alternative<recording::Checkpoint>(*item)) ++count;
  return count;
}

class Soak {
 public:
  explicit Soak(const Options& options)
      : options_{options},
        game_rng_{options.seed},
        player_{options.seed, options.plain},
        seed_source_{options.seed ^ 0x9e3779b97f4a7c15ULL},
        console_{tcod::new_console(80, 50)},
        home_{fs::current_path()},
        dir_{fs::temp_directory_path() /
             ("velkaran-soak-" + std::to_string(::getpid()) + "-" + std::to_string(options.seed))} {
    fs::create_directories(dir_);
    if (options_.keep_recordings) fs::create_directories(*options_.keep_recordings);
    // The game saves, continues and deletes its save in the working folder, as it does when
    // played: here the soak's own, so that nothing of the user's is touched.
    fs::current_path(dir_);
  }
  ~Soak() {
    std::error_code ignored;
    fs::current_path(home_, ignored);
    fs::remove_all(dir_, ignored);
  }
  Soak(const Soak&) = delete;
  Soak& operator=(const Soak&) = delete;

  int run() {
    try {
      start_game();
      while (stats_.events < options_.events) {
        if (is<GameOverEventHandler>(handler_) && player_.abandons_game()) {
          end_game();
          start_game();
          continue;
        }
        step();
      }
      end_game();
    } catch (const SoakFailure& failure) {
      return fail(failure.what());
    } catch (const std::exception& failure) {
      return fail("outside a screen: " + failure_report(failure));
    }
    const auto& s = stats_;
    std::cout << "velkaran_soak seed " << options_.seed << (options_.plain ? " (plain)" : "") << ": events " << s.events
              << ", turns " << s.turns << ", games " << s.games << ", floors " << s.new_floors << ", deepest floor "
              << s.deepest << ", deaths " << s.deaths << ", saves verified " << s.saves_verified
              << ", recordings verified " << s.recordings_verified << " (checkpoints " << s.checkpoints_verified << ")"
              << std::endl;
    if (options_.tally) {
      std::cerr << "events per screen:";
      for (const auto& [screen, events] : tally_) std::cerr << " " << screen << " " << events << ";";
      std::cerr << std::endl;
    }
    return 0;
  }

 private:
  int fail(const std::string& what) {
    std::cerr << "velkaran_soak: FAILED at seed " << options_.seed << ", event " << stats_.events;
    if (last_event_) std::cerr << " (" << describe(*last_event_) << " on " << last_screen_ << ")";
    std::cerr << ":\n" << what << std::endl;
    if (!recording_path_.empty()) {
      // The game that failed, recorded up to the failure, for --replay.
      recorder_->finished();
      try {
        std::cerr << "its recording: " << keep_failed(std::exchange(recording_path_, {})).string() << std::endl;
      } catch (const std::exception& failure) {
        std::cerr << "its recording could not be kept: " << failure.what() << std::endl;
      }
    }
    std::cerr << "replay: velkaran_soak --seed " << options_.seed << " --events " << stats_.events << " --save-every "
              << options_.save_every << (options_.plain ? " --plain" : "");
    if (options_.game_seed) std::cerr << " --game-seed " << *options_.game_seed;
    std::cerr << std::endl;
    return 1;
  }

  // What the program makes when it starts: a recorder of its own, with its title menu. The
  // recorder of the run before goes with it, as the program it stands for has ended.
  HandlerPtr start_program(std::optional<std::uint64_t> chosen_seed) {
    recorder_ = std::make_unique<GameRecorder>(GameRecorder::Options{.folder = (dir_ / recording::folder).string(),
                                                                     .front_end = "soak",
                                                                     .game_version = VELKARAN_VERSION,
                                                                     .records = &records_,
                                                                     .clock = nullptr},
                                               notes_);
    return main_menu(game_rng_, chosen_seed, recorder_.get());
  }

  std::optional<std::uint64_t> next_game_seed() {
    if (options_.game_seed) return *options_.game_seed + static_cast<std::uint64_t>(stats_.games);
    if (options_.plain) return seed_source_();
    return std::nullopt;
  }

  // Through the title menu, as after a death in the window; the recorder starts the game's
  // recording.
  void start_game() {
    HandlerPtr menu = start_program(next_game_seed());
    for (int tries = 0; !is<MainGameEventHandler>(menu); ++tries) {
      if (tries > 1000) throw SoakFailure{"the title menu never started a game"};
      const Event event = player_.on_title_menu();
      last_event_ = event;
      last_screen_ = menu->description();
      menu = deliver(menu, event).next;
      render(*menu);
    }
    handler_ = menu;
    engine_ = engine_of(handler_);
    ++stats_.games;
    recording_path_ = recorder_->path();
    if (recording_path_.empty()) throw SoakFailure{"the new game is not recorded: " + notes_.str()};
    floor_ = engine_->game_world->current_floor;
    facts_ = GameFacts{};
    facts_.first_event = stats_.events;
    facts_.deepest = floor_;
    turns_since_save_ = 0;
    player_.reset();
    log_watch_.reset();
    check(*engine_, true);
  }

  // Hands `event` to `handler` as the main loop does, with the recorder told before and after.
  Delivery deliver(const HandlerPtr& handler, const Event& event) {
    const Event read = handler->with_command(event, key_bindings());
    recorder_->handing(*handler, read);
    HandlerPtr next;
    try {
      next = handler->handle_events(read);
    } catch (const Impossible& refusal) {
      throw SoakFailure{"a refusal escaped the screen: " + std::string{refusal.what()}};
    } catch (const std::exception& failure) {
      throw SoakFailure{"the screen failed: " + failure_report(failure)};
    } catch (const SaveAndQuit&) {
      return {handler, Exit::save_and_quit};
    } catch (const QuitWithoutSaving&) {
      return {handler, Exit::quit_without_saving};
    } catch (const ExitRequest&) {
      throw SoakFailure{"the screen asked to end the program"};
    }
    if (!next) throw SoakFailure{handler->description() + " returned no screen"};
    recorder_->handled(*next);
    return {next};
  }

  void render(BaseEventHandler& handler) {
    for (TCOD_ConsoleTile& tile : *console_) tile = {' ', {255, 255, 255, 255}, {0, 0, 0, 255}};
    try {
      handler.on_render(*console_);
    } catch (const std::exception& failure) {
      throw SoakFailure{handler.description() + " could not be drawn: " + failure_report(failure)};
    }
  }

  void check(const Engine& engine, bool full_log_check) {
    std::vector<std::string> problems = invariants::violations(engine);
    for (std::string& problem : log_watch_.observe(engine.message_log, full_log_check)) problems.push_back(problem);
    if (problems.empty()) return;
    std::string report = "invariants violated:";
    for (const std::string& problem : problems) report += "\n  " + problem;
    throw SoakFailure{report};
  }

  // Whether the event just handled cost a turn: only an action that was performed leads to a
  // fresh main, level-up or game-over screen, apart from leaving a menu (which also leads to
  // a fresh main screen), so the menus count only for the events that choose something.
  static bool turn_passed(const HandlerPtr& before, const HandlerPtr& after, const Event& event,
                          std::size_t carried_before) {
    if (after == before) return false;
    if (!is<MainGameEventHandler>(after) && !is<LevelUpEventHandler>(after) && !is<GameOverEventHandler>(after))
      return false;
    if (is<MainGameEventHandler>(before)) return true;
    if (is<InventoryEventHandler>(before)) {
      const long long index = static_cast<long long>(event.key) - static_cast<long long>(Key::a);
      return event.type == EventType::key_down && 0 <= index && index < static_cast<long long>(carried_before);
    }
    if (is<SelectIndexHandler>(before) && !is<LookHandler>(before)) {
      if (event.type == EventType::key_down) return CONFIRM_KEYS.contains(event.key);
      return event.type == EventType::mouse_button_down && event.button == 1;  // off the map it cancels
    }
    return false;
  }

  void step() {
    // Every --save-every turns the player saves and quits ('q'), and starts the game again.
    const bool save_due =
        options_.save_every > 0 && turns_since_save_ >= options_.save_every && is<MainGameEventHandler>(handler_);
    const Event event = save_due ? Event::key_down(Key::q) : player_.choose(handler_, *engine_);
    const HandlerPtr before = handler_;
    const std::size_t carried = engine_->player->inventory.items.size();
    const std::size_t log_size = engine_->message_log.size();
    const XY mouse = engine_->mouse_location;
    const std::int64_t turn_before = engine_->turn;
    last_event_ = event;
    last_screen_ = before->description();
    ++stats_.events;
    if (options_.tally) ++tally_[last_screen_];

    const Delivery delivery = deliver(before, event);
    if (delivery.exit == Exit::save_and_quit) return save_and_continue();
    if (delivery.exit == Exit::quit_without_saving) {
      // Leaving the dead character's screen: its save is gone, and the program would end.
      end_game();
      return start_game();
    }
    if (save_due) throw SoakFailure{"'q' did not save and quit"};
    handler_ = delivery.next;
    render(*handler_);
    const std::shared_ptr<Engine> engine = engine_of(handler_);
    if (engine != engine_) throw SoakFailure{"the screen switched to another game"};

    if (Player::is_noise(event) &&
        (handler_ != before || engine->message_log.size() != log_size || engine->mouse_location != mouse))
      throw SoakFailure{"an event no screen uses changed the game or the screen"};
    if (event.type == EventType::mouse_motion && !engine->game_map->in_bounds(event.tile_x, event.tile_y) &&
        engine->mouse_location != mouse)
      throw SoakFailure{"mouse motion off the map moved the cursor"};

    // The whole log is compared now and then (and at every save); each event compares its end.
    const bool full_log_check = stats_.events % 1024 == 0;
    // A walk's step is a turn too, whether the walk goes on or stops after it.
    if (turn_passed(before, handler_, event, carried) || (is<WalkHandler>(before) && engine->turn != turn_before)) {
      ++stats_.turns;
      ++turns_since_save_;
      player_.note_turn();
    }
    if (handler_ != before) player_.note_screen_change();
    if (is<GameOverEventHandler>(handler_) && !is<GameOverEventHandler>(before)) {
      ++stats_.deaths;
      facts_.died = true;
    }
    // A repeated message stacks onto the last one: only the messages added are new.
    for (std::size_t i = log_size; options_.facts && i < engine->message_log.size(); ++i)
      if (std::optional<std::string> use = item_use_in(engine->message_log[i].plain_text)) facts_.used.insert(*use);

    const int floor = engine->game_world->current_floor;
    if (floor != floor_) {
      if (floor < floor_) throw SoakFailure{"the floor number went down"};
      stats_.new_floors += floor - floor_;
      stats_.deepest = std::max(stats_.deepest, floor);
      facts_.deepest = std::max(facts_.deepest, floor);
      floor_ = floor;
      player_.note_new_floor();
    }
    check(*engine, full_log_check);
  }

  // After 'q', what the program does: saves through the game's store (the recorder), ends;
  // started again, 'c' on the title menu continues the saved game, which must be the same game,
  // in the same recording.
  void save_and_continue() {
    check(*engine_, true);
    const std::string saved = save_compare::canonical_payload(*engine_);
    std::ostringstream said;  // "Game saved."
    try {
      save_game(*handler_, save_filename, said);
    } catch (const std::exception& failure) {
      throw SoakFailure{"the game could not be saved: " + failure_report(failure)};
    }
    recorder_->finished();

    HandlerPtr menu = start_program(std::nullopt);
    last_event_ = Event::key_down(Key::c);
    last_screen_ = menu->description();
    const HandlerPtr continued = deliver(menu, *last_event_).next;
    if (!is<MainGameEventHandler>(continued))
      throw SoakFailure{"the title menu did not continue the saved game (" + continued->description() + ")"};
    const std::shared_ptr<Engine> loaded = engine_of(continued);
    const std::string reloaded = save_compare::canonical_payload(*loaded);
    if (reloaded != saved)
      throw SoakFailure{"the loaded game differs from the saved one:\n" +
                        save_compare::first_difference(saved, reloaded)};
    std::vector<std::string> problems = invariants::violations(*loaded);
    if (!problems.empty()) throw SoakFailure{"the loaded game is inconsistent: " + problems.front()};
    if (recorder_->path() != recording_path_)
      throw SoakFailure{"the continued game is recorded in \"" + recorder_->path() + "\", not in its own recording " +
                        recording_path_ + notes_.str()};

    engine_ = loaded;
    handler_ = continued;
    render(*handler_);
    log_watch_.reset();
    log_watch_.observe(engine_->message_log);
    player_.reset();
    turns_since_save_ = 0;
    ++stats_.saves_verified;
    ++facts_.saves;
  }

  // The game is over, or the run is: its recording is closed and replayed, and every checkpoint
  // in it must match; then it is deleted, or kept with --keep-recordings.
  void end_game() {
    recorder_->finished();
    const fs::path path = std::exchange(recording_path_, {});
    const std::string game = "game " + std::to_string(stats_.games) + " (game seed " + seed_text(engine_->seed.value) +
                             (engine_->seed.fixed ? ", chosen" : "") + ")";
    if (!notes_.str().empty())
      throw SoakFailure{"the recording of " + game + " could not be written: " + notes_.str() +
                        "\n  recording: " + keep_failed(path).string()};
    ReplayOutcome outcome;
    try {
      outcome = verify_recording(path.string(), VELKARAN_VERSION);
    } catch (const std::exception& failure) {
      throw SoakFailure{"the recording of " + game + " cannot be replayed: " + failure.what() +
                        "\n  recording: " + keep_failed(path).string()};
    }
    std::string difference = outcome.difference.value_or("");
    const std::uint64_t state = recording::state_checksum(*engine_);
    if (difference.empty() && (outcome.turns != engine_->turn || outcome.state != state))
      difference = "the replay ended at turn " + std::to_string(outcome.turns) + " (checksum " +
                   seed_text(outcome.state) + "), the game at turn " + std::to_string(engine_->turn) + " (" +
                   seed_text(state) + ")";
    if (!difference.empty())
      throw SoakFailure{"the replay of " + game + " differs from the game played: " + difference +
                        "\n  recording: " + keep_failed(path).string()};
    check_story(outcome, game, path);
    ++stats_.recordings_verified;
    stats_.checkpoints_verified += checkpoints_in(path);
    fs::path kept;
    if (options_.keep_recordings)
      kept = keep(path, *options_.keep_recordings);
    else
      fs::remove(path);
    if (options_.facts) print_facts(kept);
  }

  // A death wrote one story, which the replay of the recording makes again to the byte; the
  // stories of games given up for a new one are not compared here (the replay of the new
  // game's recording does not end them).
  void check_story(const ReplayOutcome& outcome, const std::string& game, const fs::path& path) {
    std::vector<fs::path> deaths;
    std::error_code none_yet;
    for (const auto& entry : fs::directory_iterator{fs::path{records_.options().folder}, none_yet}) {
      if (entry.path().extension() != game_record::extension) continue;
      if (save_file::read_all(entry.path().string()).find("\nKilled by:") != std::string::npos)
        deaths.push_back(entry.path());
      else
        fs::remove(entry.path());
    }
    if (deaths.size() != (facts_.died ? 1u : 0u))
      throw SoakFailure{game + (facts_.died ? " died" : " lives") + " but wrote " + std::to_string(deaths.size()) +
                        " stories of a death\n  recording: " + keep_failed(path).string()};
    if (deaths.empty()) return;
    if (save_file::read_all(deaths.front().string()) != outcome.story.value_or(""))
      throw SoakFailure{"the story --verify makes of " + game + " is not the one written at its death: " +
                        deaths.front().string() + "\n  recording: " + keep_failed(path).string()};
    fs::remove(deaths.front());
  }

  void print_facts(const fs::path& kept) const {
    std::cout << "game " << stats_.games << ": seed " << seed_text(engine_->seed.value) << ", events "
              << stats_.events - facts_.first_event << ", turns " << engine_->turn << ", deepest floor "
              << facts_.deepest << ", level " << engine_->player->level.current_level << ", saves " << facts_.saves
              << (facts_.died ? ", died" : ", alive") << ", used:";
    for (const std::string& use : facts_.used) std::cout << " [" << use << "]";
    if (!kept.empty()) std::cout << ", kept " << kept.filename().string();
    std::cout << std::endl;
  }

  // Moves a recording out of the scratch folder, which goes at the end, into `folder` under a
  // name that says which run and game it was. Returns where it went.
  fs::path keep(const fs::path& recording, const fs::path& folder) {
    const std::string base = "soak-" + std::to_string(options_.seed) + (options_.plain ? "-plain" : "") + "-game" +
                             std::to_string(stats_.games);
    fs::path target = folder / (base + recording::extension);
    for (int n = 2; fs::exists(target); ++n) target = folder / (base + "-" + std::to_string(n) + recording::extension);
    fs::copy_file(recording, target);  // the scratch folder may be on another file system
    fs::remove(recording);
    return target;
  }
  // A failed game's recording: with the kept ones, or in the temporary folder.
  fs::path keep_failed(const fs::path& recording) {
    return keep(recording, options_.keep_recordings.value_or(fs::temp_directory_path()));
  }

  Options options_;
  Random game_rng_;
  Player player_;
  std::mt19937_64 seed_source_;  // the chosen seeds of a plain run without --game-seed
  tcod::ConsolePtr console_;
  fs::path home_;             // the working folder the soak was started in
  fs::path dir_;              // the soak's own working folder while it runs
  std::ostringstream notes_;  // what the recorder could not write
  // The story and score of each game that ends, in records/ of the soak's folder.
  game_record::GameRecords records_{
      {.folder = (dir_ / "records").string(), .scores_file = score_table::filename, .game_version = VELKARAN_VERSION},
      notes_};
  std::unique_ptr<GameRecorder> recorder_;  // the current program run's
  std::string recording_path_;              // the current game's recording
  HandlerPtr handler_;
  std::shared_ptr<Engine> engine_;
  invariants::MessageLogWatch log_watch_;
  Stats stats_;
  int floor_ = 1;
  long long turns_since_save_ = 0;
  GameFacts facts_;  // the current game's, for --facts
  std::optional<Event> last_event_;
  std::string last_screen_;
  std::map<std::string, long long> tally_;  // events per screen, with --tally
};

long long parse_number(const std::string& flag, const char* text) {
  try {
    std::size_t used = 0;
    const long long value = std::stoll(text, &used);
    if (used != std::string{text}.size() || value < 0) throw std::invalid_argument{"bad"};
    return value;
  } catch (const std::exception&) {
    throw std::invalid_argument{flag + " needs a non-negative number, not \"" + text + "\""};
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string flag = argv[i];
      if (flag == "--tally" || flag == "--plain" || flag == "--facts") {
        (flag == "--tally" ? options.tally : flag == "--plain" ? options.plain : options.facts) = true;
        continue;
      }
      if (i + 1 >= argc) throw std::invalid_argument{flag + " needs a value"};
      const char* text = argv[++i];
      if (flag == "--keep-recordings") {
        options.keep_recordings = fs::absolute(text);
      } else if (flag == "--game-seed") {
        options.game_seed = parse_seed(text);
        if (!options.game_seed) throw std::invalid_argument{"not a seed: \"" + std::string{text} + "\""};
      } else {
        const long long value = parse_number(flag, text);
        if (flag == "--seed")
          options.seed = static_cast<std::uint64_t>(value);
        else if (flag == "--events")
          options.events = value;
        else if (flag == "--save-every")
          options.save_every = value;
        else
          throw std::invalid_argument{"unknown option " + flag};
      }
    }
  } catch (const std::invalid_argument& error) {
    std::cerr << "velkaran_soak: " << error.what() << "\n"
              << "usage: velkaran_soak --seed N --events N [--save-every TURNS] [--plain] [--game-seed N]\n"
              << "                     [--keep-recordings DIR] [--tally] [--facts]" << std::endl;
    return 2;
  }
  try {
    return Soak{options}.run();
  } catch (const std::exception& failure) {
    std::cerr << "velkaran_soak: " << failure.what() << std::endl;
    return 1;
  }
}
