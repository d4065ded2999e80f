#include "terminal_keys.hpp"

// ncurses' function-like macros (erase(), move(), clear()...) would also rewrite member calls.
#define NCURSES_NOMACROS
#include <curses.h>

#include <string_view>

#include "key_names.hpp"

namespace {
constexpr wchar_t escape_code = 0x1b;
// ncurses numbers the keys it is taught by define_key with codes of our choosing; these sit
// well above its own codes and those it gives the terminal's named keys.
constexpr int alt_code_base = 0x2000;
constexpr int sequence_code_base = 0x2100;

Event key(Key key, Mods mods = mod_none) { return Event::key_down(key, mods); }

// A key that typed a character.
Event typed(Key key, wchar_t ch, Mods mods = mod_none) {
  Event event = Event::key_down(key, mods);
  event.character = static_cast<char32_t>(ch);
  return event;
}

std::optional<Event> with_alt(std::optional<Event> event) {
  if (event) {
    event->mods |= mod_alt;
    event->character = 0;
  }
  return event;
}

Key offset(Key first, int by) { return static_cast<Key>(static_cast<int>(first) + by); }

}  // namespace

std::optional<Event> key_for_character(wchar_t ch) {
  if (ch >= 'a' && ch <= 'z') return typed(offset(Key::a, ch - 'a'), ch);
  if (ch >= 'A' && ch <= 'Z') return typed(offset(Key::a, ch - 'A'), ch, mod_shift);
  if (ch == '0') return typed(Key::keypad_0, ch);
  if (ch >= '1' && ch <= '9') return typed(offset(Key::keypad_1, ch - '1'), ch);
  switch (ch) {
    case '\r': return key(Key::return_key);
    case '\t': return key(Key::tab);
    case escape_code: return key(Key::escape);
    case 0x7f: return key(Key::backspace);  // what most terminals send for Backspace
    case ' ': return typed(Key::space, ch);
    default: break;
  }
  // The rest of the control characters are Ctrl with a letter (Ctrl+J is the line feed).
  if (ch >= 1 && ch <= 26) return key(offset(Key::a, ch - 1), mod_ctrl);
  if (ch < 0x80) {
    if (const auto at = shifted_symbols.find(static_cast<char>(ch)); at != std::string_view::npos)
      return typed(*key_of_character(static_cast<unsigned char>(unshifted_symbols[at])), ch, mod_shift);
    if (const std::optional<Key> plain = key_of_character(static_cast<char32_t>(ch))) return typed(*plain, ch);
    return std::nullopt;
  }
  // Keys of other layouts: the game has no names for them, but they are keys all the same.
  if (ch >= 0xa0 && ch <= 0x10ffff && !(ch >= 0xd800 && ch <= 0xdfff)) return typed(Key::unknown, ch);
  return std::nullopt;
}

std::optional<Event> key_for_code(int code) {
  if (code >= KEY_F(1) && code <= KEY_F(12)) return key(offset(Key::f1, code - KEY_F(1)));
  switch (code) {
    case KEY_UP: return key(Key::up);
    case KEY_DOWN: return key(Key::down);
    case KEY_LEFT: return key(Key::left);
    case KEY_RIGHT: return key(Key::right);
    case KEY_HOME: return key(Key::home);
    case KEY_END: return key(Key::end);
    case KEY_PPAGE: return key(Key::page_up);
    case KEY_NPAGE: return key(Key::page_down);
    case KEY_SR: return key(Key::up, mod_shift);  // terminfo's "scroll back" is xterm's Shift+Up
    case KEY_SF: return key(Key::down, mod_shift);
    case KEY_SLEFT: return key(Key::left, mod_shift);
    case KEY_SRIGHT: return key(Key::right, mod_shift);
    case KEY_SHOME: return key(Key::home, mod_shift);
    case KEY_SEND: return key(Key::end, mod_shift);
    case KEY_SPREVIOUS: return key(Key::page_up, mod_shift);
    case KEY_SNEXT: return key(Key::page_down, mod_shift);
    // The keypad in application mode (Num Lock on, where the terminal tells it apart).
    case KEY_A1: return key(Key::keypad_7);
    case KEY_A3: return key(Key::keypad_9);
    case KEY_B2: return key(Key::keypad_5);
    case KEY_C1: return key(Key::keypad_1);
    case KEY_C3: return key(Key::keypad_3);
    case KEY_ENTER: return key(Key::keypad_enter);
    // The keypad's middle key with Num Lock off, as X names it.
    case KEY_BEG: return key(Key::clear);
    case KEY_BACKSPACE: return key(Key::backspace);
    case KEY_DC: return key(Key::delete_key);
    case KEY_IC: return key(Key::insert);
    case KEY_BTAB: return key(Key::tab, mod_shift);
    default: return std::nullopt;
  }
}

