#!/usr/bin/env python3
"""Bytes the terminal front end sends for each move of a whole played game.

Plays games in a pseudo-terminal of 80 x 50 (xterm-256color) read back through pyte: a simple
player steps towards the nearest unexplored edge of the floor, fights whatever stands in its
way, takes the stairs down once nothing is left to explore, and picks the first choice when it levels up,
until it dies; games with seeds 1, 2, 3... are played until --moves moves are made in all. For
every move it counts the bytes written until the
terminal has been quiet for a moment, and prints the mean, the median, the 90th and 99th
percentiles and the largest, with the share of moves that cost more than a kilobyte.

With --short-rows N the same games are played at once in a second terminal of 80 x N, given the
same keys (a game is the same for the same seed and keys): the bytes of each vertical step
(straight up or down) in the two are compared, averaged over the games.

    scripts/terminal_bytes.py --game build-bench/velkaran [--moves 1000] [--short-rows 24] [--out FILE.json]
"""

import argparse
import collections
import json
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
import terminal  # noqa: E402  (first: it may start the script again under the Python that has pyte)

MAP_ROWS = 43
KEYS = {(-1, 0): "h", (1, 0): "l", (0, -1): "k", (0, 1): "j", (-1, -1): "y", (1, -1): "u", (-1, 1): "b", (1, 1): "n"}
UNEXPLORED = "000000"
WALLS = {terminal.shown_256(rgb) for rgb in ((130, 110, 50), (0, 0, 100))}


def settle(game, quiet=0.08):
    last, since = len(game.written()), time.monotonic()
    while time.monotonic() - since < quiet:
        time.sleep(0.01)
        size = len(game.written())
        if size != last:
            last, since = size, time.monotonic()
    return last


def read_map(game):
    with game._lock:
        return [[(cell.data, cell.bg) for cell in (game.screen.buffer[y][x] for x in range(80))]
                for y in range(MAP_ROWS)]


def next_step(cells):
    """The first step of the shortest way to a cell beside the unexplored, or else to the stairs,
    and whether it steps onto the stairs."""
    player = next(((x, y) for y, row in enumerate(cells) for x, (ch, _) in enumerate(row) if ch == "@"), None)
    if player is None:
        return None

    def open_cell(x, y):
        ch, bg = cells[y][x]
        return bg not in WALLS and bg != UNEXPLORED

    def goal(x, y):
        if cells[y][x][0] == ">":
            return 2
        return 1 if any(0 <= x + dx < 80 and 0 <= y + dy < MAP_ROWS and cells[y + dy][x + dx][1] == UNEXPLORED
                        for dx, dy in KEYS) else 0

    first = {player: None}
    queue = collections.deque([player])
    frontier = stairs = None
    while queue:
        x, y = queue.popleft()
        kind = goal(x, y) if (x, y) != player else 0
        if kind == 1 and frontier is None:
            frontier = (x, y)
        if kind == 2 and stairs is None:
            stairs = (x, y)
        for dx, dy in KEYS:
            nx, ny = x + dx, y + dy
            if 0 <= nx < 80 and 0 <= ny < MAP_ROWS and (nx, ny) not in first and open_cell(nx, ny):
                first[(nx, ny)] = first[(x, y)] or (dx, dy)
                queue.append((nx, ny))
    # The floor explored first, then down the stairs.
    best = frontier or stairs
    if best is None:
        return None
    return first[best], best == stairs and first[best] == (best[0] - player[0], best[1] - player[1])


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


class Both:
    """The game at 80 x 50 and, where asked, the same game in a shorter terminal, given the same keys."""

    def __init__(self, game, short):
        self.game, self.short = game, short

    def type(self, keys):
        self.game.type(keys)
        if self.short:
            self.short.type(keys)

    def settle(self):
        """Bytes written so far by each, once both are quiet."""
        return settle(self.game), settle(self.short) if self.short else 0


