"""The game's server stood up by scripts/serve.sh for a test: sshd and the web terminal on
loopback, in the script's scratch folder, stopped when the test is done.

    with Served(session.game, players=["alice"]) as served:
        game = TerminalGame("ssh", served.folder, args=served.ssh_args("alice", "-tt"), rows=24)
"""

import grp
import os
import shutil
import signal
import subprocess
from pathlib import Path

from harness import CheckFailed, wait_until

ROOT = Path(__file__).resolve().parent.parent.parent
SERVE = ROOT / "scripts" / "serve.sh"


def missing_tools(*tools):
    """The named tools that are not installed (the daemons are in /usr/sbin, off a user's PATH)."""
    return [tool for tool in tools if not shutil.which(tool, path=os.environ.get("PATH", "") + ":/usr/sbin")]


def pty_handover_problem():
    """Why sshd run by this user cannot give a session its pty, or None. sshd hands the pty to
    the tty group and stops the session where it cannot: an ordinary user can do that only where
    /dev/pts gives new ptys that group already (Debian mounts it gid=5) or the user is in it."""
    if os.geteuid() == 0:
        return None
    try:
        tty = grp.getgrnam("tty").gr_gid
    except KeyError:
        return None
    master, slave = os.openpty()
    try:
        group = os.fstat(slave).st_gid
    finally:
        os.close(master)
        os.close(slave)
    if group == tty or tty in os.getgroups():
        return None
    return (f"sshd run by an ordinary user cannot hand a pty to the tty group here: /dev/pts gives new ptys "
            f"group {group}, not tty ({tty}), and this user is not in tty")


class Served:
    def __init__(self, game, players=("alice",), web=False, extra=()):
        args = ["bash", str(SERVE), "--game", str(game), "--players", ",".join(players), *extra]
        if not web:
            args.append("--no-web")
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, start_new_session=True)
        self.env = self._wait_ready()
        self.folder = Path(self.env["VELKARAN_SERVE"])
        self.ssh_port = int(self.env["VELKARAN_SSH_PORT"])
        self.web_port = int(self.env["VELKARAN_WEB_PORT"]) if self.env["VELKARAN_WEB_PORT"] else None
        self.config = self.env["VELKARAN_SSH_CONFIG"]

    def _wait_ready(self):
        """The set-up serve.sh wrote once both daemons listen: its first line names the file."""
        line = b""

        def ready():
            nonlocal line
            if self.process.poll() is not None:
                raise CheckFailed(f"serve.sh exited with status {self.process.returncode}: "
                                  f"{self.process.stderr.read().decode(errors='replace')}")
            line = self.process.stdout.readline()
            return line.startswith(b"ready: ")

        wait_until(ready, 60, "serve.sh to stand the server up", interval=0)
        path = Path(line.decode().split(" ", 1)[1].strip())
        return dict(entry.split("=", 1) for entry in path.read_text().splitlines())

    def player_folder(self, name):
        return self.folder / "players" / name

    def ssh_args(self, name, *options, command=None):
        return ["-F", self.config, "-i", str(self.folder / "keys" / name), *options, "velkaran",
                *([command] if command else [])]

    def ssh(self, name, *options, command=None, timeout=30):
        return subprocess.run(["ssh", *self.ssh_args(name, *options, command=command)], stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=timeout)

    def log(self, name):
        path = self.folder / name
        return path.read_text(errors="replace") if path.exists() else ""

    def stop(self):
        if self.process.poll() is None:
            # The script's own trap stops the daemons.
            self.process.terminate()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
