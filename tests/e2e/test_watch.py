"""A game watched while it is played: the player in one pseudo-terminal, `velkaran --watch` in
another, from a folder of its own. The watcher's screen matches the player's after every move,
across a save and a continue, until the character dies and the watcher says so."""

import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import terminal  # noqa: E402  (first: it may start the tests again under the Python that has pyte)
import harness  # noqa: E402
from harness import expect  # noqa: E402
from terminal import Games, after_restore  # noqa: E402

TITLE_ROW = 21
STATUS_ROW = 43  # the row between the map and the panel, which the game leaves blank
MAP_ROWS = range(0, 43)
PANEL_ROWS = range(44, 50)
# Seed 4 puts the character where waiting gets it killed in some 30 turns.
DEADLY_SEED = "4"
WAIT = "."


def shown_rows(game):
    """The rows both screens show alike: the map and the panel, not the watcher's status line."""
    rows = game.screen_text().split("\n")  # the emulator renders its whole screen for each look
    return [rows[y] for y in (*MAP_ROWS, *PANEL_ROWS)]


def status(game):
    return game.row(STATUS_ROW).rstrip()


def wait_alike(player, watcher, what):
    """The player's screen settles, then the watcher shows the same."""
    harness.wait_until(lambda: shown_rows(player) == (time.sleep(0.05) or shown_rows(player)), 10,
                       f"the player's screen to settle {what}")
    # Read again at each look: a frame the emulator had only part of is whole by then.
    watcher.wait_for(lambda: shown_rows(watcher) == shown_rows(player),
                     f"the watcher to show the player's screen {what}", timeout=5)


def play(player, watcher, recording, key, what):
    """The player presses `key`; once their game has recorded it, the watcher shows their screen."""
    size = recording.stat().st_size
    player.type(key)
    harness.wait_until(lambda: recording.stat().st_size > size, 10, f"the player's game to record {what}")
    wait_alike(player, watcher, f"after {what}")


def start_player(games, workdir, key):
    player = games.start(workdir, args=("--terminal", "--seed", DEADLY_SEED))
    player.wait_for(lambda: player.text(36, TITLE_ROW, 8) == "Velkaran", "the title menu")
    player.type(key)
    player.wait_for(lambda: player.text(1, 45, 3) == "HP:", "the map with the health bar")
    return player


def check_a_game_watched_across_a_save_and_continue_until_it_ends(session):
    played_in = session.workdir(with_font=False)
    watched_from = session.workdir(with_font=False)
    with Games(session) as games:
        player = start_player(games, played_in, "n")
        recordings = list((played_in / "recordings").glob("*.rec"))
        expect(len(recordings) == 1, f"the player's game is recorded: {recordings}")
        # A palette asked for is shown, not kept: the watch writes nothing.
        watcher = games.start(watched_from,
                              args=("--terminal", "--palette", "protanopia", "--watch", str(recordings[0])))
        watcher.wait_for(lambda: status(watcher).startswith("Watching "), "the watcher's status line")
        wait_alike(player, watcher, "as the watch begins")

        before = watcher.cpu_ticks()
        time.sleep(1)
        idle = watcher.cpu_ticks() - before
        expect(idle <= 2, f"a watch with nothing new takes {idle} clock ticks of processor time in 1 s")

        for move in range(5):
            play(player, watcher, recordings[0], WAIT, f"wait {move + 1}")
        expect(True, "the watcher shows each turn the player plays")

        player.type("q")
        expect(player.wait_exit() == 0, "the player saves and quits")
        watcher.wait_for(lambda: status(watcher).startswith("The player saved and quit"),
                         "the watcher to say the player quit")

        player = start_player(games, played_in, "c")
        watcher.wait_for(lambda: status(watcher).startswith("Watching "), "the watch to go on with the continue")
        wait_alike(player, watcher, "after the continue")
        for move in range(60):
            if "You died!" in player.screen_text():
                break
            play(player, watcher, recordings[0], WAIT, f"wait {move + 1} of the continued game")
        expect("You died!" in player.screen_text(), "waiting on seed 4 gets the character killed")
        watcher.wait_for(lambda: status(watcher).startswith("The game is over: the character died."),
                         "the watcher to say the game is over")
        player.type("\x1b")
        watcher.type("x")
        expect(watcher.wait_exit() == 0, "a key leaves the watch of a game that is over")
        expect(after_restore(watcher) == b"The game is over: the character died.\r\n",
               f"the watcher's last line: {after_restore(watcher)!r}")
        expect(watcher.stderr() == "", f"the watcher reports nothing: {watcher.stderr()!r}")
        expect(player.wait_exit() == 0, "the player's game ends")
    left = sorted(path.name for path in watched_from.iterdir())
    expect(left == [], f"the watcher writes nothing where it runs: {left}")


