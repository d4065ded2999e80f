#include "terminal_keys.hpp"

// ncurses' function-like macros (erase(), move(), clear()...) would also rewrite member calls.
#define NCURSES_NOMACROS
#include <curses.h>

#include <string_view>

namespace {
constexpr wchar_t escape_code = 0x1b;
// ncurses numbers the keys it is taught by define_key with codes of our choosing; these sit
// well above its own codes and those it gives the terminal's named keys.
constexpr int alt_code_base = 0x2000;
constexpr int sequence_code_base = 0x2100;

Event key(SDL_Keycode sym, std::uint16_t mod = KMOD_NONE) { return Event::key_down(sym, mod); }

std::optional<Event> with_alt(std::optional<Event> event) {
  if (event) event->mod |= KMOD_LALT;
  return event;
}

}  // namespace

std::optional<Event> key_for_character(wchar_t ch) {
  if (ch >= 'a' && ch <= 'z') return key(SDLK_a + (ch - 'a'));
  if (ch >= 'A' && ch <= 'Z') return key(SDLK_a + (ch - 'A'), KMOD_LSHIFT);
  if (ch == '0') return key(SDLK_KP_0);
  if (ch >= '1' && ch <= '9') return key(SDLK_KP_1 + (ch - '1'));
  switch (ch) {
    case '\r': return key(SDLK_RETURN);
    case '\t': return key(SDLK_TAB);
    case escape_code: return key(SDLK_ESCAPE);
    case 0x7f: return key(SDLK_BACKSPACE);  // what most terminals send for Backspace
    case ' ': return key(SDLK_SPACE);
    default: break;
  }
  // The rest of the control characters are Ctrl with a letter (Ctrl+J is the line feed).
  if (ch >= 1 && ch <= 26) return key(SDLK_a + (ch - 1), KMOD_LCTRL);
  if (ch < 0x80) {
    if (const auto at = shifted_symbols.find(static_cast<char>(ch)); at != std::string_view::npos)
      return key(unshifted_symbols[at], KMOD_LSHIFT);
    if (ch > ' ' && ch < 0x7f) return key(ch);  // SDL names these keys by their ASCII code
    return std::nullopt;
  }
  // Keys of other layouts: SDL names them by the character they type.
  if (ch >= 0xa0 && ch <= 0x10ffff && !(ch >= 0xd800 && ch <= 0xdfff)) return key(ch);
  return std::nullopt;
}

std::optional<Event> key_for_code(int code) {
  if (code >= KEY_F(1) && code <= KEY_F(12)) return key(SDLK_F1 + (code - KEY_F(1)));
  switch (code) {
    case KEY_UP: return key(SDLK_UP);
    case KEY_DOWN: return key(SDLK_DOWN);
    case KEY_LEFT: return key(SDLK_LEFT);
    case KEY_RIGHT: return key(SDLK_RIGHT);
    case KEY_HOME: return key(SDLK_HOME);
    case KEY_END: return key(SDLK_END);
    case KEY_PPAGE: return key(SDLK_PAGEUP);
    case KEY_NPAGE: return key(SDLK_PAGEDOWN);
    case KEY_SR: return key(SDLK_UP, KMOD_LSHIFT);  // terminfo's "scroll back" is xterm's Shift+Up
    case KEY_SF: return key(SDLK_DOWN, KMOD_LSHIFT);
    case KEY_SLEFT: return key(SDLK_LEFT, KMOD_LSHIFT);
    case KEY_SRIGHT: return key(SDLK_RIGHT, KMOD_LSHIFT);
    case KEY_SHOME: return key(SDLK_HOME, KMOD_LSHIFT);
    case KEY_SEND: return key(SDLK_END, KMOD_LSHIFT);
    case KEY_SPREVIOUS: return key(SDLK_PAGEUP, KMOD_LSHIFT);
    case KEY_SNEXT: return key(SDLK_PAGEDOWN, KMOD_LSHIFT);
    // The keypad in application mode (Num Lock on, where the terminal tells it apart).
    case KEY_A1: return key(SDLK_KP_7);
    case KEY_A3: return key(SDLK_KP_9);
    case KEY_B2: return key(SDLK_KP_5);
    case KEY_C1: return key(SDLK_KP_1);
    case KEY_C3: return key(SDLK_KP_3);
    case KEY_ENTER: return key(SDLK_KP_ENTER);
    // The keypad's middle key with Num Lock off, as X names it.
    case KEY_BEG: return key(SDLK_CLEAR);
    case KEY_BACKSPACE: return key(SDLK_BACKSPACE);
    case KEY_DC: return key(SDLK_DELETE);
    case KEY_IC: return key(SDLK_INSERT);
    case KEY_BTAB: return key(SDLK_TAB, KMOD_LSHIFT);
    default: return std::nullopt;
  }
}

std::uint16_t xterm_modifiers(int parameter) {
  // xterm sends 1 + a bit mask: 1 Shift, 2 Alt, 4 Ctrl.
  const int bits = parameter - 1;
  std::uint16_t mod = KMOD_NONE;
  if (bits & 1) mod |= KMOD_LSHIFT;
  if (bits & 2) mod |= KMOD_LALT;
  if (bits & 4) mod |= KMOD_LCTRL;
  return mod;
}

