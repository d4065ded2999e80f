"""The end of a game, as the player sees it: after "You died!" the log says the score and the
story's file (of a saved game made to score 223, continued until a monster kills its player), the
very ones scores.txt and the story hold (and that velkaran --scores lists it),
in the window and in a terminal of 80 x 24; a replay of that game ends on the same log; a saved
game given up for a new one says the same on stderr. A replay's
status lines and its bar read whole at its fastest pace, in the window (80 x 50) and in a terminal
of 80 x 24."""

import re
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import terminal  # noqa: E402,F401  (first: it may start the tests again under the Python that has pyte)
import harness  # noqa: E402
import savefile  # noqa: E402
import screen  # noqa: E402
from harness import expect  # noqa: E402
from terminal import Games  # noqa: E402

# A seed whose first floor has a monster close to the player's start; waiting lets it kill him.
DEATH_SEED = "4"
DEATH_TURNS = 400
LOG_COLUMN, LOG_WIDTH = 21, 40
# Console rows: the replay's bar, the message log's five, the status lines; in 80 x 24 the
# console's last seven rows are the terminal's last seven.
BAR_ROW, LOG_ROW, STATUS_ROW = 43, 45, 48
SHORT = {BAR_ROW: 17, LOG_ROW: 19, STATUS_ROW: 22}
STATUS_COLUMN, STATUS_WIDTH = 61, 19
BAR_GLYPHS = set("=-|>+%!")
# A long recorded game (some 1800 turns) that ends in a death: at the fastest pace it plays for seconds.
LONG_RECORDING = Path(__file__).resolve().parent.parent / "recordings" / "terminal-descends-levels-dies.rec"
FASTEST = "Replay: 500/s"
TURN = re.compile(r"turn [0-9]+")


def last_turn(session, path):
    """The recording's last turn, from --verify."""
    out = subprocess.run([session.game, "--verify", str(path)], capture_output=True, text=True, timeout=60).stdout
    return int(re.match(r"turns: ([0-9]+)", out).group(1))


def arrange_scoring_save(workdir):
    """The saved new game's player, made level 2 with 123 experience: a score of 223, which no
    game dead on its first floor at level 1 without a kill reaches by chance."""
    path = savefile.path_in(workdir)
    expect(path.is_file(), "'q' saved the new game")
    document = savefile.read(path)
    savefile.player(document)["level"].update({"current_level": 2, "current_xp": 123})
    savefile.write(path, document)


SCORE = "223"


def run_cli(session, workdir, *args):
    result = subprocess.run([session.game, *args], cwd=workdir, stdin=subprocess.DEVNULL, capture_output=True,
                            text=True, timeout=120)
    return result.returncode, result.stdout, result.stderr


def kept(session, workdir, what):
    """What the death wrote: its score and story's file name from scores.txt, each checked against
    the story and --scores. Returns the two lines the log must end with."""
    scores = (Path(workdir) / "scores.txt").read_text(encoding="utf-8").splitlines()
    fields = scores[0].split("\t") if len(scores) == 1 else []
    expect(len(fields) == 11 and fields[0] == SCORE,
           f"{what}: scores.txt holds the one game's line (eleven fields, the player's name last), with the score "
           f"its level and experience give, {SCORE} ({scores})")
    score, story_name = fields[0], fields[8]
    story = (Path(workdir) / story_name).read_text(encoding="utf-8")
    expect(re.search(r"^Score: +" + score + "$", story, re.MULTILINE) is not None,
           f"{what}: the story {story_name} gives the score of the table, {score}")
    status, out, err = run_cli(session, workdir, "--scores")
    listed = [line.split() for line in out.splitlines()[1:]]
    expect(status == 0 and err == "" and len(listed) == 1 and listed[0][1] == score,
           f"{what}: --scores lists the game with its score {score} ({out!r}, {err!r})")
    return [f"Your score, {score}, is in scores.txt: velkaran --scores lists it.",
            f"The story of your game is in {story_name}."]


def expect_log_tells(log_rows, told, what):
    """The log's last messages are "You died!" and the lines that tell what was kept, as wrapped."""
    shown = " ".join(row.rstrip() for row in log_rows if row.strip())
    expected = " ".join(["You died!", *told])
    expect(shown.endswith(expected), f"{what}: the log ends with {expected!r} (it shows {log_rows})")


