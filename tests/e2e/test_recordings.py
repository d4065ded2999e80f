"""Recordings of real games: a game played in the window and one in the terminal with --seed are
recorded under recordings/ with the front end and the seed, pass --verify, and replay with
--replay to the very screen the player left, without writing a save or a recording; a game
continued from its save appends to its recording. The command line takes a seed in decimal or
0x hex (the same seed, the same first screen) and refuses anything else, and a recordings folder
that cannot be made is reported once while the game plays and saves as usual.

With VELKARAN_CORPUS set to a folder, the recordings these games made are also copied there
under fixed names (tests/recordings/make_corpus.py does so)."""

import json
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import terminal  # noqa: E402  (first: it may start the tests again under the Python that has pyte)
import harness  # noqa: E402
import savefile  # noqa: E402
import screen  # noqa: E402
from harness import expect, wait_until  # noqa: E402
from terminal import Games  # noqa: E402

# The replay's status: columns 61-79 of rows 48-49.
STATUS = (61, 48, 19, 2)
# The replay's bar, across the row between the map and the panel.
BAR_ROW = 43
REPLAY_ENDED = "Replay: ended"
# After these, a game that ended prints a blank line and its story.
VERIFIED = re.compile(r"turns: ([0-9]+)\nstate: 0x[0-9a-f]{16}\n(?:\n(.*))?", re.DOTALL)
# Seeds these games were made with; the checks find their way on any floor.
WINDOW_SEED = "3"
TERMINAL_SEED = "0x5eed"
# A seed whose first floor has a monster close to the player's start; waiting lets it kill him.
DEATH_SEED = "4"
DEATH_TURNS = 400

CORPUS = os.environ.get("VELKARAN_CORPUS")


def seed_text(text):
    """The seed as the recording writes it: 0x and sixteen hex digits."""
    return "0x%016x" % int(text, 0)


# --- the recordings folder and the command line -----------------------------------------------

def recordings_in(workdir):
    folder = Path(workdir) / "recordings"
    return sorted(folder.iterdir()) if folder.is_dir() else []


def read_recording(path):
    return [json.loads(line) for line in Path(path).read_text().splitlines()]


def starts_of(lines):
    return [line["start"] for line in lines if isinstance(line, dict) and "start" in line]


def the_recording(workdir, by, seed, what):
    """The one recording in `workdir`, made by the front end `by` with the chosen `seed`."""
    found = recordings_in(workdir)
    expect(len(found) == 1 and re.fullmatch(r"velkaran-\d{4}-\d\d-\d\d-\d{6}\.rec", found[0].name),
           f"{what}: one recording, recordings/velkaran-DATE-TIME.rec ({[p.name for p in found]})")
    lines = read_recording(found[0])
    start = starts_of(lines)[0]
    expect(lines[0] == {"format": "velkaran-recording", "version": 2}, f"{what}: the recording's header {lines[0]}")
    expect((start["by"], start["seed"], start["fixed"], start["name"]) == (by, seed_text(seed), True, found[0].name),
           f"{what}: its start says by {start['by']!r}, seed {start['seed']} chosen ({start['fixed']}), "
           f"its own name")
    return found[0]


