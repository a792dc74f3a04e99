"""Simulator: the project's focus-sim on a pseudo-terminal, for host tests."""

from __future__ import annotations

import os
import shutil
import subprocess
import tempfile
from pathlib import Path
from typing import IO, Iterable, List, Optional, Union

from . import _native
from .errors import LibraryNotFound, SimulatorNotFound

_SIM_NAME = "focus-sim.exe" if os.name == "nt" else "focus-sim"
_STOP_WAIT_S = 5.0

PathText = Union[str, "os.PathLike[str]"]


def find_simulator() -> str:
    """focus-sim's path: FOCUS_SIM, else next to the library, else on PATH."""
    configured = os.environ.get("FOCUS_SIM")
    if configured:
        if not os.path.isfile(configured):
            raise SimulatorNotFound(f"focusdev: FOCUS_SIM={configured} is not a file")
        return configured
    searched = ["FOCUS_SIM (not set)"]
    try:
        library_path = _native.library().path
    except LibraryNotFound:
        library_path = None
    if library_path:
        beside = Path(library_path).parent / _SIM_NAME
        if beside.is_file():
            return str(beside)
        searched.append(f"{beside} (not there)")
    on_path = shutil.which(_SIM_NAME)
    if on_path:
        return on_path
    searched.append("PATH")
    raise SimulatorNotFound(f"focusdev: {_SIM_NAME} was not found; searched " + "; ".join(searched))


# A command for refuse= and silent=: a name such as "laser-off", or its
# code as text ("A7", "0xA7") or as an int (0xA7).
Command = Union[str, int]


def _commands(name: str, commands: Union[Command, Iterable[Command]]) -> str:
    """focus-sim's comma-separated list for refuse= or silent=."""
    items = [commands] if isinstance(commands, (str, int)) else list(commands)
    texts = []
    for item in items:
        if isinstance(item, bool) or not isinstance(item, (str, int)):
            raise TypeError(f"{name} takes command names or codes, not {type(item).__name__}")
        texts.append(f"{item:02X}" if isinstance(item, int) else item)
    return ",".join(texts)


