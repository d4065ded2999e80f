/*
 * Selecting a cell, whichever it is, returns to the map.
 */
#include "look_screen.hpp"

ActionOrHandler LookHandler::on_index_selected(int, int) { return main_screen(engine); }