def play_one(binary, seed, moves, short_rows=None):
    """One game with `seed`, until the player dies or has made `moves` moves: the bytes of each
    move (at 80 x 50 and in the short terminal), whether it was a vertical step, and the floors
    reached."""
    workdir = Path(tempfile.mkdtemp(prefix="velkaran-terminal-bytes-"))
    game = terminal.TerminalGame(binary, workdir, args=("--terminal", "--seed", str(seed)))
    short = None
    if short_rows:
        short_dir = Path(tempfile.mkdtemp(prefix="velkaran-terminal-bytes-short-"))
        short = terminal.TerminalGame(binary, short_dir, args=("--terminal", "--seed", str(seed)), rows=short_rows,
                                      emulate=False)
    both = Both(game, short)
    costs = []
    floors = 1
    try:
        game.wait_for(lambda: "Velkaran" in game.row(21), "the title menu")
        if short:
            terminal.wait_until(lambda: len(short.written()) > 0, 30, "the short terminal's title menu")
        both.settle()
        both.type("n")
        game.wait_for(lambda: "HP:" in game.row(45), "a new game")
        both.settle()
        while len(costs) < moves and game.process.poll() is None:
            text = game.screen_text()
            if "You died" in text or "HP: 0/" in game.row(45):
                break
            if "level up" in text:
                both.type("a")
                both.settle()
                continue
            step = next_step(read_map(game))
            if step is None:
                both.type(".")  # nothing to explore from here: wait a turn
                both.settle()
                continue
            (dx, dy), onto_stairs = step
            before = both.settle()
            both.type(KEYS[(dx, dy)])
            after = both.settle()
            costs.append((after[0] - before[0], after[1] - before[1], dx == 0))
            if onto_stairs:
                both.type(">")
                both.settle()
                floors += 1
        both.type("\x1b")
        both.settle()
        both.type("q")
        game.wait_exit()
        if short:
            short.wait_exit()
    finally:
        game.cleanup()
        if short:
            short.cleanup()
    return costs, floors


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--game", required=True)
    parser.add_argument("--moves", type=int, default=1000, help="moves over all the games played")
    parser.add_argument("--short-rows", type=int, help="also play each game in a terminal of 80 x this many rows")
    parser.add_argument("--out")
    options = parser.parse_args()
    binary = Path(options.game).resolve()
    moves = []
    games = floors = 0
    while len(moves) < options.moves:
        games += 1
        played, reached = play_one(binary, games, options.moves - len(moves), options.short_rows)
        if not played:
            sys.exit(f"game {games} made no move")
        moves += played
        floors += reached
    costs = [full for full, _, _ in moves]
    result = {
        "games": games, "moves": len(costs), "floors": floors, "mean_bytes": sum(costs) / len(costs),
        "median_bytes": percentile(costs, 0.5),
        "p90_bytes": percentile(costs, 0.9), "p99_bytes": percentile(costs, 0.99), "max_bytes": max(costs),
        "share_over_1k": sum(c > 1024 for c in costs) / len(costs),
    }
    print(f"terminal bytes per move over {games} played games: {result['moves']} moves on {floors} floors; "
          f"median {result['median_bytes']} B, p90 {result['p90_bytes']} B, p99 {result['p99_bytes']} B, "
          f"max {result['max_bytes']} B, {100 * result['share_over_1k']:.1f} % over 1 KB; mean {result['mean_bytes']:.0f} B")
    if options.short_rows:
        vertical = [(full, short) for full, short, straight in moves if straight]
        result["short_rows"] = options.short_rows
        result["vertical_steps"] = len(vertical)
        result["vertical_mean_bytes"] = sum(full for full, _ in vertical) / max(1, len(vertical))
        result["vertical_mean_bytes_short"] = sum(short for _, short in vertical) / max(1, len(vertical))
        result["mean_bytes_short"] = sum(short for _, short, _ in moves) / len(moves)
        print(f"vertical steps ({len(vertical)}): mean {result['vertical_mean_bytes']:.0f} B at 80 x 50, "
              f"{result['vertical_mean_bytes_short']:.0f} B at 80 x {options.short_rows}; every move: "
              f"{result['mean_bytes_short']:.0f} B at 80 x {options.short_rows}")
    if options.out:
        Path(options.out).write_text(json.dumps(result, indent=2) + "\n")


if __name__ == "__main__":
    main()
