"""The game in a browser: headless Chromium opens the web terminal (shellinabox, stood up by
scripts/serve.sh on loopback), plays, and each screen read from the page, cell by cell (its
text from the DOM, its colours as the browser computed them), is compared with the same screen
in a terminal emulator (pyte), for the same game.

    python3 tests/e2e/test_browser.py --game build/velkaran --font res/font.png

With VELKARAN_BROWSER_SHOTS=DIR set, the browser's screenshots are kept there.
"""

import os
import shutil
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import terminal  # noqa: E402  (first: it may start the tests again under the Python that has pyte)
import harness  # noqa: E402
from harness import expect, wait_until  # noqa: E402
from served import Served, missing_tools  # noqa: E402
from terminal import Games  # noqa: E402

try:
    from browser import Browser  # noqa: E402
except ImportError:
    Browser = None

NAME = "tester"
COLUMNS, ROWS = 80, 24
# xterm's sixteen colours, as both the web terminal's style sheet and xterm give them.
XTERM_16 = ["000000", "cd0000", "00cd00", "cdcd00", "0000ee", "cd00cd", "00cdcd", "e5e5e5",
            "7f7f7f", "ff0000", "00ff00", "ffff00", "5c5cff", "ff00ff", "00ffff", "ffffff"]
PYTE_NAMES = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]
# The web terminal's page is white on black (packaging/server/shellinabox-velkaran.css).
DEFAULT_FG, DEFAULT_BG = "ffffff", "000000"

# Every cell of the web terminal's screen: its character and its colours as shown.
READ_SCREEN = """(() => {
  const box = shellinabox;
  const console = document.getElementById(box.currentScreen ? 'alt_console' : 'console');
  const hex = (css) => {
    const parts = css.match(/[0-9.]+/g).map(Number);
    if (parts.length === 4 && parts[3] === 0) return null;
    return parts.slice(0, 3).map((n) => n.toString(16).padStart(2, '0')).join('');
  };
  const lines = Array.from(console.children).slice(-box.terminalHeight);
  return lines.map((line) => {
    const cells = [];
    for (const span of line.children) {
      const style = getComputedStyle(span);
      for (const ch of span.textContent) {
        cells.push([ch === '\\u00a0' ? ' ' : ch, hex(style.color), hex(style.backgroundColor),
                    Number(style.fontWeight) >= 600]);
      }
    }
    return cells;
  });
})()"""


def pyte_rgb(colour, default):
    if colour == "default":
        return default
    if colour in PYTE_NAMES:
        return XTERM_16[PYTE_NAMES.index(colour)]
    if colour.startswith("bright") and colour[6:] in PYTE_NAMES:
        return XTERM_16[8 + PYTE_NAMES.index(colour[6:])]
    return colour.lower()


def emulator_cells(game):
    """The pyte screen as (character, foreground, background) a cell, reverse video applied."""
    rows = []
    with game._lock:  # noqa: SLF001 (the reader thread feeds the screen)
        for y in range(ROWS):
            row = []
            for x in range(COLUMNS):
                cell = game.screen.buffer[y][x]
                fg, bg = pyte_rgb(cell.fg, DEFAULT_FG), pyte_rgb(cell.bg, DEFAULT_BG)
                row.append((cell.data or " ", *((bg, fg) if cell.reverse else (fg, bg))))
            rows.append(row)
    return rows


def browser_cells(browser):
    rows = []
    for line in browser.evaluate(READ_SCREEN):
        row = [(ch, fg or DEFAULT_FG, bg or DEFAULT_BG) for ch, fg, bg, _ in line[:COLUMNS]]
        row += [(" ", DEFAULT_FG, DEFAULT_BG)] * (COLUMNS - len(row))
        rows.append(row)
    return rows


def differences(web, emulated):
    """Where the two screens differ: (what, x, y, web's, emulator's) a difference."""
    found = []
    for y, (web_row, emulated_row) in enumerate(zip(web, emulated)):
        for x, (a, b) in enumerate(zip(web_row, emulated_row)):
            if a[0] != b[0]:
                found.append(("text", x, y, a[0], b[0]))
            # A blank's foreground colour is never seen.
            elif a[1] != b[1] and a[0] != " ":
                found.append(("foreground", x, y, a[1], b[1]))
            elif a[2] != b[2]:
                found.append(("background", x, y, a[2], b[2]))
    return found


def same_screens(browser, game, what):
    """Waits until the page shows the emulator's screen, cell for cell; fails with the first
    differences."""
    last = []

    def equal():
        nonlocal last
        last = differences(browser_cells(browser), emulator_cells(game))
        return not last
    try:
        wait_until(equal, 10, what, interval=0.2)
    except harness.CheckFailed:
        raise harness.CheckFailed(f"{what}: {len(last)} cells differ, the first {last[:8]}") from None
    colours = {colour for row in emulator_cells(game) for cell in row for colour in cell[1:]}
    expect(len(colours) >= 3, f"{what}: all {COLUMNS * ROWS} cells the same, text and colours "
                              f"({len(colours)} colours on the screen)")
    shots = os.environ.get("VELKARAN_BROWSER_SHOTS")
    if shots:
        browser.screenshot(Path(shots) / (what.replace(" ", "-").replace("'", "") + ".png"))