# ---- the window ------------------------------------------------------------------------------

def window_log(font, shot):
    return [font.read(shot, LOG_COLUMN, y, LOG_WIDTH) for y in range(LOG_ROW, LOG_ROW + 5)]


def window_status(font, shot):
    return tuple(font.read(shot, STATUS_COLUMN, y, STATUS_WIDTH).rstrip() for y in (STATUS_ROW, STATUS_ROW + 1))


def window_dead(font, shot):
    return font.read(shot, 1, screen.BAR_ROW, 7) == "HP: 0/3"


def window_new_game_saved(session, workdir, what):
    """A new game of the deadly seed in the window, saved at once with 'q'."""
    game = session.start_game(workdir, ("--seed", DEATH_SEED))
    game.wait_window()
    game.wait_screen(screen.title_shown, "the title menu")
    game.key("n")
    screen.wait_map(game)
    game.key("q")
    expect(game.wait_exit() == 0, f"{what}: 'n', then 'q' saves it")
    return game


def check_window_death_tells_what_it_kept(session):
    font = screen.Font(session.font)
    workdir = session.workdir()
    screen.park_pointer(session)
    window_new_game_saved(session, workdir, "the new game")
    arrange_scoring_save(workdir)
    game = session.start_game(workdir)
    game.wait_window()
    game.wait_screen(screen.title_shown, "the title menu")
    game.key("c")
    screen.wait_map(game)
    for _ in range(DEATH_TURNS // 10):
        if window_dead(font, game.screenshot()):
            break
        game.key(*["period"] * 10)
    shot = game.wait_screen(lambda shot: window_dead(font, shot) and "You died!" in " ".join(window_log(font, shot)),
                            "the player to die")
    died_log = window_log(font, shot)
    game.key("Escape")
    status = game.wait_exit()
    expect(status == 0 and game.stderr() == "" and not savefile.path_in(workdir).exists(),
           f"Escape after death exits 0 and leaves no save (status {status}, stderr {game.stderr()!r})")
    expect_log_tells(died_log, kept(session, workdir, "the window"), "the window")

    # The replay of that game ends on the same log: the recording kept what it told.
    recording = next((Path(workdir) / "recordings").glob("*.rec"))
    replay = session.start_game(workdir, ("--replay", str(recording)))
    replay.wait_window()
    replay.key("End")
    ended = replay.wait_screen(lambda shot: window_status(font, shot)[0] == "Replay: ended", "the replay's end")
    expect(window_log(font, ended) == died_log,
           f"the replay ends on the log the player read ({window_log(font, ended)})")
    replay.key("q")
    expect(replay.wait_exit() == 0, "q leaves the replay")


def check_window_game_given_up_says_it_on_stderr(session):
    """A new game over the saved one: the saved game is over, and stderr says what it kept."""
    workdir = session.workdir()
    screen.park_pointer(session)

    window_new_game_saved(session, workdir, "the first game")
    arrange_scoring_save(workdir)
    game = window_new_game_saved(session, workdir, "a new game over it")
    told = kept(session, workdir, "the game given up")
    prefix = "velkaran: the saved game given up: "
    expected = "".join(prefix + line[0].lower() + line[1:] + "\n" for line in told)
    expect(game.stderr() == expected, f"stderr says what the game given up kept: {game.stderr()!r}")


def check_window_replay_status_at_the_fastest_pace(session):
    font = screen.Font(session.font)
    workdir = session.workdir()
    replay = session.start_game(workdir, ("--replay", str(LONG_RECORDING)))
    replay.wait_window()
    replay.key(*["plus"] * 6)  # 125 ms an input halved to the 2 ms floor
    shot = replay.wait_screen(lambda shot: window_status(font, shot)[0] == FASTEST, "the fastest pace")
    first, second = window_status(font, shot)
    bar = font.row(shot, BAR_ROW)
    expect(TURN.fullmatch(second) and len(bar) == 80 and set(bar) <= BAR_GLYPHS,
           f"at the fastest pace the window's status reads {first!r} and {second!r}, the bar all 80 cells: {bar!r}")
    replay.key("End")
    ended = replay.wait_screen(lambda shot: window_status(font, shot)[0] == "Replay: ended", "the replay's end")
    expect(window_status(font, ended) == ("Replay: ended", f"turn {last_turn(session, LONG_RECORDING)}, any key"),
           f"the end's status reads whole: {window_status(font, ended)}")
    replay.key("q")
    expect(replay.wait_exit() == 0 and replay.stderr() == "", f"q leaves the replay (stderr {replay.stderr()!r})")


# ---- the terminal, 80 x 24 -------------------------------------------------------------------

def terminal_log(game):
    return [game.text(LOG_COLUMN, y, LOG_WIDTH) for y in range(SHORT[LOG_ROW], SHORT[LOG_ROW] + 5)]


def terminal_status(game):
    return tuple(game.text(STATUS_COLUMN, y, STATUS_WIDTH).rstrip() for y in (SHORT[STATUS_ROW], SHORT[STATUS_ROW] + 1))


def check_terminal_death_tells_what_it_kept(session):
    workdir = session.workdir(with_font=False)
    with Games(session) as games:
        game = games.start(workdir, args=("--terminal", "--seed", DEATH_SEED), rows=24)
        game.wait_for(lambda: "Velkaran" in game.screen_text(), "the title menu")
        game.type("n")
        game.wait_for(lambda: "HP: " in game.screen_text(), "the map with the health bar")
        game.type("q")
        expect(game.wait_exit() == 0, "'q' saves the new game and exits 0")
        arrange_scoring_save(workdir)
        game = games.start(workdir, args=("--terminal",), rows=24)
        game.wait_for(lambda: "Velkaran" in game.screen_text(), "the title menu")
        game.type("c")
        game.wait_for(lambda: "HP: " in game.screen_text(), "the map with the health bar")
        for _ in range(DEATH_TURNS // 10):
            if "You died!" in game.screen_text():
                break
            game.keys(*["."] * 10, pause=0.03)
        game.wait_for(lambda: "You died!" in " ".join(terminal_log(game)), "the player to die")
        died_log = terminal_log(game)
        game.type("\x1b")
        status = game.wait_exit()
        expect(status == 0 and game.stderr() == "" and not savefile.path_in(workdir).exists(),
               f"Escape after death exits 0 and leaves no save (status {status}, stderr {game.stderr()!r})")
        expect_log_tells(died_log, kept(session, workdir, "the terminal"), "the terminal of 80 x 24")


def check_terminal_replay_status_at_the_fastest_pace(session):
    workdir = session.workdir(with_font=False)
    with Games(session) as games:
        replay = games.start(workdir, args=("--terminal", "--replay", str(LONG_RECORDING)), rows=24)
        replay.wait_for(lambda: terminal_status(replay)[0].startswith("Replay:"), "the replay's status")
        replay.keys(*["+"] * 6)
        replay.wait_for(lambda: terminal_status(replay)[0] == FASTEST, "the fastest pace")
        first, second = terminal_status(replay)
        bar = replay.row(SHORT[BAR_ROW])
        expect(TURN.fullmatch(second) and len(bar) == 80 and set(bar) <= BAR_GLYPHS,
               f"at the fastest pace in 80 x 24 the status reads {first!r} and {second!r} on the last two rows, "
               f"the bar all 80 cells of row {SHORT[BAR_ROW]}: {bar!r}")
        replay.type("\x1b[F")  # End
        replay.wait_for(lambda: terminal_status(replay)[0] == "Replay: ended", "the replay's end")
        expect(terminal_status(replay) == ("Replay: ended", f"turn {last_turn(session, LONG_RECORDING)}, any key"),
               f"the end's status reads whole: {terminal_status(replay)}")
        replay.type("q")
        expect(replay.wait_exit() == 0 and replay.stderr() == "", f"q leaves the replay (stderr {replay.stderr()!r})")


if __name__ == "__main__":
    harness.main([check_window_death_tells_what_it_kept, check_window_game_given_up_says_it_on_stderr,
                  check_window_replay_status_at_the_fastest_pace,
                  check_terminal_death_tells_what_it_kept, check_terminal_replay_status_at_the_fastest_pace])
