"""Save files from the test's side: one XZ stream holding the game as JSON.

Reads what the game wrote, and writes files for it to load: re-encoded games, damaged files
and documents of the wrong shape.
"""

import json
import lzma
import subprocess
from pathlib import Path

from harness import SAVE_FILENAME, expect


def path_in(workdir):
    return Path(workdir) / SAVE_FILENAME


def xz_test(path):
    """Whether `xz -t` accepts the file; returns (ok, what xz said)."""
    result = subprocess.run(["xz", "-t", str(path)], capture_output=True, text=True)
    return result.returncode == 0, result.stderr.strip()


def read(path):
    """The decoded JSON document of a save file."""
    return json.loads(lzma.decompress(Path(path).read_bytes(), format=lzma.FORMAT_XZ))


def compress(payload):
    """Bytes packed as the game packs its saves: one XZ stream, CRC64, preset 6."""
    return lzma.compress(payload, format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC64, preset=6)


def encode(document):
    """A document as the game stores it: compact JSON, compressed."""
    return compress(json.dumps(document, ensure_ascii=False, separators=(",", ":")).encode())


def write(path, document):
    Path(path).write_bytes(encode(document))


def player(document):
    """The player's record among the entities of the current floor."""
    engine = document["engine"]
    matches = [e for e in engine["game_map"]["entities"] if e["id"] == engine["player"]]
    if len(matches) != 1:
        raise ValueError(f"the save has {len(matches)} entities with the player's id {engine['player']}")
    return matches[0]


def player_position(document):
    record = player(document)
    return record["x"], record["y"]


def current_floor(document):
    return document["engine"]["game_world"]["current_floor"]


def log_texts(document):
    """The message log as (text, count) pairs, oldest first. Each message is the number of its
    entry (a text and a colour of the log's tables), followed by minus its count when the count
    is more than one."""
    log = document["engine"]["message_log"]
    pairs = []
    for number in log["messages"]:
        if number < 0:
            pairs[-1] = (pairs[-1][0], -number)
        else:
            pairs.append((log["texts"][log["entries"][number][0]], 1))
    return pairs


def summary(document):
    """What a continued game must keep: where the player is, on which floor, and the log."""
    return {"player": player_position(document), "floor": current_floor(document), "log": log_texts(document)}


def kill_player(document):
    """Turns the player into the corpse that dying leaves behind, recorded the way the game
    records any dead actor: no AI, no hit points, a '%' in dark red that blocks nothing and
    is drawn under everything else. The log gets the line that the death adds."""
    record = player(document)
    record.update({
        "ai": None,
        "char": ord("%"),
        "color": [191, 0, 0],
        "name": "remains of " + record["name"],
        "blocks_movement": False,
        "render_order": "CORPSE",
    })
    record["fighter"]["hp"] = 0
    add_message(document, "You died!", [255, 48, 48])
    return document


def add_message(document, text, fg):
    """Appends a message to the log: its text, colour and entry added to the tables."""
    log = document["engine"]["message_log"]
    log["texts"].append(text)
    log["colors"].append(fg)
    log["entries"].append([len(log["texts"]) - 1, len(log["colors"]) - 1])
    log["messages"].append(len(log["entries"]) - 1)


CELL_DIGITS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"


def set_cells(document, numbers):
    """Writes the floor's tile cells from palette numbers, in the form of the save's version."""
    tiles = document["engine"]["game_map"]["tiles"]
    if document["version"] >= 3:
        tiles["cells"] = "".join(CELL_DIGITS[number] for number in numbers)
    else:
        tiles["cells"] = list(numbers)


def set_flags(document, flags):
    """Marks the cells whose flag is true, and only those, both in view and explored; written in
    the form of the save's version (four cells to a hexadecimal digit from version 3 on)."""
    game_map = document["engine"]["game_map"]
    if document["version"] >= 3:
        padded = list(flags) + [False] * (-len(flags) % 4)
        text = "".join("%x" % int("".join("1" if f else "0" for f in padded[i:i + 4]), 2)
                       for i in range(0, len(padded), 4))
    else:
        text = "".join("1" if f else "0" for f in flags)
    game_map["visible"] = game_map["explored"] = text


def walkable(document, x, y):
    game_map = document["engine"]["game_map"]
    if not (0 <= x < game_map["width"] and 0 <= y < game_map["height"]):
        return False
    palette = game_map["tiles"]["palette"]
    cell = game_map["tiles"]["cells"][y * game_map["width"] + x]
    # Today one character per cell (0-9, A-Z, a-z); saves of version 2 held palette numbers.
    number = CELL_DIGITS.index(cell) if isinstance(cell, str) else cell
    return palette[number]["walkable"]


def free_steps(document):
    """The directions in which the player can step onto open floor without bumping into
    anything that blocks."""
    px, py = player_position(document)
    blocked = {(e["x"], e["y"]) for e in document["engine"]["game_map"]["entities"] if e["blocks_movement"]}
    return [(dx, dy) for dy in (-1, 0, 1) for dx in (-1, 0, 1)
            if (dx, dy) != (0, 0) and walkable(document, px + dx, py + dy) and (px + dx, py + dy) not in blocked]


def beside_save(workdir):
    """The names in a game's working directory, sorted. Every game is recorded in recordings/
    there: that folder is left out once it is seen to hold nothing but recordings."""
    folder = Path(workdir) / "recordings"
    if folder.is_dir():
        others = [p.name for p in folder.iterdir() if p.suffix != ".rec" or not p.is_file()]
        expect(not others, f"recordings/ holds only recordings ({others})")
    return sorted(p.name for p in Path(workdir).iterdir() if p.name != "recordings" or not p.is_dir())


def expect_game_saved(game, workdir, what):
    """The game ended by saving: status 0, "Game saved." alone on stdout, nothing on stderr,
    and a save file that xz accepts, with no temporary file left beside it. Returns the
    decoded save."""
    status = game.wait_exit()
    expect(status == 0, f"{what}: the game exits with status 0 (got {status}; stderr {game.stderr()[-2000:]!r})")
    expect(game.stdout() == "Game saved.\n", f"{what}: stdout is exactly 'Game saved.\\n' ({game.stdout()!r})")
    expect(game.stderr() == "", f"{what}: nothing on stderr ({game.stderr()[-2000:]!r})")
    path = path_in(workdir)
    expect(path.is_file(), f"{what}: {SAVE_FILENAME} exists")
    ok, said = xz_test(path)
    expect(ok, f"{what}: xz -t accepts {SAVE_FILENAME} ({said})")
    left = beside_save(workdir)
    expect(left == sorted(["res", SAVE_FILENAME]), f"{what}: nothing but the save (and recordings/) beside res/ "
                                                   f"({left})")
    return read(path)
