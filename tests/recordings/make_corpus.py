#!/usr/bin/env python3
"""Makes the recordings in this folder again, by playing the games of tests/e2e/test_recordings.py
and the soak player's long games of soak_games.py with the real game (under Xvfb and in a
pseudo-terminal), and checks each with --verify.

    tests/recordings/make_corpus.py --game build/velkaran --font res/font.png \
        [--soak build/tests/soak/velkaran_soak]
"""

import argparse
import os
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
TESTS = HERE.parent / "e2e" / "test_recordings.py"
SOAK_GAMES = HERE / "soak_games.py"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--game", required=True, help="the built velkaran binary")
    parser.add_argument("--font", default=str(HERE.parent.parent / "res" / "font.png"), help="res/font.png")
    parser.add_argument("--soak", help="the built velkaran_soak (default: tests/soak/velkaran_soak beside --game)")
    args = parser.parse_args()
    game = str(Path(args.game).resolve())
    soak = str(Path(args.soak or Path(args.game).parent / "tests" / "soak" / "velkaran_soak").resolve())
    with tempfile.TemporaryDirectory(prefix="velkaran-corpus-") as made:
        # The games are played in full before any file here is replaced: a failed run changes nothing.
        failed = 0
        for script in (TESTS, SOAK_GAMES):
            result = subprocess.run([sys.executable, str(script), "--game", game, "--font", args.font],
                                    env=dict(os.environ, VELKARAN_CORPUS=made, VELKARAN_SOAK=soak))
            failed += result.returncode != 0
        if failed:
            sys.exit("the games failed; the recordings here are unchanged")
        new = sorted(Path(made).glob("*.rec"))
        for old in HERE.glob("*.rec"):
            old.unlink()
        for path in new:
            (HERE / path.name).write_bytes(path.read_bytes())
    failed = 0
    for path in sorted(HERE.glob("*.rec")):
        verified = subprocess.run([game, "--verify", str(path)], capture_output=True, text=True)
        turns = verified.stdout.splitlines()[0] if verified.stdout else ""
        print(f"{path.name}: --verify status {verified.returncode}, {turns} {verified.stderr.strip()}")
        failed += verified.returncode != 0
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
