"""A game on a server: started in a terminal with --name, --data-dir and --server-dir, it shows in
--who while it is played, keeps its files in the data folder, and once it ends (given up for a
new game) games.log has its line and no status file is left, as after a hang-up; a killed game's
status is stale, and --who leaves it out."""

import json
import os
import re
import signal
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import terminal  # noqa: E402  (first: it may start the tests again under the Python that has pyte)
import harness  # noqa: E402
from harness import expect, wait_until  # noqa: E402
from terminal import Games  # noqa: E402

NO_GAMES = "No games are being played.\n"


def run_cli(session, cwd, *args):
    """Runs the game without a display or a terminal and returns (status, stdout, stderr)."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    result = subprocess.run([session.game, *args], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=60)
    return result.returncode, result.stdout, result.stderr


def who(session, cwd, server):
    return run_cli(session, cwd, "--who", "--server-dir", str(server))


def play_a_new_game(games, cwd, args):
    game = games.start(cwd, args=args)
    game.wait_for(lambda: game.text(36, 21, 8) == "Velkaran", "the title menu")
    game.type("n")
    game.wait_for(lambda: game.text(1, 45, 9) == "HP: 30/30", "a new game")
    return game


def check_a_game_on_a_server(session):
    top = session.workdir(with_font=False)
    data = top / "players" / "alice"  # made by the game
    server = top / "server"
    server.mkdir()
    args = ("--terminal", "--name", "alice", "--data-dir", "players/alice", "--server-dir", "server")
    status_file = server / "alice.status"
    _, version, _ = run_cli(session, top, "--version")
    version = version.split()[-1]

    with Games(session) as games:
        game = play_a_new_game(games, top, args)
        status, out, err = who(session, top, server)
        lines = out.splitlines()
        expect(status == 0 and err == "" and len(lines) == 2
               and re.fullmatch(r"alice +1 +1 +\d+ +\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", lines[1]),
               f"--who lists the game: name, floor, level, turns, since ({status}, {out!r}, {err!r})")
        shown = json.loads(status_file.read_text())
        recording = Path(shown["recording"])
        expect(shown["pid"] == game.process.pid and recording.is_absolute()
               and recording.parent == data / "recordings" and recording.is_file(),
               f"the status names the game's process and its recording, by its absolute path ({shown})")
        expect('"player":"alice"' in recording.read_text().splitlines()[1],
               "the recording's start line names the player")
        game.type("q")
        expect(game.wait_exit() == 0, "'q' saves and quits")
        expect(not status_file.exists() and who(session, top, server)[1] == NO_GAMES,
               "the run's end removes the status; --who says no game is played")
        expect((data / harness.SAVE_FILENAME).is_file() and not (top / harness.SAVE_FILENAME).exists()
               and data.stat().st_mode & 0o777 == 0o700 and (top / "players").stat().st_mode & 0o777 == 0o700,
               "the save is in the data folder, which was made private, and not where the game was started")

        # The next run gives that game up for a new one: the game has ended.
        game = play_a_new_game(games, top, args)
        game.type("q")
        expect(game.wait_exit() == 0, "the second game saves and quits")
        logged = (server / "games.log").read_text(encoding="ascii").splitlines()
        fields = logged[0].split("\t") if len(logged) == 1 else []
        expect(len(fields) == 12 and fields[6] == "given up" and fields[10] == "alice" and fields[11] == version
               and fields[9] == recording.name,
               f"games.log has one line for the game given up, with its recording, name and version ({logged})")
        scores = (data / "scores.txt").read_text().splitlines()
        expect(len(scores) == 1 and scores[0].split("\t")[:10] == fields[:10] and scores[0].endswith("\talice"),
               f"the scores line in the data folder has the same fields and the name ({scores}, {fields})")
        expect(sorted(p.name for p in server.iterdir()) == ["games.log"], "no status file is left")

        # A hang-up saves the game and removes its status, as a quit does.
        game = play_a_new_game(games, top, args)
        wait_until(status_file.exists, 10, "the status of the third game")
        game.send_signal(signal.SIGHUP)
        game.wait_exit()
        expect(not status_file.exists() and (data / harness.SAVE_FILENAME).is_file(),
               "a hang-up saves the game and removes its status")

        # A game killed cannot remove its status: --who leaves the stale file out.
        game = play_a_new_game(games, top, args)
        wait_until(status_file.exists, 10, "the status of the fourth game")
        game.send_signal(signal.SIGKILL)
        game.wait_exit()
        status, out, err = who(session, top, server)
        expect(status_file.exists() and status == 0 and out == NO_GAMES,
               f"the killed game's status is stale and --who leaves it out ({out!r}, {err!r})")

    status, out, err = run_cli(session, top, "--name", "al.ice", "--terminal")
    expect(status == 2 and out == "" and err.startswith("velkaran: not a player name: 'al.ice'") and "Usage:" in err,
           f"a bad name gets the usage on stderr and status 2 ({status}, {err.splitlines()[:1]!r})")
    (top / "a-file").write_text("")
    status, out, err = run_cli(session, top, "--data-dir", "a-file/below", "--terminal")
    expect(status == 1 and len(err.splitlines()) == 1 and "cannot create the data folder a-file/below" in err,
           f"a data folder that cannot be made is one line and status 1 ({status}, {err!r})")


if __name__ == "__main__":
    harness.main([check_a_game_on_a_server])