class Simulator:
    """focus-sim on a pseudo-terminal; `.port` is the path to open.

    device=NAME serves the existing serial line NAME instead of a new
    pseudo-terminal (on Windows, where there is none, a COM port such as
    "COM20", one end of a null-modem pair); `.port` is then NAME, the
    simulator's end, and the host opens the other end of the pair.

    listen=PORT (or "HOST:PORT") serves the device on a TCP port instead,
    raw; `.port` is then the "tcp://127.0.0.1:PORT" address to open (0 picks
    a free port). One host at a time.

    Every keyword is one of focus-sim's options (None or False leaves the
    simulator's default); focus-sim checks the values and a refused one is
    a ValueError with its complaint. Use as a context manager, or call
    stop().
    """

    def __init__(
        self,
        *,
        link: Optional[PathText] = None,
        device: Optional[PathText] = None,
        listen: Union[None, int, str] = None,
        ack_delay: Optional[int] = None,
        focus_ms: Optional[int] = None,
        rate: Optional[int] = None,
        refuse: Union[Command, Iterable[Command]] = (),
        fail_code: Optional[int] = None,
        silent: Union[Command, Iterable[Command]] = (),
        noise: Optional[float] = None,
        split: bool = False,
        corrupt: Optional[float] = None,
        echo: bool = False,
        log: Union[None, bool, PathText] = None,
        replay: Optional[int] = None,
        baud: Optional[int] = None,
        play_capture: Optional[PathText] = None,
        on_unknown: Optional[str] = None,
        speed: Optional[float] = None,
    ) -> None:
        """Starts focus-sim with these options:

        link: also reach the line through a symlink at this path.
        device: serve this existing serial line instead of a new
            pseudo-terminal (excludes link).
        listen: serve on this TCP port ("HOST:PORT", or a port on
            127.0.0.1; 0 for a free one) instead of a line; `.port` is then
            "tcp://HOST:PORT" (excludes link and device).
        ack_delay: acknowledge each command after this many ms (0 to 60000).
        focus_ms: a single focus completes this many ms after its
            acknowledgement (0 to 600000).
        rate: results per second of the continuous modes (1 to 1000).
        refuse: commands acknowledged with status 0 (a refusal).
        fail_code: a single focus fails with this device error code (0 to 255).
        silent: commands never answered.
        noise: probability of stray bytes in front of a reply (0 to 1).
        split: write every reply in random pieces with short pauses.
        corrupt: probability of one flipped bit in a reply (0 to 1).
        echo: send every host byte back first, as a half-duplex adapter does.
        log: the traffic log's file; True writes it to a temporary file that
            is removed on leaving the with block; read it with traffic().
        replay: repeat the random faults and readings of an earlier run.
        baud: a line at this standard rate: the device's bytes paced at 10
            bits a byte, the host's taken no faster (excludes device).
        play_capture: answer as the device recorded in this pcapng capture.
        on_unknown: with play_capture, a request the capture does not have
            next: "silent" (the default), "refuse" or "model".
        speed: with play_capture, play the recorded delays this many times
            as fast.

        refuse= and silent= take one command or several: a name such as
        "laser-off", its code as text ("A7", "0xA7") or as an int (0xA7).
        """
        executable = find_simulator()
        self._temporary_log: Optional[str] = None
        if log is True:
            handle, self._temporary_log = tempfile.mkstemp(prefix="focus-sim-", suffix=".log")
            os.close(handle)
            log = self._temporary_log
        self.log_path: Optional[str] = os.fspath(log) if log else None
        valued = {
            "--link": link,
            "--device": device,
            "--listen": listen,
            "--ack-delay": ack_delay,
            "--focus-ms": focus_ms,
            "--rate": rate,
            "--refuse": _commands("refuse", refuse) or None,
            "--fail-code": fail_code,
            "--silent": _commands("silent", silent) or None,
            "--noise": noise,
            "--corrupt": corrupt,
            "--log": self.log_path,
            "--replay": replay,
            "--baud": baud,
            "--play-capture": play_capture,
            "--on-unknown": on_unknown,
            "--speed": speed,
        }
        arguments: List[str] = []
        for flag, value in valued.items():
            if value is not None:
                arguments += [flag, os.fspath(value) if isinstance(value, os.PathLike) else str(value)]
        arguments += [flag for flag, wanted in (("--split", split), ("--echo", echo)) if wanted]
        self.command = [executable, *arguments]
        try:
            self.port: str = self._start()
        except BaseException:
            self._remove_temporary_log()
            raise

    def _start(self) -> str:
        """Starts focus-sim and returns the port it printed."""
        self._stderr: IO[bytes] = tempfile.TemporaryFile()
        self._process = subprocess.Popen(
            self.command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=self._stderr
        )
        assert self._process.stdout is not None
        first_line = self._process.stdout.readline().decode("utf-8", errors="replace").strip()
        if first_line:
            return first_line
        try:
            self._process.wait(_STOP_WAIT_S)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()
        self._stderr.seek(0)
        complaint = self._stderr.read().decode("utf-8", errors="replace").strip()
        self._release()
        # Its first line says what is wrong; the usage text follows.
        complaint = complaint.splitlines()[0] if complaint else f"exit status {self._process.returncode}"
        raise ValueError(f"focus-sim did not start: {complaint}")

    def traffic(self) -> List[str]:
        """The traffic log's lines so far (needs the log option)."""
        if not self.log_path:
            raise ValueError("the simulator was started without log=")
        return Path(self.log_path).read_text(encoding="utf-8").splitlines()

    @property
    def running(self) -> bool:
        """True while focus-sim has not exited."""
        return self._process.poll() is None

    def stop(self) -> None:
        """Stops focus-sim (SIGTERM, then SIGKILL after a few seconds)."""
        if self._process.poll() is None:
            self._process.terminate()
            try:
                self._process.wait(_STOP_WAIT_S)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
        self._release()

    def _release(self) -> None:
        if self._process.stdout is not None:
            self._process.stdout.close()
        self._stderr.close()

    def __enter__(self) -> "Simulator":
        """The running Simulator itself; leaving the block stops it."""
        return self

    def __exit__(self, *exc_info: object) -> None:
        """Stops focus-sim and removes a temporary traffic log."""
        self.stop()
        self._remove_temporary_log()

    def _remove_temporary_log(self) -> None:
        if self._temporary_log:
            Path(self._temporary_log).unlink(missing_ok=True)

    def __repr__(self) -> str:
        return f"<focusdev.Simulator port={self.port!r} {'running' if self.running else 'stopped'}>"