def web_text(browser):
    return "\n".join("".join(cell[0] for cell in row) for row in browser_cells(browser))


def fit_80_by_24(browser):
    """Sizes the page so that the web terminal has 80 x 24 cells, as a terminal window would be."""
    wait_until(lambda: browser.evaluate("typeof shellinabox == 'object' && shellinabox.cursorHeight > 0"), 30,
               "the web terminal's page")
    width, height = browser.evaluate("[shellinabox.cursorWidth, shellinabox.cursorHeight]")
    for extra in range(0, height):
        browser.resize(COLUMNS * width + 20, ROWS * height + extra)
        try:
            return wait_until(lambda: browser.evaluate("[shellinabox.terminalWidth, shellinabox.terminalHeight]")
                              == [COLUMNS, ROWS], 1, "80 x 24")
        except harness.CheckFailed:
            continue
    raise harness.CheckFailed("no page size gives the web terminal 80 x 24 cells")


def log_in(browser, served):
    browser.open(f"http://127.0.0.1:{served.web_port}/", 1000, 700)
    fit_80_by_24(browser)
    wait_until(lambda: "Your name" in web_text(browser), 30, "the name prompt")
    browser.type_text(NAME + "\r")
    wait_until(lambda: "[N] Play a new game" in web_text(browser), 30, "the title menu in the browser")


def check_browser_plays_as_the_terminal_shows(session):
    with Served(session.game, web=True) as served, Browser() as browser, Games(session) as games:
        log_in(browser, served)
        expect(True, "the web terminal is 80 x 24 and shows the title menu")
        reference = games.start(session.workdir(with_font=False), columns=COLUMNS, rows=ROWS)
        reference.wait_for(lambda: "[N] Play a new game" in reference.screen_text(), "the title in the emulator")
        same_screens(browser, reference, "the title menu")
        reference.type("q")

        # A new game, and a move: the screen changes.
        browser.key("n")
        wait_until(lambda: "HP: 30/30" in web_text(browser), 30, "the new game in the browser")
        before = web_text(browser)
        for key in ("ArrowLeft", "ArrowDown", "ArrowRight", "ArrowUp"):
            browser.key(key)
            try:
                wait_until(lambda: web_text(browser) != before, 2, "a move")
                break
            except harness.CheckFailed:
                continue
        expect(web_text(browser) != before, "an arrow key moves the player in the browser")
        browser.key("q")
        folder = served.player_folder("web-" + NAME)
        wait_until(lambda: (folder / "savegame.sav").exists() and not (folder / "savegame.sav.lock").exists(), 30,
                   "'q' to save the browser's game")

        # The same game continued in both: the browser from its folder, the emulator from a copy.
        copy = session.workdir(with_font=False)
        shutil.copytree(folder, copy, dirs_exist_ok=True)
        log_in(browser, served)
        browser.key("c")
        game = games.start(copy, columns=COLUMNS, rows=ROWS)
        game.wait_for(lambda: "[C] Continue last game" in game.screen_text(), "the title in the emulator")
        game.type("c")
        game.wait_for(lambda: "HP:" in game.screen_text(), "the continued game in the emulator")
        same_screens(browser, game, "the continued game")
        # The keys a terminal sends for arrows, a function key and Escape, typed in both.
        for key, sent, what in (("ArrowRight", "\x1bOC", "after Right"), ("ArrowDown", "\x1bOB", "after Down"),
                                ("F1", "\x1bOP", "the help on F1"), ("Escape", "\x1b", "after Escape"),
                                ("i", "i", "the inventory"), ("Escape", "\x1b", "the map again"),
                                ("c", "c", "the character sheet"), ("Escape", "\x1b", "the map after it"),
                                ("v", "v", "the message history"), ("ArrowUp", "\x1bOA", "the history scrolled"),
                                ("Escape", "\x1b", "the map at last")):
            browser.key(key)
            game.type(sent)
            time.sleep(0.3)
            same_screens(browser, game, what)
        browser.key("q")
        game.type("q")
        expect(game.wait_exit() == 0, "both games saved")


if __name__ == "__main__":
    tools = missing_tools("sshd", "ssh", "shellinaboxd", "chromium")
    if tools or Browser is None:
        missing = tools + ([] if Browser else ["python3-websocket"])
        print(f"skipped: {', '.join(missing)} not installed (scripts/install-deps.sh test installs them)")
        print("0 passed, 0 failed")
        sys.exit(0)
    harness.main([check_browser_plays_as_the_terminal_shows], display=False)
