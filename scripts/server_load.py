#!/usr/bin/env python3
"""The load test's players (run by scripts/server-load.sh, inside scripts/serve.sh's set-up):
N players, each a real ssh client in a pty of 80 x 24 playing through the forced command, typing
the soak player's keys at about one a second; then all hung up at once, and every game checked.

Measures the time from a key written to the client's pty to the first byte of the screen's
answer (the p50, p99 and max over every key that was answered), the memory of each game process
(PSS and RSS from smaps_rollup) and of each session's sshd processes, and the CPU time a key
costs the game; then the same for a trivial ncurses program served the same way, as the
baseline.
"""

import argparse
import fcntl
import json
import os
import random
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "recordings"))
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from soak_games import terminal_key  # noqa: E402

ANSWER_WINDOW = 1.0  # a key not answered within this is one that changed nothing on the screen
TITLE = b"Play a new game"

# The trivial ncurses program: each key redraws one line saying what it was.
TRIVIAL = r"""
#include <curses.h>
int main(void) {
  initscr(); raw(); noecho(); keypad(stdscr, TRUE);
  mvprintw(0, 0, "Play a new game"); refresh();
  for (int n = 0;; ++n) {
    int key = getch();
    if (key == ERR) return 0;
    mvprintw(1, 0, "key %d: %d      ", n, key); refresh();
  }
}
"""


def soak_keys(soak, seed, events):
    """The plain keys of the soak player's games, as a terminal sends them, one list a game."""
    with tempfile.TemporaryDirectory(prefix="velkaran-load-soak-") as folder:
        subprocess.run([soak, "--seed", str(seed), "--events", str(events), "--plain", "--keep-recordings", folder],
                       check=True, capture_output=True)
        games = []
        for path in sorted(Path(folder).glob("*.rec")):
            keys = []
            for line in path.read_text().splitlines():
                item = json.loads(line)
                if isinstance(item, list) and item[0] == "k":
                    try:
                        keys.append(terminal_key(item[1], item[2]).encode())
                    except Exception:  # a key with modifiers: the terminal players type none
                        continue
            games.append(keys)
    return [keys for keys in games if keys]


def spawn(argv, columns=80, rows=24):
    master, slave = os.openpty()
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8")

    def controlling_terminal():
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)
    process = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=env, start_new_session=True,
                               preexec_fn=controlling_terminal)
    os.close(slave)
    os.set_blocking(master, False)
    return master, process


class Player:
    def __init__(self, name, keys, argv_of, folder):
        self.name, self.keys, self.argv_of, self.folder = name, keys, argv_of, folder
        self.position = random.randrange(len(keys))
        self.master = self.process = None
        self.state = "idle"
        self.tail = b""
        self.sent_at = None
        self.sent = b""
        self.next_key = 0.0
        self.sessions = 0
        self.keys_this_session = 0

    def connect(self):
        self.master, self.process = spawn(self.argv_of(self.name))
        self.state, self.tail, self.sent_at = "title", b"", None
        self.sessions += 1
        self.keys_this_session = 0

    def begin(self, now):
        # A game saved (the soak's 'q') continues; a finished one (or none yet) starts anew.
        saved = self.folder is not None and (self.folder / "savegame.sav").exists()
        os.write(self.master, b"c" if saved else b"n")
        self.state = "playing"
        self.next_key = now + random.uniform(0.5, 1.5)

    def key(self, now):
        data = self.keys[self.position % len(self.keys)]
        self.position += 1
        os.write(self.master, data)
        self.sent_at = now
        self.sent = data
        self.keys_this_session += 1
        self.next_key = now + random.uniform(0.8, 1.2)

    def closed(self):
        try:
            os.close(self.master)
        except OSError:
            pass
        self.process.wait()
        self.master = None
        self.state = "idle"


def drive(players, ramp, duration, on_answer):
    """Runs the players: connected `ramp` a second, then typing until `duration` seconds after
    the last one connected. Returns when that time is up, every player still connected."""
    poller = select.epoll()
    by_fd = {}
    start = time.monotonic()
    waiting = list(players)
    end = start + len(players) / ramp + duration
    while True:
        now = time.monotonic()
        if now >= end:
            break
        while waiting and now >= start + (len(players) - len(waiting)) / ramp:
            player = waiting.pop(0)
            player.connect()
            poller.register(player.master, select.EPOLLIN)
            by_fd[player.master] = player
        for fd, _ in poller.poll(0.02):
            player = by_fd[fd]
            try:
                data = os.read(fd, 65536)
            except BlockingIOError:
                continue
            except OSError:
                data = b""
            if not data:
                poller.unregister(fd)
                del by_fd[fd]
                player.closed()
                player.next_key = time.monotonic() + 0.5  # reconnects: the game ended or was saved
                continue
            now = time.monotonic()
            if player.sent_at is not None:
                if now - player.sent_at <= ANSWER_WINDOW:
                    on_answer((now - player.sent_at, player.sent))
                player.sent_at = None
            if player.state == "title":
                player.tail = (player.tail + data)[-4096:]
                if TITLE in player.tail:
                    player.begin(now)
        now = time.monotonic()
        for player in players:
            if player.state == "playing" and now >= player.next_key:
                if player.sent_at is not None and now - player.sent_at > ANSWER_WINDOW:
                    player.sent_at = None
                player.key(now)
            elif player.state == "idle" and player.sessions and now >= player.next_key:
                player.connect()
                poller.register(player.master, select.EPOLLIN)
                by_fd[player.master] = player
    return poller, by_fd


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))] if ordered else float("nan")