def run_cli(session, workdir, *args):
    """Runs the game without a display and returns (status, stdout, stderr)."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    result = subprocess.run([session.game, *args], cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=120)
    return result.returncode, result.stdout, result.stderr


def files_of(workdir):
    """Every file under `workdir` with its size and modification time."""
    return {str(p.relative_to(workdir)): (p.stat().st_size, p.stat().st_mtime_ns)
            for p in sorted(Path(workdir).rglob("*")) if p.is_file()}


def verify(session, workdir, path, what):
    """--verify on the recording: status 0 and its turns; returns them. It writes nothing."""
    before = files_of(workdir)
    status, out, err = run_cli(session, workdir, "--verify", str(path))
    match = VERIFIED.fullmatch(out)
    expect(status == 0 and match and err == "",
           f"{what}: --verify exits 0 with 'turns: N' and the state (status {status}, {out!r}, {err!r})")
    expect(files_of(workdir) == before, f"{what}: --verify changed no file")
    return int(match.group(1))


def verified_story(session, workdir, path):
    """The story --verify prints after the turns and the state, or None."""
    status, out, _ = run_cli(session, workdir, "--verify", str(path))
    match = VERIFIED.fullmatch(out)
    return match.group(2) if status == 0 and match else None


def check_records_of_death(session, workdir, path, by, what):
    """A death leaves one story beside the save and one line in scores.txt, which --scores shows;
    --verify on the recording prints the story to the byte."""
    stories = sorted(Path(workdir).glob("velkaran-*.txt"))
    expect(len(stories) == 1 and re.fullmatch(r"velkaran-\d{4}-\d\d-\d\d-\d{6}\.txt", stories[0].name),
           f"{what}: one story, velkaran-DATE-TIME.txt, beside the save ({[p.name for p in stories]})")
    story = stories[0].read_text(encoding="utf-8")
    expect(all(len(line) <= 80 for line in story.splitlines()), f"{what}: the story's lines fit 80 columns")
    expect("Killed by:" in story and f"Recording:      recordings/{path.name}" in story and "You died!" in story,
           f"{what}: the story names the killer, the recording and the last messages:\n{story}")
    scores = (Path(workdir) / "scores.txt").read_text(encoding="utf-8").splitlines()
    fields = scores[0].split("\t") if len(scores) == 1 else []
    expect(len(fields) == 11 and fields[8] == stories[0].name and fields[9] == path.name
           and re.fullmatch(r"[A-Za-z0-9_][A-Za-z0-9_-]{0,19}", fields[10]) and f"Player:         {fields[10]}\n" in story,
           f"{what}: scores.txt holds one line of eleven fields naming the story, the recording and the player, "
           f"whom the story names too ({scores})")
    status, out, err = run_cli(session, workdir, "--scores")
    expect(status == 0 and err == "" and fields and fields[0] in out and fields[6] in out,
           f"{what}: --scores shows the game's score and cause (status {status}, {out!r}, {err!r})")
    expect(verified_story(session, workdir, path) == story, f"{what}: --verify prints the same story, byte for byte")


def keep(path, name):
    if CORPUS:
        shutil.copyfile(path, Path(CORPUS) / name)
        print(f"  kept {path.name} as {name}", flush=True)


# --- the window ---------------------------------------------------------------------------------

def start_window(session, workdir, args, key):
    screen.park_pointer(session)
    game = session.start_game(workdir, args)
    game.wait_window()
    game.wait_screen(screen.title_shown, "the title menu")
    game.key(key)
    return game, screen.wait_map(game)


def settled(read, pause, what):
    """What `read` gives twice in a row `pause` seconds apart: every key handled and drawn."""
    last = [read()]

    def same():
        time.sleep(pause)
        now = read()
        if now == last[0]:
            return now
        last[0] = now
        return None
    return wait_until(same, 30, what)


def settled_window(game):
    return settled(game.screenshot, 0.3, "the window to settle")


def window_walk(game, font, image, steps):
    """Walks `steps` steps, keeping to a direction while it is free; waits for each to show."""
    heading = None
    for _ in range(steps):
        position = screen.find_player(image, font)
        expect(position is not None, f"the '@' is on the map ({position})")
        free = screen.free_steps(image, font, position)
        expect(free, f"the player at {position} has a free tile next to him")
        heading = heading if heading in free else free[len(free) // 2]
        target = (position[0] + heading[0], position[1] + heading[1])
        game.key(screen.VI_KEYS[heading])
        image = game.wait_screen(lambda shot: screen.find_player(shot, font) == target, f"the '@' to reach {target}")
    return image


def panel_open(image, font, player):
    return font.char_at(image, 40 if player[0] <= 30 else 0, 0) == "┌"


def window_screens(game, font, image):
    """A pickup where there is nothing, the inventory, the look cursor and the history, each
    opened and closed; every one is seen on screen before the next key."""
    player = screen.find_player(image, font)
    game.key("g")
    for key, opened in (("i", lambda shot: panel_open(shot, font, player)),
                        ("slash", lambda shot: screen.background(shot, *player) == screen.WHITE),
                        ("v", lambda shot: font.char_at(shot, 3, 3) == "┌")):
        game.key(key)
        game.wait_screen(opened, f"'{key}' to open its screen")
        if key == "slash":
            # The cursor goes one tile right before the look ends there.
            game.key("l")
            game.wait_screen(lambda shot: screen.background(shot, player[0] + 1, player[1]) == screen.WHITE,
                             "the look cursor to move right")
            opened = (lambda shot: screen.background(shot, player[0] + 1, player[1]) == screen.WHITE)
        game.key("Escape")
        game.wait_screen(lambda shot: not opened(shot), f"the screen '{key}' opened to close")
    expect(True, "'g', the inventory, the look cursor and the history were each opened and closed")
    return screen.wait_map(game)


def expect_walk_recorded(path, what):
    """An explore's steps are the recording's ticks, and the key that ended it comes after them."""
    lines = read_recording(path)
    ticks = [i for i, line in enumerate(lines) if line == ["t"]]
    expect(ticks and isinstance(lines[ticks[-1] + 1], list) and lines[ticks[-1] + 1] != ["t"],
           f"{what}: the explore's {len(ticks)} steps are recorded as ticks, with the key that ended it after them")


def expect_alive_window(shot, font, what):
    shown = font.read(shot, 1, screen.BAR_ROW, 9)
    expect(not shown.startswith("HP: 0/"), f"{what}: the player is alive before 'q' ({shown!r})")


def window_replay(session, workdir, path, before_quit, font):
    """Replays `path` in the window, faster, to its end; the screen is the one the player left."""
    files = files_of(workdir)
    replay = session.start_game(workdir, ("--replay", str(path)))
    replay.wait_window()
    replay.key("plus", "plus", "plus")
    ended = replay.wait_screen(lambda shot: font.read(shot, STATUS[0], STATUS[1], len(REPLAY_ENDED)) == REPLAY_ENDED,
                               "the replay to end", timeout=120)
    expect(True, f"the replay shows {REPLAY_ENDED!r} in its corner")
    differing = [(x, y) for y in range(50) for x in range(80)
                 if not (x >= STATUS[0] and y >= STATUS[1]) and y != BAR_ROW
                 and screen.tile_pixels(ended, x, y) != screen.tile_pixels(before_quit, x, y)]
    expect(not differing, f"the replay ends on the screen the player left, pixel for pixel outside the status and the bar "
                          f"(cells differing: {differing[:10]})")
    replay.key("space")
    status = replay.wait_exit()
    expect(status == 0 and replay.stderr() == "", f"a key after the end closes the replay: status {status}, "
                                                  f"stderr {replay.stderr()!r}")
    expect(files_of(workdir) == files, "the replay wrote no save and no recording: every file as it was")


def check_window_recording_replays_and_continues(session):
    font = screen.Font(session.font)
    workdir = session.workdir()
    game, image = start_window(session, workdir, ("--seed", WINDOW_SEED), "n")
    image = window_walk(game, font, image, 8)
    image = window_screens(game, font, image)
    image = window_walk(game, font, image, 6)
    game.key(*["period"] * 20)
    before_quit = settled_window(game)
    expect_alive_window(before_quit, font, "the window's game")
    game.key("q")
    status = game.wait_exit()
    expect(status == 0 and savefile.path_in(workdir).is_file(), f"'q' saves and exits 0 (stderr {game.stderr()!r})")
    path = the_recording(workdir, "window", WINDOW_SEED, "the window's game")
    turns = verify(session, workdir, path, "the window's game")
    expect(turns >= 34, f"the recording holds all {turns} turns played")

    window_replay(session, workdir, path, before_quit, font)

    first = path.read_bytes()
    game, image = start_window(session, workdir, (), "c")
    image = window_walk(game, font, image, 4)
    game.key(*["period"] * 10)
    # An explore, ended between two steps by a key that does nothing else.
    game.key("x")
    time.sleep(0.3)
    game.key("g")
    expect_alive_window(settled_window(game), font, "the continued game")
    game.key("q")
    expect(game.wait_exit() == 0, "the continued game, 'q': status 0")
    expect(recordings_in(workdir) == [path], "the continued game made no new recording")
    grown = path.read_bytes()
    expect(len(grown) > len(first) and grown.startswith(first), f"the recording grew from {len(first)} to "
                                                                f"{len(grown)} bytes, appended to")
    starts = starts_of(read_recording(path))
    # The new game, the part that continues its first save (made as it starts), and this run's.
    expect(len(starts) == 3 and "continued" in starts[2] and starts[2]["by"] == "window",
           f"a third start line for the continued game ({starts[2] if len(starts) > 2 else None})")
    more = verify(session, workdir, path, "the saved and continued game")
    expect(more >= turns + 14, f"--verify replays both parts: {more} turns after {turns}")
    expect_walk_recorded(path, "the continued game")
    keep(path, "window-saved-and-continued.rec")


# --- the terminal -------------------------------------------------------------------------------

LIT_FLOOR_256 = terminal.shown_256(screen.LIT_FLOOR)
WHITE_256 = terminal.shown_256(screen.WHITE)
ESCAPE = "\x1b"


def cells(game):
    """Every cell of the terminal (character and colours), the replay's status and bar left out."""
    with game._lock:
        buffer = game.screen.buffer
        return [(x, y, buffer[y][x].data, buffer[y][x].fg, buffer[y][x].bg, buffer[y][x].reverse)
                for y in range(50) for x in range(80) if not (x >= STATUS[0] and y >= STATUS[1]) and y != BAR_ROW]


