"""The game served through a real sshd on loopback (scripts/serve.sh): a player's key runs the
game and nothing else, in a pty; a game hung up (the ssh client killed) is saved, and the next
session continues it.

    python3 tests/e2e/test_server.py --game build/velkaran --font res/font.png
"""

import socket
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import terminal  # noqa: E402  (first: it may start the tests again under the Python that has pyte)
import harness  # noqa: E402
import savefile  # noqa: E402
from harness import expect, wait_until  # noqa: E402
from served import Served, missing_tools, pty_handover_problem  # noqa: E402
from terminal import TerminalGame  # noqa: E402

REFUSED = "velkaran: this key plays Velkaran only; it runs no other command"
MOVES = ("h", "j", "k", "l", "y", "u", "b", "n")


def shows(game, text):
    return text in game.screen_text()


def ssh_game(served, name, *options, command=None):
    return TerminalGame("ssh", served.folder, args=served.ssh_args(name, "-tt", *options, command=command),
                        columns=80, rows=24)


def step(game):
    """Tries the eight directions until the screen changes: the new game's room has a free tile
    beside the player, but which one depends on the seed drawn."""
    for key in MOVES:
        before = game.screen_text()
        game.type(key)
        try:
            wait_until(lambda: game.screen_text() != before, 2, f"'{key}' to change the screen")
            return key
        except harness.CheckFailed:
            continue
    raise harness.CheckFailed("no direction moved the player")


def ended(folder):
    """The game in `folder` has ended: its lock is gone and its save is there."""
    return not (folder / "savegame.sav.lock").exists() and (folder / "savegame.sav").exists()


def watch_alice(served, game):
    """Bob's key watches Alice's game: his screen shows her '@' where hers does, and follows her
    moves."""
    watcher = ssh_game(served, "bob", command="watch alice")
    try:
        for _ in range(3):
            watcher.wait_for(lambda: watcher.find("@", rows=range(0, 24)) == game.find("@", rows=range(0, 24)),
                             "the watcher to show the player's '@' where the player sees it", timeout=10)
            expect(True, f"the watcher shows the '@' at {game.find('@', rows=range(0, 24))}")
            step(game)
    finally:
        watcher.cleanup()
    expect(not served.player_folder("bob").joinpath("savegame.sav").exists(), "watching wrote no save")


def check_key_runs_nothing_else(session):
    """Whatever the client asks for, the key runs the game or nothing."""
    with Served(session.game) as served:
        cases = [
            ("a command", ["-T"], "sh -c id", REFUSED),
            # sshd keeps a subsystem's stderr to itself: the wrapper's refusal shows only as its status.
            ("a subsystem", ["-T", "-s"], "sftp", ""),
            ("a command after a watch", ["-T"], "watch alice; id", "velkaran: watch: not a player's name"),
            ("the game without a pty", ["-T"], None, "velkaran: no terminal: connect with ssh -t"),
        ]
        for what, options, command, said in cases:
            result = served.ssh("alice", *options, command=command)
            expect(result.returncode == 1 and said in result.stderr and "uid=" not in result.stdout,
                   f"{what} is refused: status {result.returncode}, {result.stderr.strip()!r}")

        # A remote forward is refused by sshd itself; the client gives up at once.
        result = served.ssh("alice", "-T", "-N", "-o", "ExitOnForwardFailure=yes", "-R", "0:127.0.0.1:9")
        expect(result.returncode == 255 and "forwarding failed" in result.stderr,
               f"a remote forward is refused ({result.stderr.strip()!r})")

        # A local forward to sshd's own port: the client listens, but sshd opens no channel, so a
        # connection through it never reaches sshd's greeting.
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            local = probe.getsockname()[1]
        forward = subprocess.Popen(["ssh", *served.ssh_args("alice", "-T", "-N", "-o", "LogLevel=INFO", "-L",
                                                          f"{local}:127.0.0.1:{served.ssh_port}")],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            def through():
                try:
                    return socket.create_connection(("127.0.0.1", local), timeout=1)
                except OSError:
                    return None
            connection = wait_until(through, 20, "the client's forwarding port")
            with connection:
                connection.settimeout(10)
                answer = connection.recv(64)
            expect(not answer.startswith(b"SSH-"), f"a local forward reaches nothing ({answer!r})")
        finally:
            forward.kill()
            _, stderr = forward.communicate()
        expect("prohibited" in stderr.decode(), f"sshd refused the channel ({stderr.decode().strip()!r})")
        expect(not any((served.folder / "players").iterdir()), "no refused session made a player's folder")


SERVER = Path(__file__).resolve().parent.parent.parent / "packaging" / "server"


def check_names_and_keys_refused(session):
    """A name that is no folder's name, a file that is no key, a second key for a name: each
    refused with one line, the keys file and the players' folders untouched."""
    folder = Path(session.workdir(with_font=False))
    good_key = subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", str(folder / "k")],
                              capture_output=True)
    expect(good_key.returncode == 0, "a key to give")
    keys = folder / "authorized_keys"
    add = [str(SERVER / "velkaran-add-player")]
    expect(subprocess.run([*add, "alice", str(folder / "k.pub"), str(keys)]).returncode == 0, "alice gets a key")
    (folder / "optioned.pub").write_text('command="sh" ' + (folder / "k.pub").read_text())
    for args, status, said in (
            (["../etc", "k.pub"], 2, "a name is letters"), (["a" * 21, "k.pub"], 2, "a name is letters"),
            (["bob", "k"], 1, "holds no public key"), (["bob", "optioned.pub"], 1, "holds no public key"),
            (["alice", "k.pub"], 1, "has a key already")):
        before = keys.read_text()
        result = subprocess.run([*add, args[0], str(folder / args[1]), str(keys)], capture_output=True, text=True)
        expect(result.returncode == status and said in result.stderr and keys.read_text() == before,
               f"velkaran-add-player {args[0][:24]} {args[1]}: status {result.returncode}, {result.stderr.strip()!r}")

    config = folder / "server.conf"
    config.write_text(f"players = {folder / 'players'}\nserver = {folder / 'server'}\n")
    wrong = folder / "wrong.conf"
    wrong.write_text("player = /tmp\n")
    for args, said in ((["--config", str(config), "a/b"], "names no valid player"),
                       (["--config", str(config), ""], "names no valid player"),
                       (["--config", str(wrong), "alice"], "unknown key 'player'"),
                       # A guest is nobody anyone checked: only a server that says so takes one.
                       (["--config", str(config), "--ask"], "this server takes no guests"),
                       (["--config", str(config)], "usage")):
        result = subprocess.run([str(SERVER / "velkaran-player"), *args], capture_output=True, text=True,
                                stdin=subprocess.DEVNULL)
        expect(result.returncode == 1 and said in result.stderr, f"velkaran-player {' '.join(args[2:])!r}: "
                                                                 f"{result.stderr.strip()!r}")
    expect(not (folder / "players").exists(), "no folder was made for a refused name")


