#pragma once
// The default key tables; the main loop reads the keys in force from key_bindings().
#include <map>
#include <set>
#include <utility>

#include "event.hpp"

extern const std::map<Key, std::pair<int, int>> MOVE_KEYS;
extern const std::set<Key> WAIT_KEYS;
extern const std::set<Key> CONFIRM_KEYS;
extern const std::map<Key, int> CURSOR_Y_KEYS;
