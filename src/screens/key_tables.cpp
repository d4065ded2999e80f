#include "key_tables.hpp"

const std::map<Key, std::pair<int, int>> MOVE_KEYS{
    // Arrows and the navigation block.
    {Key::up, {0, -1}},
    {Key::down, {0, 1}},
    {Key::left, {-1, 0}},
    {Key::right, {1, 0}},
    {Key::home, {-1, -1}},
    {Key::end, {-1, 1}},
    {Key::page_up, {1, -1}},
    {Key::page_down, {1, 1}},
    // The numeric keypad, laid out like the directions it stands for.
    {Key::keypad_1, {-1, 1}},
    {Key::keypad_2, {0, 1}},
    {Key::keypad_3, {1, 1}},
    {Key::keypad_4, {-1, 0}},
    {Key::keypad_6, {1, 0}},
    {Key::keypad_7, {-1, -1}},
    {Key::keypad_8, {0, -1}},
    {Key::keypad_9, {1, -1}},
    // Letters under the right hand, for keyboards without a keypad.
    {Key::h, {-1, 0}},
    {Key::j, {0, 1}},
    {Key::k, {0, -1}},
    {Key::l, {1, 0}},
    {Key::y, {-1, -1}},
    {Key::u, {1, -1}},
    {Key::b, {-1, 1}},
    {Key::n, {1, 1}},
};

const std::set<Key> WAIT_KEYS{Key::period, Key::keypad_5, Key::clear};

const std::set<Key> CONFIRM_KEYS{Key::return_key, Key::keypad_enter};

const std::map<Key, int> CURSOR_Y_KEYS{
    {Key::up, -1},
    {Key::down, 1},
    {Key::page_up, -10},
    {Key::page_down, 10},
};