def processes_of(exe, under=None):
    """PIDs whose executable is `exe` (and whose working directory is under `under`), by their
    working directory: one pass over /proc."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{entry}/exe") != exe:
                continue
            cwd = os.readlink(f"/proc/{entry}/cwd")
        except OSError:
            continue
        if under is None or cwd.startswith(str(under)):
            found.setdefault(cwd, []).append(int(entry))
    return found


def children_of(parent):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                fields = Path(f"/proc/{entry}/stat").read_text().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == parent:
                found.append(int(entry))
    return found


def cpu_ns(pid):
    """The CPU time the process has run, in nanoseconds (schedstat: finer than stat's ticks,
    which a trivial program's key never reaches)."""
    try:
        return int(Path(f"/proc/{pid}/schedstat").read_text().split()[0])
    except (OSError, ValueError, IndexError):
        return None


def memory_kib(pid):
    """(PSS, RSS) in KiB."""
    values = {}
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            key, _, rest = line.partition(":")
            if key in ("Pss", "Rss"):
                values[key] = int(rest.split()[0])
    except OSError:
        return None
    return values.get("Pss", 0), values.get("Rss", 0)


def cpu_per_key(players, pids_of_player, measure):
    """CPU ms a key over `measure` seconds of play, for the sessions alive through it. Each
    side is one pass over the players, so a player's keys and its processes' time are read
    together."""
    pids = pids_of_player()
    before = {player.name: (player.keys_this_session, {pid: cpu_ns(pid) for pid in pids.get(player.name, [])})
              for player in players}
    time.sleep(measure)
    keys = ticks = 0
    for player in players:
        count, was = before[player.name]
        now = {pid: cpu_ns(pid) for pid in was}
        if not was or None in now.values() or None in was.values() or player.keys_this_session < count:
            continue  # the session ended meanwhile
        keys += player.keys_this_session - count
        ticks += sum(now[pid] - was[pid] for pid in was)
    return (ticks / 1e6 / keys) if keys else float("nan"), keys


def keep_typing(players, by_fd, poller, seconds, on_answer):
    """Goes on typing (without reconnecting) while the CPU is measured in another thread."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for fd, _ in poller.poll(0.02):
            player = by_fd.get(fd)
            try:
                data = os.read(fd, 65536)
            except (BlockingIOError, OSError):
                continue
            if player and player.sent_at is not None and data:
                gap = time.monotonic() - player.sent_at
                if gap <= ANSWER_WINDOW:
                    on_answer((gap, player.sent))
                player.sent_at = None
        now = time.monotonic()
        for player in players:
            if player.state == "playing" and player.master is not None and now >= player.next_key:
                try:
                    player.key(now)
                except OSError:
                    pass


def watch(watchers, delay, stop):
    """The watchers, connected once every player is, reading what their screens get until
    `stop`; each one's byte count is kept on it."""
    if not watchers or stop.wait(delay):
        return
    for watcher in watchers:
        watcher.connect()
        watcher.received = 0
    by_fd = {watcher.master: watcher for watcher in watchers}
    while not stop.is_set() and by_fd:
        ready, _, _ = select.select(list(by_fd), [], [], 0.1)
        for fd in ready:
            try:
                data = os.read(fd, 65536)
            except (BlockingIOError, OSError):
                data = b""
            if data:
                by_fd[fd].received += len(data)
            else:
                del by_fd[fd]


def the_baseline(args, keys, count, serve, ssh):
    """The same keys, at the same rate, through the same sshd and forced command, to a trivial
    ncurses program in place of the game: `count` players given keys of their own here."""
    folder = serve / "trivial"
    folder.mkdir()
    source = folder / "trivial.c"
    source.write_text(TRIVIAL)
    binary = folder / "trivial"
    subprocess.run(["cc", "-O2", "-o", str(binary), str(source), "-lncurses"], check=True)
    config = folder / "server.conf"
    config.write_text(f"game = {binary}\nplayers = {folder / 'players'}\nserver = {folder / 'server'}\n")
    names = [f"t{n}" for n in range(1, count + 1)]
    with open(serve / "authorized_keys", "a") as authorized:
        for name in names:
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", name, "-f",
                            str(serve / "keys" / name)], check=True)
            key = (serve / "keys" / f"{name}.pub").read_text().strip()
            authorized.write(f'restrict,pty,command="{serve}/bin/velkaran-player --config {config} {name}" {key}\n')
    players = [Player(name, keys[n % len(keys)], ssh, None) for n, name in enumerate(names)]
    latencies = []
    poller, by_fd = drive(players, args.ramp, 5, latencies.append)

    def by_player():
        return {Path(cwd).name: pids for cwd, pids in processes_of(str(binary), folder / "players").items()}
    from threading import Thread
    result = {}
    measuring = Thread(target=lambda: result.update(cpu=cpu_per_key(players, by_player, args.measure)))
    measuring.start()
    keep_typing(players, by_fd, poller, args.measure + 0.5, latencies.append)
    measuring.join()
    memory = [m for pids in by_player().values() for m in map(memory_kib, pids) if m]
    for player in players:
        if player.process:
            player.process.kill()
            player.process.wait()
    return result["cpu"], latencies, memory


