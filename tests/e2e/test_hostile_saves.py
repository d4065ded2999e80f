"""A save that holds bytes that are not UTF-8, and a game ended by a hang-up: the popup is
drawn and the game lives on; the hang-up saves like a close request."""

import signal
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import savefile  # noqa: E402
import screen  # noqa: E402
from harness import expect  # noqa: E402
from test_save_files import close_popup, expect_quiet_exit, expect_untouched, open_popup, place  # noqa: E402


def check_invalid_utf8_payload(session):
    font = screen.Font(session.font)
    workdir = session.workdir()
    # The parser's complaint quotes the bad byte; the popup must draw it, not die of it.
    placed = place(workdir, savefile.compress(b"\xff"))
    game, menu = screen.start(session, workdir)
    _, reason = open_popup(game, font, "Failed to load save:")
    expect(reason != "", f"the popup gives a reason ({reason!r})")
    expect(game.process.poll() is None, "the game is still running with the popup up")
    expect_untouched(workdir, placed, "with the popup up", running=True)
    close_popup(game, menu, "space")
    game.key("q")
    expect_quiet_exit(game, "'q'")
    expect_untouched(workdir, placed, "after quitting")


# Every signal that would end the game, besides the close request's SIGTERM and SIGINT.
ENDING_SIGNALS = (signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGXCPU, signal.SIGXFSZ,
                  signal.SIGPIPE, signal.SIGVTALRM, signal.SIGPROF)


def check_ending_signals_save(session):
    for ending in ENDING_SIGNALS:
        workdir = session.workdir()
        game, _ = screen.start(session, workdir, "n")
        screen.wait_map(game)
        game.process.send_signal(ending)
        savefile.expect_game_saved(game, workdir, f"{ending.name} in a game")


def check_hang_up_saves(session):
    workdir = session.workdir()
    game, _ = screen.start(session, workdir, "n")
    screen.wait_map(game)
    game.process.send_signal(signal.SIGHUP)
    document = savefile.expect_game_saved(game, workdir, "SIGHUP in a game")
    position = savefile.player_position(document)

    game, _ = screen.start(session, workdir, "c")
    screen.wait_map(game, "the continued game's map")
    font = screen.Font(session.font)
    shown = screen.find_player(game.screenshot(), font)
    expect(shown == position, f"'c' continues the hung-up game with the player at {position} ({shown})")
    game.key("q")
    savefile.expect_game_saved(game, workdir, "'q' after continuing")


if __name__ == "__main__":
    harness.main([check_invalid_utf8_payload, check_hang_up_saves, check_ending_signals_save])
