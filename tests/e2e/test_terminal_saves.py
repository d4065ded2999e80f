"""One game, two front ends: a game saved in the window continues in the terminal, and the
game saved there continues in the window, from the same savegame.sav."""

import os
import re
import shutil
import signal
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import terminal  # noqa: E402  (first: it may start the tests again under the Python that has pyte)
import harness  # noqa: E402
import savefile  # noqa: E402
import screen  # noqa: E402
from harness import expect  # noqa: E402
from terminal import Games, after_restore  # noqa: E402


def check_window_to_terminal_and_back(session):
    font = screen.Font(session.font)
    workdir = session.workdir()

    game, _ = screen.start(session, workdir, "n")
    screen.wait_map(game)
    game.key("q")
    in_window = savefile.expect_game_saved(game, workdir, "'q' in the window")

    with Games(session) as games:
        game = games.start(workdir)
        game.wait_for(lambda: game.text(36, 21, 8) == "Velkaran", "the title menu in the terminal")
        game.type("c")
        game.wait_for(lambda: game.text(1, 45, 9) == "HP: 30/30", "the continued game in the terminal")
        start = savefile.player_position(in_window)
        expect(game.find("@") == start, f"the terminal continues the window's game: the '@' at {start}")
        steps = savefile.free_steps(in_window)
        expect(steps, f"the save has a free tile next to the player at {start}")
        dx, dy = steps[0]
        target = (start[0] + dx, start[1] + dy)
        game.type(screen.VI_KEYS[(dx, dy)])
        game.wait_for(lambda: game.find("@") == target, f"the '@' to step to {target}")
        game.type("q")
        expect(game.wait_exit() == 0 and after_restore(game) == b"Game saved.\r\n", "'q' in the terminal saves")
    in_terminal = savefile.read(savefile.path_in(workdir))
    expect(savefile.player_position(in_terminal) == target, f"the terminal's save has the player at {target}")
    old, new = savefile.log_texts(in_window), savefile.log_texts(in_terminal)
    expect(new[:len(old) - 1] == old[:-1], "the terminal's save goes on from the window's log")

    game, _ = screen.start(session, workdir, "c")
    image = screen.wait_map(game, "the continued game in the window")
    expect(screen.find_player(image, font) == target, f"the window continues the terminal's game: '@' at {target}")
    game.key("q")
    again = savefile.expect_game_saved(game, workdir, "'q' in the window again")
    expect(savefile.summary(again) == savefile.summary(in_terminal),
           "the window saves the same game again: player, floor and log")


def check_one_game_per_directory(session):
    workdir = session.workdir()
    with Games(session) as games:
        first = games.start(workdir)
        first.wait_for(lambda: first.text(36, 21, 8) == "Velkaran", "the first game's title menu")
        first.type("n")
        first.wait_for(lambda: first.text(1, 45, 9) == "HP: 30/30", "the first game")
        message = f"another game is running in this directory: it (process {first.process.pid}) holds " \
                  f"{harness.SAVE_FILENAME}.lock. Quit that game first, or play in another directory."

        # A refused game uses none of the player's files: it says only why it is refused, not
        # what is wrong with a keys file it never reads.
        keys = Path(workdir) / "keys.txt"
        keys.write_text("no_such_command = x\n")
        second = games.start(workdir)
        expect(second.wait_exit() == 1 and second.stderr() == message + "\n",
               f"a second game in the terminal is refused with status 1 and says only why ({second.stderr()!r})")
        expect(b"\x1b[?1049h" not in second.written(), "it never takes the terminal")
        window = session.start_game(workdir)
        expect(window.wait_exit() == 1 and window.stderr() == message + "\n" and window.stdout() == "",
               f"so is a game in the window ({window.stderr()!r})")
        keys.unlink()
        expect(subprocess.run([session.game, "--version"], cwd=workdir, capture_output=True).returncode == 0,
               "--version still answers")

        first.type("q")
        expect(first.wait_exit() == 0 and after_restore(first) == b"Game saved.\r\n",
               "the first game goes on and saves as it quits")
        expect(savefile.beside_save(workdir) == ["res", harness.SAVE_FILENAME],
               "its lock is gone with it")

        # A game killed outright leaves its lock file; the next game takes it over.
        killed = games.start(workdir)
        killed.wait_for(lambda: killed.text(36, 21, 8) == "Velkaran", "a game to kill")
        killed.process.send_signal(signal.SIGKILL)
        killed.process.wait()
        expect((Path(workdir) / f"{harness.SAVE_FILENAME}.lock").exists(), "SIGKILL leaves the lock file")
        after = games.start(workdir)
        after.wait_for(lambda: after.text(36, 21, 8) == "Velkaran", "the title menu after the killed game")
        after.type("c")
        after.wait_for(lambda: after.text(1, 45, 9) == "HP: 30/30", "the saved game continued")
        after.type("q")
        expect(after.wait_exit() == 0, "a game after a killed one starts, continues the save and quits")


NOBODY = 65534