def settled_terminal(game):
    return settled(lambda: cells(game), 0.4, "the terminal to settle")


def start_terminal(games, workdir, args, key):
    game = games.start(workdir, args=("--terminal", *args))
    game.wait_for(lambda: game.text(36, 21, 8) == "Velkaran", "the title menu")
    game.type(key)
    game.wait_for(lambda: game.text(1, 45, 4) == "HP: ", "the map with the health bar")
    return game


def terminal_walk(game, steps):
    heading = None
    for _ in range(steps):
        player = game.wait_for(lambda: game.find("@"), "the '@'")
        free = [d for d in screen.VI_KEYS
                if 0 <= player[1] + d[1] < screen.MAP_ROWS
                and game.cell(player[0] + d[0], player[1] + d[1]).bg == LIT_FLOOR_256
                and not game.cell(player[0] + d[0], player[1] + d[1]).data.isalpha()]
        expect(free, f"the player at {player} has a free tile next to him")
        heading = heading if heading in free else free[len(free) // 2]
        target = (player[0] + heading[0], player[1] + heading[1])
        game.type(screen.VI_KEYS[heading])
        game.wait_for(lambda: game.find("@") == target, f"the '@' to reach {target}")


def terminal_screens(game):
    player = game.find("@")
    game.type("g")
    for key, opened in (("i", lambda: "┌ Select an item to use ┐" in game.row(0)),
                        ("/", lambda: game.cell(*player).bg == WHITE_256),
                        ("v", lambda: "Message history" in game.row(3))):
        game.type(key)
        game.wait_for(opened, f"'{key}' to open its screen")
        if key == "/":
            game.type("l")
            opened = (lambda: game.cell(player[0] + 1, player[1]).bg == WHITE_256)
            game.wait_for(opened, "the look cursor to move right")
        game.type(ESCAPE)
        game.wait_for(lambda: not opened(), f"the screen '{key}' opened to close")
    expect(True, "'g', the inventory, the look cursor and the history were each opened and closed")


def terminal_quit(game, what):
    expect(not game.text(1, screen.BAR_ROW, 9).startswith("HP: 0/"), f"{what}: the player is alive before 'q'")
    game.type("q")
    status = game.wait_exit()
    expect(status == 0 and game.stderr() == "", f"{what}: 'q' exits 0 (stderr {game.stderr()!r})")


def terminal_replay(games, workdir, path, before_quit, what):
    files = files_of(workdir)
    replay = games.start(workdir, args=("--terminal", "--replay", str(path)))
    replay.wait_for(lambda: replay.text(STATUS[0], STATUS[1], 7) == "Replay:", "the replay's status")
    replay.keys("+", "+", "+")
    replay.wait_for(lambda: replay.text(STATUS[0], STATUS[1], len(REPLAY_ENDED)) == REPLAY_ENDED,
                    "the replay to end", timeout=120)
    shown = settled_terminal(replay)
    differing = [(a[:2], a[2:], b[2:]) for a, b in zip(before_quit, shown) if a != b]
    expect(not differing, f"{what}: the replay ends on the screen the player left, every cell outside the status and the bar "
                          f"(differing: {differing[:6]})")
    replay.type(" ")
    status = replay.wait_exit()
    expect(status == 0 and replay.stderr() == "", f"{what}: a key after the end closes the replay (status {status}, "
                                                  f"stderr {replay.stderr()!r})")
    expect(files_of(workdir) == files, f"{what}: the replay wrote no save and no recording")


def check_terminal_recording_replays_and_continues(session):
    workdir = session.workdir(with_font=False)
    with Games(session) as games:
        game = start_terminal(games, workdir, ("--seed", TERMINAL_SEED), "n")
        terminal_walk(game, 8)
        terminal_screens(game)
        game.type("x")
        time.sleep(0.3)
        game.type("g")
        settled_terminal(game)
        terminal_walk(game, 6)
        game.keys(*["."] * 20, pause=0.05)
        before_quit = settled_terminal(game)
        terminal_quit(game, "the terminal's game")
        path = the_recording(workdir, "terminal", TERMINAL_SEED, "the terminal's game")
        turns = verify(session, workdir, path, "the terminal's game")
        expect_walk_recorded(path, "the terminal's game")
        expect(turns >= 34, f"the recording holds all {turns} turns played")
        terminal_replay(games, workdir, path, before_quit, "the terminal's game")

        game = start_terminal(games, workdir, (), "c")
        terminal_walk(game, 4)
        game.keys(*["."] * 10, pause=0.05)
        before_quit = settled_terminal(game)
        terminal_quit(game, "the continued game")
        expect(recordings_in(workdir) == [path], "the continued game appended to the same recording")
        more = verify(session, workdir, path, "the saved and continued game")
        expect(more >= turns + 14, f"--verify replays both parts: {more} turns after {turns}")
        terminal_replay(games, workdir, path, before_quit, "the saved and continued game")
        keep(path, "terminal-saved-and-continued.rec")


def check_window_death_leaves_its_story(session):
    """Waiting beside a monster in the window until it kills the player: the story, the score and
    --scores, and the story again from --verify."""
    font = screen.Font(session.font)
    workdir = session.workdir()
    game, image = start_window(session, workdir, ("--seed", DEATH_SEED), "n")
    for _ in range(DEATH_TURNS // 10):
        if font.read(game.screenshot(), 1, screen.BAR_ROW, 7) == "HP: 0/3":
            break
        game.key(*["period"] * 10)
    game.wait_screen(lambda shot: font.read(shot, 1, screen.BAR_ROW, 7) == "HP: 0/3", "the player to die")
    game.key("Escape")
    status = game.wait_exit()
    expect(status == 0 and not savefile.path_in(workdir).exists(),
           f"Escape after death exits 0 and leaves no save (status {status}, stderr {game.stderr()!r})")
    path = the_recording(workdir, "window", DEATH_SEED, "the window's deadly game")
    check_records_of_death(session, workdir, path, "window", "the window's deadly game")


def check_terminal_death_is_recorded(session):
    """Waiting beside a monster until it kills the player: the recording ends with the save removed
    and replays to the same end."""
    workdir = session.workdir(with_font=False)
    with Games(session) as games:
        game = start_terminal(games, workdir, ("--seed", DEATH_SEED), "n")
        for _ in range(DEATH_TURNS):
            if "You died" in game.screen_text():
                break
            game.type(".")
            time.sleep(0.03)
        game.wait_for(lambda: "You died" in game.screen_text(), "the player to die")
        before_quit = settled_terminal(game)
        game.type(ESCAPE)
        status = game.wait_exit()
        expect(status == 0 and not savefile.path_in(workdir).exists(),
               f"Escape after death exits 0 and leaves no save (status {status}, stderr {game.stderr()!r})")
        path = the_recording(workdir, "terminal", DEATH_SEED, "the deadly game")
        expect({"removed": True} in read_recording(path), "the recording says the dead player's save was removed")
        verify(session, workdir, path, "the deadly game")
        check_records_of_death(session, workdir, path, "terminal", "the deadly game")
        terminal_replay(games, workdir, path, before_quit, "the deadly game")
        keep(path, "terminal-death.rec")


# --- the command line -----------------------------------------------------------------------------

BAD_SEEDS = ["", "abc", "-1", "+1", "18446744073709551616", "0x", "0x-1", "0x10000000000000000", "1e3", " 42",
             "42 "]


def check_seed_values(session):
    for value in BAD_SEEDS:
        for args in (["--seed", value], [f"--seed={value}"]):
            workdir = session.workdir(with_font=False)
            status, out, err = run_cli(session, workdir, *args)
            expect(status == 2 and out == "" and err.startswith("velkaran: ") and "seed" in err.splitlines()[0]
                   and "Usage: velkaran" in err and not any(Path(workdir).iterdir()),
                   f"{args}: status 2, the problem and the usage on stderr, nothing made ({status}, "
                   f"{err.splitlines()[0] if err else ''!r})")
    status, _, err = run_cli(session, session.workdir(with_font=False), "--seed")
    expect(status == 2 and "Usage: velkaran" in err, f"--seed without a value: status 2 ({err.splitlines()[:1]})")
    status, _, err = run_cli(session, session.workdir(with_font=False), "--seed", "1", "--replay", "x.rec")
    expect(status == 2 and "Usage: velkaran" in err, f"--seed with --replay is refused: status {status} "
                                                     f"({err.splitlines()[:1]})")

    # The same number in decimal and in hex makes the same game; another number another game.
    with Games(session) as games:
        first_screens = {}
        for value in ("255", "0xff", "0XFF", "256", "18446744073709551615"):
            workdir = session.workdir(with_font=False)
            game = start_terminal(games, workdir, ("--seed", value), "n")
            first_screens[value] = settled_terminal(game)
            terminal_quit(game, f"--seed {value}")
            the_recording(workdir, "terminal", value, f"--seed {value}")
        expect(first_screens["255"] == first_screens["0xff"] == first_screens["0XFF"],
               "--seed 255, 0xff and 0XFF show the same first screen")
        expect(first_screens["256"] != first_screens["255"], "--seed 256 shows another first screen")


def in_the_way(workdir):
    (workdir / "recordings").write_text("in the way\n")
    return lambda: (workdir / "recordings").read_text() == "in the way\n"


def read_only_folder(workdir):
    (workdir / "recordings").mkdir()
    (workdir / "recordings").chmod(0o555)
    return lambda: not any((workdir / "recordings").iterdir())


def check_recordings_folder_unwritable(session):
    """A file where the recordings folder should be, or a folder that cannot be written: the game
    says once that it is not recorded, and plays and saves as ever."""
    obstacles = [("a file named recordings", in_the_way)]
    if os.geteuid() != 0:
        obstacles.append(("a read-only recordings folder", read_only_folder))
    else:
        print("  (the read-only folder is left out: root writes in it all the same)", flush=True)
    with Games(session) as games:
        for what, make in obstacles:
            workdir = session.workdir(with_font=False)
            unchanged = make(workdir)
            game = start_terminal(games, workdir, ("--seed", "99"), "n")
            terminal_walk(game, 3)
            game.keys(".", ".", pause=0.05)
            settled_terminal(game)
            game.type("q")
            status = game.wait_exit()
            lines = game.stderr().splitlines()
            expect(status == 0 and savefile.path_in(workdir).is_file(),
                   f"{what}: the game exits 0 and writes {harness.SAVE_FILENAME} ({status}, {lines})")
            expect(len(lines) == 1 and "record" in lines[0], f"{what}: one line on stderr about the recording ({lines})")
            expect(unchanged(), f"{what}: left as it was")
            expect(terminal.after_restore(game) == b"Game saved.\r\n", f"{what}: 'Game saved.' as ever")
            savefile.read(savefile.path_in(workdir))
            expect(True, f"{what}: the save reads back")
            (workdir / "recordings").chmod(0o755)


if __name__ == "__main__":
    harness.main([check_seed_values, check_recordings_folder_unwritable, check_terminal_recording_replays_and_continues,
                  check_terminal_death_is_recorded, check_window_death_leaves_its_story,
                  check_window_recording_replays_and_continues])