def check_played_hung_up_continued(session):
    problem = pty_handover_problem()
    if problem:
        print(f"  skipped: {problem}", flush=True)
        return
    with Served(session.game, players=["alice", "bob"]) as served:
        folder = served.player_folder("alice")
        game = ssh_game(served, "alice")
        try:
            game.wait_for(lambda: shows(game, "[N] Play a new game"), "the title menu over ssh at 80 x 24")
            expect(game.screen.columns == 80 and game.screen.lines == 24, "the player's terminal is 80 x 24")
            game.type("n")
            game.wait_for(lambda: shows(game, "HP: 30/30"), "the new game")
            for _ in range(3):
                step(game)
            expect(True, "three moves show")
            # Hung up: the client dies, sshd closes the pty, the game saves on the hang-up.
            game.process.kill()
            wait_until(lambda: ended(folder), 30, "the hung-up game to save and end")
        finally:
            game.cleanup()
        saved = savefile.read(folder / "savegame.sav")
        where = savefile.player_position(saved)
        expect(True, f"the hung-up game is saved in players/alice, the player at {where}")
        recordings = sorted((folder / "recordings").glob("*.rec"))
        verify = subprocess.run([session.game, "--verify", str(recordings[0])], capture_output=True, text=True)
        expect(len(recordings) == 1 and verify.returncode == 0, f"its recording verifies ({verify.stdout!r})")
        expect(not served.player_folder("bob").exists(), "another player's folder is untouched")

        game = ssh_game(served, "alice")
        try:
            game.wait_for(lambda: shows(game, "[C] Continue last game"), "the title menu again")
            game.type("c")
            game.wait_for(lambda: game.find("@", rows=range(0, 24)) is not None and shows(game, "HP:"),
                          "the continued game")
            expect(game.find("@", rows=range(0, 24))[0] == where[0],
                   f"the new session continues the saved game: '@' in column {where[0]}")
            watch_alice(served, game)
            game.type("q")
            expect(game.wait_exit() == 0, "'q' saves, and the ssh session ends with status 0")
        finally:
            game.cleanup()
        again = savefile.read(folder / "savegame.sav")
        expect(len(savefile.log_texts(again)) >= len(savefile.log_texts(saved)),
               "the save goes on from the hung-up game's")


if __name__ == "__main__":
    tools = missing_tools("sshd", "ssh", "ssh-keygen")
    if tools:
        print(f"skipped: {', '.join(tools)} not installed (scripts/install-deps.sh test installs them)")
        print("0 passed, 0 failed")
        sys.exit(0)
    harness.main([check_names_and_keys_refused, check_key_runs_nothing_else, check_played_hung_up_continued],
                display=False)