def as_ordinary_user(session):
    """The game's command line for an ordinary user: root writes anywhere, so a test of what the
    player may not write runs the game as nobody, from a copy that nobody may run wherever the
    build is (a terminal's game needs no other file)."""
    if os.geteuid() != 0:
        return session.game, ()
    folder = Path(session.workdir(with_font=False))
    os.chmod(folder, 0o755)
    game = folder / "velkaran"
    shutil.copy2(session.game, game)
    os.chmod(game, 0o755)
    return shutil.which("setpriv"), (f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", str(game))


def plain_lines(text):
    """Whether `text` is lines of text only: no control byte a terminal would act on."""
    return re.search(r"[\x00-\x09\x0b-\x1f\x7f-\x9f]", text) is None


def check_a_folder_the_player_cannot_write_plays_on(session):
    workdir = session.workdir(with_font=False)
    with Games(session) as games:
        # A saved game to give up, readable by all; then the folder is made read-only to the player.
        first = games.start(workdir)
        first.wait_for(lambda: first.text(36, 21, 8) == "Velkaran", "the title menu")
        first.type("n")
        first.wait_for(lambda: first.text(1, 45, 9) == "HP: 30/30", "the game")
        first.type("q")
        expect(first.wait_exit() == 0, "a first game saves")
        # Read-only to the player whoever it is: the game runs as another user when the test runs as
        # root, as the owner of the folder and its files otherwise.
        save = savefile.path_in(workdir)
        os.chmod(save, 0o444)
        before = save.read_bytes()
        recordings = workdir / "recordings"
        if recordings.is_dir():
            os.chmod(recordings, 0o555)
        os.chmod(workdir, 0o555)
        binary, prefix = as_ordinary_user(session)
        # Each file the game writes: the lock, settings.json (--palette), the given-up game's story
        # and score, the new game's recording, and the save.
        game = terminal.TerminalGame(binary, workdir, args=(*prefix, "--terminal", "--palette", "high-contrast"))
        games.games.append(game)
        game.wait_for(lambda: game.text(36, 21, 8) == "Velkaran", "the title menu in a folder it cannot write")
        game.type("n")
        game.wait_for(lambda: game.text(1, 45, 9) == "HP: 30/30", "a new game, played on")
        game.type("q")
        game.wait_for(lambda: any("could not be saved" in game.row(y) for y in range(20, 30)),
                      "the popup saying the save failed")
        game.type(" ")
        game.wait_for(lambda: game.text(1, 45, 9) == "HP: 30/30", "the game going on after the failed save")
        game.send_signal(signal.SIGTERM)
        status = game.wait_exit()
        os.chmod(workdir, 0o755)
        if recordings.is_dir():
            os.chmod(recordings, 0o755)
        os.chmod(save, 0o644)
        err = game.stderr()
        expect(status == 1, f"a close request whose save fails ends with status 1 ({status})")
        for part in ("no lock file can be made", "the palette is not kept", "the score was not added",
                     "is not being recorded", "cannot write savegame.sav"):
            expect(part in err, f"stderr says {part!r}")
        expect(sum("story" in line or "score" in line for line in err.splitlines()) <= 2,
               "the story and the score are each said once")
        expect("std::" not in err and plain_lines(err), f"no C++ type and no control byte on stderr ({err!r})")
        expect(save.read_bytes() == before, "the saved game is as it was: nothing lost")
        expect(sorted(p.name for p in Path(workdir).iterdir()) == ["recordings", harness.SAVE_FILENAME],
               "nothing else was left in the folder")


def check_a_lock_file_that_cannot_be_opened_keeps_the_game_out(session):
    binary, prefix = as_ordinary_user(session)
    with Games(session) as games:
        for what, make in (("another user's 0600 lock", lambda lock: (lock.write_text("1\n"), os.chmod(lock, 0o600))),
                           ("a FIFO", os.mkfifo),
                           ("a directory", os.mkdir)):
            workdir = session.workdir(with_font=False)
            os.chmod(workdir, 0o777)
            lock = Path(workdir) / f"{harness.SAVE_FILENAME}.lock"
            make(lock)
            if os.geteuid() != 0 and what.startswith("another user"):
                continue  # the test's user owns the file: no other user's to meet
            game = terminal.TerminalGame(binary, workdir, args=(*prefix, "--terminal"))
            games.games.append(game)
            status = game.wait_exit(timeout=10)
            err = game.stderr()
            expect(status == 1 and f"{harness.SAVE_FILENAME}.lock" in err and "Quit that game first" in err,
                   f"{what}: the game is refused with status 1 and says why ({err!r})")
            expect("std::" not in err and plain_lines(err), f"{what}: one plain line ({err!r})")
            expect(b"\x1b[?1049h" not in game.written(), f"{what}: it never takes the terminal")


if __name__ == "__main__":
    harness.main([check_window_to_terminal_and_back, check_one_game_per_directory,
                  check_a_folder_the_player_cannot_write_plays_on,
                  check_a_lock_file_that_cannot_be_opened_keeps_the_game_out])
