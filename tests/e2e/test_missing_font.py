"""Without a usable tile sheet the game stops before opening any window, and says which
file it needed."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import x11  # noqa: E402
from harness import expect  # noqa: E402


def fails_without_window(session, workdir):
    with x11.Connection(session.display) as watch:
        watch.watch_window_creation()
        game = session.start_game(workdir)
        status = game.wait_exit()
        created = watch.windows_created()
    expect(status != 0, f"the game exits with a failure status (got {status})")
    report = game.stderr()
    expect("res/font.png" in report, f"the report on stderr names res/font.png ({report.strip()!r})")
    expect(game.stdout() == "", "nothing on stdout")
    expect(created == 0, "no window was ever created")
    expect(game.find_windows() == [], "xdotool finds no game window")


def check_missing_font(session):
    fails_without_window(session, session.workdir(with_font=False))


def check_unreadable_font(session):
    workdir = session.workdir(with_font=False)
    (workdir / "res").mkdir()
    (workdir / "res" / "font.png").write_bytes(b"this is no PNG image")
    fails_without_window(session, workdir)


if __name__ == "__main__":
    harness.main([check_missing_font, check_unreadable_font])