Mods xterm_modifiers(int parameter) {
  // xterm sends 1 + a bit mask: 1 Shift, 2 Alt, 4 Ctrl.
  const int bits = parameter - 1;
  Mods mods = mod_none;
  if (bits & 1) mods |= mod_shift;
  if (bits & 2) mods |= mod_alt;
  if (bits & 4) mods |= mod_ctrl;
  return mods;
}

const std::vector<KnownSequence>& known_sequences() {
  static const std::vector<KnownSequence> sequences{
      // The cursor keys in both of the modes terminals have: an entry names only one of them,
      // and a terminal is in the other one until the game's first frame after a stop.
      {"\033[A", Key::up},
      {"\033[B", Key::down},
      {"\033[C", Key::right},
      {"\033[D", Key::left},
      {"\033OA", Key::up},
      {"\033OB", Key::down},
      {"\033OC", Key::right},
      {"\033OD", Key::left},
      // Home and End as xterm, tmux, screen, rxvt and the Linux console send them.
      {"\033[H", Key::home},
      {"\033[F", Key::end},
      {"\033OH", Key::home},
      {"\033OF", Key::end},
      {"\033[1~", Key::home},
      {"\033[4~", Key::end},
      {"\033[7~", Key::home},
      {"\033[8~", Key::end},
      {"\033[5~", Key::page_up},
      {"\033[6~", Key::page_down},
      // The keypad's middle key with Num Lock off: xterm's, and the Linux console's.
      {"\033OE", Key::clear},
      {"\033[E", Key::clear},
      {"\033[G", Key::clear},
      // The keypad in application mode (DECKPAM), which tmux and screen pass on as it is while
      // their own entries name none of it.
      {"\033Op", Key::keypad_0},
      {"\033Oq", Key::keypad_1},
      {"\033Or", Key::keypad_2},
      {"\033Os", Key::keypad_3},
      {"\033Ot", Key::keypad_4},
      {"\033Ou", Key::keypad_5},
      {"\033Ov", Key::keypad_6},
      {"\033Ow", Key::keypad_7},
      {"\033Ox", Key::keypad_8},
      {"\033Oy", Key::keypad_9},
      {"\033OM", Key::keypad_enter},
      {"\033On", Key::keypad_period},
      {"\033Ok", Key::keypad_plus},
      {"\033Om", Key::keypad_minus},
      {"\033Oj", Key::keypad_multiply},
      {"\033Oo", Key::keypad_divide},
      {"\033Ol", Key::keypad_comma},
  };
  return sequences;
}

const std::vector<NamedKey>& named_keys() {
  static const std::vector<NamedKey> keys = [] {
    std::vector<NamedKey> list;
    // xterm's names: the bare name is the key with Shift, a suffix 3 to 8 its modifier parameter.
    const std::pair<const char*, Key> modified[] = {
        {"kUP", Key::up},         {"kDN", Key::down},   {"kLFT", Key::left},    {"kRIT", Key::right},
        {"kHOM", Key::home},      {"kEND", Key::end},   {"kPRV", Key::page_up}, {"kNXT", Key::page_down},
        {"kDC", Key::delete_key}, {"kIC", Key::insert},
    };
    for (const auto& [name, modified_key] : modified) {
      list.push_back({name, modified_key, xterm_modifiers(2)});
      for (int parameter = 3; parameter <= 8; ++parameter)
        list.push_back({name + std::to_string(parameter), modified_key, xterm_modifiers(parameter)});
    }
    const NamedKey keypad[] = {
        {"ka2", Key::keypad_8, mod_none},        {"kb1", Key::keypad_4, mod_none},
        {"kb3", Key::keypad_6, mod_none},        {"kc2", Key::keypad_2, mod_none},
        {"kp5", Key::clear, mod_none},           {"kpZRO", Key::keypad_0, mod_none},
        {"kpDOT", Key::keypad_period, mod_none}, {"kpADD", Key::keypad_plus, mod_none},
        {"kpSUB", Key::keypad_minus, mod_none},  {"kpMUL", Key::keypad_multiply, mod_none},
        {"kpDIV", Key::keypad_divide, mod_none}, {"kpCMA", Key::keypad_comma, mod_none},
    };
    list.insert(list.end(), std::begin(keypad), std::end(keypad));
    return list;
  }();
  return keys;
}