const std::vector<KnownSequence>& known_sequences() {
  static const std::vector<KnownSequence> sequences{
      // The cursor keys in both of the modes terminals have: an entry names only one of them,
      // and a terminal is in the other one until the game's first frame after a stop.
      {"\033[A", SDLK_UP},
      {"\033[B", SDLK_DOWN},
      {"\033[C", SDLK_RIGHT},
      {"\033[D", SDLK_LEFT},
      {"\033OA", SDLK_UP},
      {"\033OB", SDLK_DOWN},
      {"\033OC", SDLK_RIGHT},
      {"\033OD", SDLK_LEFT},
      // Home and End as xterm, tmux, screen, rxvt and the Linux console send them.
      {"\033[H", SDLK_HOME},
      {"\033[F", SDLK_END},
      {"\033OH", SDLK_HOME},
      {"\033OF", SDLK_END},
      {"\033[1~", SDLK_HOME},
      {"\033[4~", SDLK_END},
      {"\033[7~", SDLK_HOME},
      {"\033[8~", SDLK_END},
      {"\033[5~", SDLK_PAGEUP},
      {"\033[6~", SDLK_PAGEDOWN},
      // The keypad's middle key with Num Lock off: xterm's, and the Linux console's.
      {"\033OE", SDLK_CLEAR},
      {"\033[E", SDLK_CLEAR},
      {"\033[G", SDLK_CLEAR},
      // The keypad in application mode (DECKPAM), which tmux and screen pass on as it is while
      // their own entries name none of it.
      {"\033Op", SDLK_KP_0},
      {"\033Oq", SDLK_KP_1},
      {"\033Or", SDLK_KP_2},
      {"\033Os", SDLK_KP_3},
      {"\033Ot", SDLK_KP_4},
      {"\033Ou", SDLK_KP_5},
      {"\033Ov", SDLK_KP_6},
      {"\033Ow", SDLK_KP_7},
      {"\033Ox", SDLK_KP_8},
      {"\033Oy", SDLK_KP_9},
      {"\033OM", SDLK_KP_ENTER},
      {"\033On", SDLK_KP_PERIOD},
      {"\033Ok", SDLK_KP_PLUS},
      {"\033Om", SDLK_KP_MINUS},
      {"\033Oj", SDLK_KP_MULTIPLY},
      {"\033Oo", SDLK_KP_DIVIDE},
      {"\033Ol", SDLK_KP_COMMA},
  };
  return sequences;
}

const std::vector<NamedKey>& named_keys() {
  static const std::vector<NamedKey> keys = [] {
    std::vector<NamedKey> list;
    // xterm's names: the bare name is the key with Shift, a suffix 3 to 8 its modifier parameter.
    const std::pair<const char*, SDL_Keycode> modified[] = {
        {"kUP", SDLK_UP},   {"kDN", SDLK_DOWN},    {"kLFT", SDLK_LEFT},     {"kRIT", SDLK_RIGHT}, {"kHOM", SDLK_HOME},
        {"kEND", SDLK_END}, {"kPRV", SDLK_PAGEUP}, {"kNXT", SDLK_PAGEDOWN}, {"kDC", SDLK_DELETE}, {"kIC", SDLK_INSERT},
    };
    for (const auto& [name, sym] : modified) {
      list.push_back({name, sym, xterm_modifiers(2)});
      for (int parameter = 3; parameter <= 8; ++parameter)
        list.push_back({name + std::to_string(parameter), sym, xterm_modifiers(parameter)});
    }
    const NamedKey keypad[] = {
        {"ka2", SDLK_KP_8, KMOD_NONE},        {"kb1", SDLK_KP_4, KMOD_NONE},
        {"kb3", SDLK_KP_6, KMOD_NONE},        {"kc2", SDLK_KP_2, KMOD_NONE},
        {"kp5", SDLK_CLEAR, KMOD_NONE},       {"kpZRO", SDLK_KP_0, KMOD_NONE},
        {"kpDOT", SDLK_KP_PERIOD, KMOD_NONE}, {"kpADD", SDLK_KP_PLUS, KMOD_NONE},
        {"kpSUB", SDLK_KP_MINUS, KMOD_NONE},  {"kpMUL", SDLK_KP_MULTIPLY, KMOD_NONE},
        {"kpDIV", SDLK_KP_DIVIDE, KMOD_NONE}, {"kpCMA", SDLK_KP_COMMA, KMOD_NONE},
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
    if (const int code = key_defined(sequence); code > 0) codes_.emplace(code, key(named.sym, named.mod));
  }
  // What terminfo leaves out: the terminal's own names come first.
  int next_code = sequence_code_base;
  for (const KnownSequence& known : known_sequences()) {
    if (key_defined(known.bytes) != 0) continue;
    if (define_key(known.bytes, next_code) == OK) codes_.emplace(next_code, key(known.sym));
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
    codes_.emplace(alt_code_base + '\r', key(SDLK_RETURN, KMOD_LALT));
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