SHORT_ROWS = 24
SHORT_MAP = range(0, 17)  # at 80 x 24: the map's band; row 17 is the blank row, then the panel
SHORT_SHOWN = (*SHORT_MAP, *range(18, 24))


def check_a_watcher_joining_late_at_80_by_24_shows_the_map_where_the_player_does(session):
    """A short terminal scrolls the map with the player by steps, so where it stands depends on
    every frame before: a watcher that joins late still shows it where the player's terminal does."""
    played_in = session.workdir(with_font=False)
    with Games(session) as games:
        player = games.start(played_in, args=("--terminal", "--seed", "8"), rows=SHORT_ROWS)
        player.wait_for(lambda: "[N] Play a new game" in player.screen_text(), "the title menu at 80 x 24")
        player.type("n")
        player.wait_for(lambda: "HP:" in player.screen_text(), "the new game at 80 x 24")
        rows_of_player = set()
        for _ in range(12):  # explore: the map scrolls as the walk goes up and down
            player.type("x")
            time.sleep(0.6)
            where = player.find("@", rows=SHORT_MAP)
            if where:
                rows_of_player.add(where[1])
        # Seed 8's walk goes up and down the band: the rows it shows depend on the way it went.
        expect(len(rows_of_player) > 1, f"the walk moves the player up and down the band ({rows_of_player})")
        recording = next((played_in / "recordings").glob("*.rec"))
        watcher = games.start(session.workdir(with_font=False), args=("--terminal", "--watch", str(recording)),
                              rows=SHORT_ROWS)

        def shown(game):
            rows = game.screen_text().split("\n")
            return [rows[y] for y in SHORT_SHOWN]
        harness.wait_until(lambda: shown(player) == (time.sleep(0.05) or shown(player)), 10, "the player's screen")
        watcher.wait_for(lambda: shown(watcher) == shown(player), "the late watcher to show the player's screen",
                         timeout=5)
        expect(True, f"the late watcher shows the map where the player's terminal does ('@' at "
                     f"{player.find('@', rows=SHORT_MAP)})")
        for key in ("x", "x"):
            player.type(key)
            time.sleep(0.6)
            watcher.wait_for(lambda: shown(watcher) == shown(player), "the watcher to follow the walk", timeout=5)
        expect(True, "and goes on showing it so as the player walks")
        watcher.type("q")
        player.type("q")
        expect(player.wait_exit() == 0 and watcher.wait_exit() == 0, "both leave")


def check_a_watch_left_and_a_recording_deleted_under_one(session):
    played_in = session.workdir(with_font=False)
    with Games(session) as games:
        player = start_player(games, played_in, "n")
        recording = next((played_in / "recordings").glob("*.rec"))
        leaving = games.start(session.workdir(with_font=False), args=("--terminal", "--watch", str(recording)))
        leaving.wait_for(lambda: status(leaving).startswith("Watching "), "the watcher's status line")
        leaving.type("q")
        expect(leaving.wait_exit() == 0 and after_restore(leaving) == b"", "q leaves the watch, saying nothing")

        watcher = games.start(session.workdir(with_font=False), args=("--terminal", "--watch", str(recording)))
        watcher.wait_for(lambda: status(watcher).startswith("Watching "), "the watcher's status line")
        recording.unlink()
        expect(watcher.wait_exit(timeout=5) == 1, "a recording deleted ends the watch with status 1")
        expect(watcher.stderr() == f"velkaran: {recording}: the recording was deleted; the watch ends\n",
               f"the one line: {watcher.stderr()!r}")
        player.type("q")
        player.wait_exit()


if __name__ == "__main__":
    harness.main([check_a_game_watched_across_a_save_and_continue_until_it_ends,
                  check_a_watcher_joining_late_at_80_by_24_shows_the_map_where_the_player_does,
                  check_a_watch_left_and_a_recording_deleted_under_one])