TerminalKeys::TerminalKeys() {
  for (const NamedKey& named : named_keys()) {
    const char* sequence = tigetstr(named.capability.c_str());
    if (sequence == nullptr || sequence == reinterpret_cast<char*>(-1)) continue;
    if (const int code = key_defined(sequence); code > 0) codes_.emplace(code, key(named.key, named.mods));
  }
  // What terminfo leaves out: the terminal's own names come first.
  int next_code = sequence_code_base;
  for (const KnownSequence& known : known_sequences()) {
    if (key_defined(known.bytes) != 0) continue;
    if (define_key(known.bytes, next_code) == OK) codes_.emplace(next_code, key(known.key));
    ++next_code;
  }
  // Alt with a character: Escape and the character, sent together. ncurses learns each one as
  // a key, so it tells them from a lone Escape by its ESCDELAY. Escape with '[' or 'O' begins
  // the terminal's own sequences, and a sequence the terminal already has stays its own. With a
  // control character it is Ctrl+Alt with a letter.
  for (wchar_t ch = 1; ch <= 0x7f; ++ch) {
    if (ch == '[' || ch == 'O' || ch == escape_code || ch == '\r') continue;
    if (!key_for_character(ch)) continue;
    const std::string sequence{static_cast<char>(escape_code), static_cast<char>(ch)};
    if (key_defined(sequence.c_str()) != 0) continue;
    const int code = alt_code_base + static_cast<int>(ch);
    if (define_key(sequence.c_str(), code) == OK) codes_.emplace(code, *with_alt(key_for_character(ch)));
  }
  const std::string alt_return{static_cast<char>(escape_code), '\r'};
  if (key_defined(alt_return.c_str()) == 0 && define_key(alt_return.c_str(), alt_code_base + '\r') == OK)
    codes_.emplace(alt_code_base + '\r', key(Key::return_key, mod_alt));
}

std::optional<Event> TerminalKeys::decode(int status, std::uint32_t value) const {
  if (status == KEY_CODE_YES) {
    if (const auto known = codes_.find(static_cast<int>(value)); known != codes_.end()) return known->second;
    return key_for_code(static_cast<int>(value));
  }
  if (status == OK) return key_for_character(static_cast<wchar_t>(value));
  return std::nullopt;
}

namespace {
// Reads the rest of a control sequence ncurses did not recognise, after its Escape: CSI ("\e["),
// parameters and intermediates, then one final character; or SS3 ("\eO") and one character.
// Returns false, having read nothing, when the Escape did not begin one.
bool skip_unknown_sequence() {
  wint_t next = 0;
  const int status = wget_wch(stdscr, &next);
  if (status == ERR) return false;
  if (status != OK || (next != '[' && next != 'O')) {
    if (status == KEY_CODE_YES)
      ungetch(static_cast<int>(next));
    else
      unget_wch(static_cast<wchar_t>(next));
    return false;
  }
  if (next == 'O') {
    wint_t final = 0;
    wget_wch(stdscr, &final);
    return true;
  }
  // A bound on what one sequence may hold: more is not a sequence any terminal sends.
  for (int taken = 0; taken < 256; ++taken) {
    wint_t ch = 0;
    const int got = wget_wch(stdscr, &ch);
    if (got == ERR) return true;
    if (got == OK && ch >= 0x20 && ch <= 0x3f) continue;     // parameters and intermediates
    if (got == OK && ch >= 0x40 && ch <= 0x7e) return true;  // the final character
    // Not part of a sequence after all: the next input.
    if (got == KEY_CODE_YES)
      ungetch(static_cast<int>(ch));
    else
      unget_wch(static_cast<wchar_t>(ch));
    return true;
  }
  return true;
}
}  // namespace

std::optional<TerminalInput> TerminalKeys::read() const {
  wint_t value = 0;
  const int status = wget_wch(stdscr, &value);
  if (status == ERR) return std::nullopt;
  TerminalInput input;
  if (status == KEY_CODE_YES && value == KEY_MOUSE) {
    input.kind = TerminalInput::Kind::mouse;
    return input;
  }
  if (status == KEY_CODE_YES && value == KEY_RESIZE) {
    input.kind = TerminalInput::Kind::resize;
    return input;
  }
  if (status == OK && value == static_cast<wint_t>(escape_code) && skip_unknown_sequence()) return input;
  if (const auto event = decode(status, value)) {
    input.kind = TerminalInput::Kind::key;
    input.event = *event;
  }
  return input;
}