def check_games(game, folders, workers):
    """Each player's game after the hang-up: its save loads (the game's own --recover says so and
    keeps it), or the game had ended; every recording verifies."""
    def check(folder):
        problems = []
        if (folder / "savegame.sav").exists():
            result = subprocess.run([game, "--recover"], cwd=folder, capture_output=True, text=True, timeout=300)
            if "loads, and is kept" not in result.stderr:
                problems.append(f"save: {result.stderr.strip()}")
        recordings = sorted((folder / "recordings").glob("*.rec"))
        if not recordings:
            problems.append("no recording")
        for path in recordings:
            result = subprocess.run([game, "--verify", str(path)], capture_output=True, text=True, timeout=600)
            if result.returncode != 0:
                problems.append(f"{path.name}: --verify {result.returncode} {result.stderr.strip()[:200]}")
        return folder.name, problems
    with ThreadPoolExecutor(workers) as pool:
        return list(pool.map(check, folders))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--players", type=int, required=True)
    parser.add_argument("--game", required=True)
    parser.add_argument("--soak", required=True)
    parser.add_argument("--duration", type=float, default=60, help="seconds of play once all are connected")
    parser.add_argument("--ramp", type=float, default=25, help="players connected a second")
    parser.add_argument("--measure", type=float, default=20, help="seconds over which CPU is measured")
    parser.add_argument("--watchers", type=int, default=0)
    parser.add_argument("--results", help="a file the results are appended to, as JSON")
    args = parser.parse_args()
    serve = Path(os.environ["VELKARAN_SERVE"])
    config = os.environ["VELKARAN_SSH_CONFIG"]
    game = os.path.realpath(args.game)
    random.seed(args.players)

    keys = soak_keys(args.soak, 11, 40000)
    print(f"soak keys: {len(keys)} games, {sum(map(len, keys))} keys", flush=True)

    def ssh(name, command=None):
        return ["ssh", "-F", config, "-i", str(serve / "keys" / name), "-tt", "velkaran",
                *([command] if command else [])]

    names = [f"p{n}" for n in range(1, args.players + 1)]
    players = [Player(name, keys[n % len(keys)], ssh, serve / "players" / name) for n, name in enumerate(names)]
    help_text = subprocess.run([game, "--help"], capture_output=True, text=True).stdout
    if args.watchers and "--watch" in help_text:
        watchers = [Player(f"w{n}", [b""], lambda _, n=n: ssh(names[n % len(names)], f"watch {names[n % len(names)]}"),
                           None) for n in range(args.watchers)]
    else:
        watchers = []
        if args.watchers:
            print("watchers: none (this build of the game has no --watch)", flush=True)

    latencies = []
    began = time.monotonic()
    from threading import Event, Thread
    stop_watching = Event()
    watched = Thread(target=watch, args=(watchers, len(players) / args.ramp + 2, stop_watching))
    watched.start()
    poller, by_fd = drive(players, args.ramp, args.duration, latencies.append)
    sshd = int((serve / "sshd.pid").read_text())

    def games_by_player():
        return {Path(cwd).name: pids for cwd, pids in processes_of(game, serve / "players").items()}

    def sshd_of(player):
        # The session's two sshd processes (the monitor and the user's) stand between the
        # listener and the game.
        found = []
        for pid in games.get(player.name, []):
            parent = pid
            for _ in range(3):
                try:
                    parent = int(Path(f"/proc/{parent}/stat").read_text().rsplit(")", 1)[1].split()[1])
                except OSError:
                    break
                if parent in (sshd, 1):
                    break
                found.append(parent)
        return [pid for pid in found if os.readlink(f"/proc/{pid}/exe").endswith("sshd")]

    result = {}
    measuring = Thread(target=lambda: result.update(game=cpu_per_key(players, games_by_player, args.measure)))
    measuring.start()
    keep_typing(players, by_fd, poller, args.measure + 0.5, latencies.append)
    measuring.join()
    games = games_by_player()
    live = [pid for pids in games.values() for pid in pids]
    game_memory = [m for m in map(memory_kib, live) if m]
    sshd_memory = [sum(m[0] for m in map(memory_kib, sshd_of(player)) if m) for player in players]
    connected = sum(1 for player in players if player.master is not None)

    stop_watching.set()
    watched.join()

    # Everyone hangs up at once.
    clients = [player.process for player in players + watchers if player.process and player.master is not None]
    hung_up = time.monotonic()
    for process in clients:
        process.send_signal(signal.SIGKILL)
    for process in clients:
        process.wait()
    deadline = time.monotonic() + 300
    while processes_of(game, serve / "players") and time.monotonic() < deadline:
        time.sleep(0.2)
    left = [pid for pids in processes_of(game, serve / "players").values() for pid in pids]
    all_gone = time.monotonic() - hung_up
    checked = check_games(game, [serve / "players" / name for name in names], min(16, os.cpu_count() or 4))
    lost = [(name, problems) for name, problems in checked if problems]

    baseline_cpu, baseline_latencies, baseline_memory = the_baseline(args, keys, args.players, serve, ssh)
    # A lone Escape is told from the start of a key's sequence only by the pause after it (the
    # game's ESCDELAY), which every terminal program waits: those keys are counted apart.
    escapes = [gap for gap, key in latencies if key == b"\x1b"]
    others = [gap for gap, key in latencies if key != b"\x1b"]
    baseline_others = [gap for gap, key in baseline_latencies if key != b"\x1b"]
    result_row = {
        "players": args.players, "connected at the end": connected,
        "sessions": sum(player.sessions for player in players),
        "watchers": len(watchers),
        "watchers still connected": sum(1 for watcher in watchers
                                        if watcher.process and watcher.process.poll() is None),
        "watcher KiB median": round(percentile([w.received for w in watchers], 0.5) / 1024, 1) if watchers else None,
        "keys answered": len(latencies),
        "keys a player a second": round(result["game"][1] / max(1, connected) / args.measure, 2),
        "p50 ms": round(1000 * percentile(others, 0.5), 1), "p99 ms": round(1000 * percentile(others, 0.99), 1),
        "max ms": round(1000 * max(others), 1) if others else None,
        "Escape keys": len(escapes), "Escape p50 ms": round(1000 * percentile(escapes, 0.5), 1),
        "Escape p99 ms": round(1000 * percentile(escapes, 0.99), 1),
        "game PSS MiB median": round(percentile([m[0] for m in game_memory], 0.5) / 1024, 1),
        "game PSS MiB max": round(max(m[0] for m in game_memory) / 1024, 1) if game_memory else None,
        "game RSS MiB median": round(percentile([m[1] for m in game_memory], 0.5) / 1024, 1),
        "sshd PSS MiB a session": round(percentile(sshd_memory, 0.5) / 1024, 1),
        "game CPU ms a key": round(result["game"][0], 2), "keys measured": result["game"][1],
        "trivial ncurses CPU ms a key": round(baseline_cpu[0], 3),
        "trivial p99 ms": round(1000 * percentile(baseline_others, 0.99), 1),
        "trivial PSS MiB": round(percentile([m[0] for m in baseline_memory], 0.5) / 1024, 1),
        "hang-up: all games ended in s": round(all_gone, 1), "games left running": len(left),
        "games checked": len(checked), "lost": len(lost), "seconds": round(time.monotonic() - began),
        "load average": os.getloadavg()[0],
    }
    slowest = sorted(latencies, reverse=True)[:max(1, len(latencies) // 100)]
    by_key = {}
    for gap, key in slowest:
        by_key[key] = by_key.get(key, 0) + 1
    commonest = sorted(by_key.items(), key=lambda entry: -entry[1])[:8]
    result_row["keys of the slowest 1 %"] = {repr(key)[2:-1]: n for key, n in commonest}
    for name, problems in lost[:10]:
        print(f"LOST {name}: {problems}", flush=True)
    print(json.dumps(result_row, indent=1), flush=True)
    if args.results:
        with open(args.results, "a") as out:
            out.write(json.dumps(result_row) + "\n")
    sys.exit(1 if lost or left else 0)


if __name__ == "__main__":
    main()
