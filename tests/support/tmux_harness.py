"""Drive the real terminal client inside tmux, the way a person at a terminal would.

A TuiSession starts a private tmux server (its own socket in a temporary folder, no user
configuration) with one pane of a chosen size running a program -- by default
build/bin/tunora-tui -- under a small wrapper that records the program's pid and exit
status and then keeps the pane open, so that the terminal state the program left behind
can still be inspected. Everything is removed again when the session stops.

    with TuiSession(columns=100, rows=30, env={"TUNORA_URL": url}) as tui:
        col, row = tui.wait_for_text("Tunora")
        cell = tui.cell(col, row)          # Cell: text, width, fg, bg, bold, ...
        tui.click(col, row)                # SGR mouse press + release at a cell
        tui.send_keys("C-c")
        assert tui.wait_exit() == 0
        assert tui.terminal_restored()

Colours are 0xRRGGBB integers, None for the terminal's default colour, or "idx:N" for
a palette index. Columns and rows are 0-based, as in the client.

Run as a program, this module is the wrapper itself (see _wrap_main).
"""

import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unicodedata
from dataclasses import dataclass

DEFAULT_TIMEOUT = 15.0


def bin_dir():
    """Folder of the built programs (TUNORA_BIN_DIR, else build/bin of the checkout)."""
    env = os.environ.get("TUNORA_BIN_DIR")
    if env:
        return env
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    return os.path.join(root, "build", "bin")


def client_path():
    return os.path.join(bin_dir(), "tunora-tui")


@dataclass
class _Style:
    """Colours and attributes in effect while a capture is read."""
    fg: object = None
    bg: object = None
    bold: bool = False
    dim: bool = False
    italic: bool = False
    underline: bool = False
    reverse: bool = False


@dataclass
class Cell(_Style):
    """One screen cell as tmux shows it: its text, width and style (fg, bg, bold, ...)."""
    text: str = " "
    width: int = 1          # 2 for the left half of a wide character, 0 for the right half


def _styled(text, style, width):
    """A Cell with the style in effect."""
    return Cell(text=text, width=width, **vars(style))


_SGR = re.compile(r"\x1b\[([0-9;:]*)m")
_OTHER_ESCAPE = re.compile(r"\x1b(\[[0-9;?]*[A-Za-z]|\][^\x07]*\x07|[()][A-Za-z0-9])")

_BASIC_COLOURS = [0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0]


def _char_width(ch):
    if unicodedata.combining(ch) or unicodedata.category(ch) in ("Mn", "Me", "Cf"):
        return 0
    return 2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1


def _apply_sgr(style, params):
    parts = [p for p in re.split(r"[;:]", params)] if params else ["0"]
    values = [int(p) if p else 0 for p in parts]
    i = 0
    while i < len(values):
        v = values[i]
        if v == 0:
            style.__init__()
        elif v == 1:
            style.bold = True
        elif v == 2:
            style.dim = True
        elif v == 3:
            style.italic = True
        elif v == 4:
            style.underline = True
        elif v == 7:
            style.reverse = True
        elif v == 22:
            style.bold = style.dim = False
        elif v == 23:
            style.italic = False
        elif v == 24:
            style.underline = False
        elif v == 27:
            style.reverse = False
        elif v in (38, 48):
            colour = None
            if i + 1 < len(values) and values[i + 1] == 2 and i + 4 < len(values):
                r, g, b = values[i + 2:i + 5]
                colour = (r << 16) | (g << 8) | b
                i += 4
            elif i + 1 < len(values) and values[i + 1] == 5 and i + 2 < len(values):
                colour = "idx:%d" % values[i + 2]
                i += 2
            if v == 38:
                style.fg = colour
            else:
                style.bg = colour
        elif v == 39:
            style.fg = None
        elif v == 49:
            style.bg = None
        elif 30 <= v <= 37:
            style.fg = _BASIC_COLOURS[v - 30]
        elif 40 <= v <= 47:
            style.bg = _BASIC_COLOURS[v - 40]
        elif 90 <= v <= 97:
            style.fg = "idx:%d" % (v - 90 + 8)
        elif 100 <= v <= 107:
            style.bg = "idx:%d" % (v - 100 + 8)
        i += 1


def parse_capture(text, columns, rows):
    """Turns `capture-pane -p -e -N` output into rows of Cells (columns x rows)."""
    grid = [[Cell() for _ in range(columns)] for _ in range(rows)]
    lines = text.split("\n")
    style = _Style()
    for row, line in enumerate(lines[:rows]):
        col = 0
        pos = 0
        while pos < len(line):
            m = _SGR.match(line, pos)
            if m:
                _apply_sgr(style, m.group(1))
                pos = m.end()
                continue
            m = _OTHER_ESCAPE.match(line, pos)
            if m:
                pos = m.end()
                continue
            ch = line[pos]
            pos += 1
            width = _char_width(ch)
            if width == 0:
                if col > 0:
                    target = grid[row][col - 1]
                    if target.width == 0 and col > 1:
                        target = grid[row][col - 2]
                    target.text += ch
                continue
            if col >= columns:
                continue
            grid[row][col] = _styled(ch, style, width)
            if width == 2 and col + 1 < columns:
                grid[row][col + 1] = _styled("", style, 0)
            col += width
        # Cells after the end of a captured line keep the style in effect (tmux stops
        # at the last non-blank cell when the rest shares its attributes).
        while col < columns:
            grid[row][col] = _styled(" ", style, 1)
            col += 1
    return grid


class Screen:
    """A captured picture: rows of Cells, with text search."""

    def __init__(self, grid):
        self.grid = grid
        self.rows = len(grid)
        self.columns = len(grid[0]) if grid else 0

    def cell(self, col, row):
        return self.grid[row][col]

    def line(self, row):
        return "".join(c.text for c in self.grid[row])

    def text(self):
        return "\n".join(self.line(r) for r in range(self.rows))

    def find(self, needle):
        """(column, row) of the first occurrence of needle, or None."""
        for row in range(self.rows):
            cells = self.grid[row]
            for col in range(self.columns):
                if cells[col].width == 0:
                    continue
                joined = ""
                c = col
                while c < self.columns and len(joined) < len(needle):
                    joined += cells[c].text
                    c += 1
                if joined.startswith(needle):
                    return col, row
        return None


class TuiSession:
    """One program running in a private tmux server; see the module comment."""

    def __init__(self, columns=80, rows=24, env=None, program=None, args=(),
                 closable_stdin=False, term="tmux-256color"):
        """env adds to (or replaces) the program's environment. Unless env names them,
        HOME and XDG_CONFIG_HOME point into the session's own folder (self.home,
        self.config_dir), so that no test reads or writes the user's real files."""
        self.columns = columns
        self.rows = rows
        self.env = dict(env or {})
        self.program = program or client_path()
        self.args = list(args)
        self.closable_stdin = closable_stdin
        self.term = term
        self.dir = None
        self.socket = None

    # --- life cycle ---

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        self.dir = tempfile.mkdtemp(prefix="tunora-tmux-")
        self.socket = os.path.join(self.dir, "tmux.sock")
        self.home = self.env.get("HOME") or os.path.join(self.dir, "home")
        self.config_dir = self.env.get("XDG_CONFIG_HOME") or os.path.join(self.home, ".config")
        os.makedirs(self.config_dir, exist_ok=True)
        env = {"HOME": self.home, "XDG_CONFIG_HOME": self.config_dir}
        env.update(self.env)
        self._status_file = os.path.join(self.dir, "status")
        self._pid_file = os.path.join(self.dir, "pid")
        self._close_file = os.path.join(self.dir, "close-stdin")
        wrapper = [sys.executable, os.path.abspath(__file__), "--wrap", self.dir]
        if self.closable_stdin:
            wrapper.append("--closable-stdin")
        wrapper += ["--", self.program] + self.args
        env_prefix = ["env", "TERM=" + self.term] + ["%s=%s" % kv for kv in env.items()]
        command = " ".join(shlex.quote(a) for a in env_prefix + wrapper)
        self._tmux("-f", "/dev/null", "new-session", "-d", "-x", str(self.columns),
                   "-y", str(self.rows), "-s", "tui", command)
        self._tmux("set-option", "-g", "status", "off")
        self._tmux("set-option", "-g", "default-terminal", self.term)
        self._tmux("set-option", "-ga", "terminal-overrides", ",*:RGB")
        self._tmux("set-window-option", "-g", "window-size", "manual")
        self._tmux("resize-window", "-t", "tui", "-x", str(self.columns), "-y", str(self.rows))
        self.wait_until(lambda: os.path.exists(self._pid_file), what="program start")

    def stop(self):
        if self.dir is None:
            return
        pid = self._read_int(self._pid_file)
        wrapper = self._read_int(os.path.join(self.dir, "wrapper-pid"))
        if pid is not None and self._read_int(self._status_file) is None:
            self._kill(pid)
        if wrapper is not None:
            self._kill(wrapper)
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)
        shutil.rmtree(self.dir, ignore_errors=True)
        self.dir = None

    @staticmethod
    def _kill(pid):
        try:
            os.kill(pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass

    # --- tmux ---

    def _tmux(self, *args, check=True):
        env = dict(os.environ)
        env.pop("TMUX", None)
        result = subprocess.run(["tmux", "-S", self.socket] + list(args), capture_output=True,
                                text=True, env=env)
        if check and result.returncode != 0:
            raise RuntimeError("tmux %s failed: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout

    def pane_format(self, fmt):
        """A tmux format evaluated for the pane, e.g. "#{alternate_on}"."""
        return self._tmux("display-message", "-p", "-t", "tui", fmt).strip()

    # --- reading the screen ---

    def screen(self):
        size = self.pane_format("#{pane_width} #{pane_height}").split()
        columns, rows = int(size[0]), int(size[1])
        raw = self._tmux("capture-pane", "-p", "-e", "-N", "-t", "tui")
        return Screen(parse_capture(raw, columns, rows))

    def text(self):
        return self.screen().text()

    def cell(self, col, row):
        return self.screen().cell(col, row)

    def find_text(self, needle):
        return self.screen().find(needle)

    def wait_until(self, predicate, timeout=DEFAULT_TIMEOUT, what="condition"):
        """Polls predicate until it returns a true value, which is returned."""
        deadline = time.monotonic() + timeout
        while True:
            value = predicate()
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError("timed out after %.1f s waiting for %s" % (timeout, what))
            time.sleep(0.03)

    def _wait_showing_screen(self, predicate, timeout, what):
        """wait_until, with the screen as it is in the message of a time-out."""
        try:
            return self.wait_until(predicate, timeout, what)
        except AssertionError as e:
            raise AssertionError("%s; screen:\n%s" % (e, self.text())) from None

    def wait_for_text(self, needle, timeout=DEFAULT_TIMEOUT):
        """Waits until needle is on screen; returns its (column, row)."""
        return self._wait_showing_screen(lambda: self.find_text(needle), timeout, repr(needle))

    def wait_gone(self, needle, timeout=DEFAULT_TIMEOUT):
        """Waits until needle is no longer on screen."""
        self._wait_showing_screen(lambda: self.find_text(needle) is None, timeout,
                                  "%r to go" % needle)

    def wait_for_screen(self, predicate, timeout=DEFAULT_TIMEOUT, what="screen"):
        """Waits until predicate(Screen) is true; returns that Screen."""
        def check():
            s = self.screen()
            return s if predicate(s) else None
        return self._wait_showing_screen(check, timeout, what)

    # --- input ---

    def send_keys(self, *keys):
        """tmux key names: "C-c", "Enter", "Escape", "Up", "q" ..."""
        self._tmux("send-keys", "-t", "tui", *keys)

    def send_text(self, text):
        """Literal text, as typed."""
        self._tmux("send-keys", "-t", "tui", "-l", text)

    def fill_sign_in(self, user="demo", password="demo"):
        """Waits for the sign-in screen, then types the identifier and the password and
        sends them."""
        self.wait_for_text("Se connecter")
        self.send_text(user)
        self.send_keys("Tab")
        self.send_text(password)
        self.send_keys("Enter")

    def wait_keys_read(self, timeout=DEFAULT_TIMEOUT):
        """Waits until the client has read every key sent so far and acted on it: the help
        overlay, asked for after them, shows, and is closed again. Not while a text field
        has the cursor (it would type the "?")."""
        self.send_keys("?")
        self.wait_for_text("Raccourcis clavier", timeout)
        self.send_keys("Escape")
        self.wait_gone("Raccourcis clavier", timeout)

    def send_raw(self, data):
        """Raw bytes (str or bytes) as the terminal would send them, e.g. escape sequences."""
        if isinstance(data, str):
            data = data.encode("utf-8")
        if data:
            self._tmux("send-keys", "-t", "tui", "-H", *["%02x" % b for b in data])

    _BUTTONS = {"left": 0, "middle": 1, "right": 2}

    def mouse(self, col, row, code, release=False):
        """One SGR mouse report for a 0-based cell."""
        self.send_raw("\x1b[<%d;%d;%d%s" % (code, col + 1, row + 1, "m" if release else "M"))

    def click(self, col, row, button="left"):
        code = self._BUTTONS[button]
        self.mouse(col, row, code)
        self.mouse(col, row, code, release=True)

    def drag(self, start, end, button="left"):
        """Press at start, motion to end, release at end; cells are (column, row)."""
        code = self._BUTTONS[button]
        self.mouse(start[0], start[1], code)
        self.mouse(end[0], end[1], code | 32)
        self.mouse(end[0], end[1], code, release=True)

    def scroll(self, col, row, direction="down", times=1):
        for _ in range(times):
            self.mouse(col, row, 64 if direction == "up" else 65)

    def resize(self, columns, rows):
        self._tmux("resize-window", "-t", "tui", "-x", str(columns), "-y", str(rows))
        self.wait_until(lambda: self.pane_format("#{pane_width} #{pane_height}") == "%d %d" % (columns, rows),
                        what="resize")
        self.columns, self.rows = columns, rows

    # --- the program ---

    @staticmethod
    def _read_int(path):
        try:
            with open(path) as f:
                return int(f.read().strip())
        except (OSError, ValueError):
            return None

    def pid(self):
        return self._read_int(self._pid_file)

    def signal(self, sig):
        os.kill(self.pid(), sig)

    def close_stdin(self):
        """Ends the program's input (needs closable_stdin=True)."""
        if not self.closable_stdin:
            raise RuntimeError("session started without closable_stdin")
        with open(self._close_file, "w"):
            pass

    def exit_status(self):
        """The program's exit status, or None while it runs (128 + N after signal N)."""
        return self._read_int(self._status_file)

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        self.wait_until(lambda: self.exit_status() is not None, timeout, "program exit")
        return self.exit_status()

    def terminal_state(self):
        """Alternate screen, mouse reporting and cursor visibility of the pane."""
        values = self.pane_format("#{alternate_on} #{mouse_any_flag} #{cursor_flag}").split()
        return {"alternate_screen": values[0] == "1", "mouse": values[1] == "1",
                "cursor_visible": values[2] == "1"}

    def terminal_restored(self):
        state = self.terminal_state()
        return not state["alternate_screen"] and not state["mouse"] and state["cursor_visible"]


def _write_atomically(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.rename(tmp, path)


def _wrap_main(argv):
    """--wrap DIR [--closable-stdin] -- PROGRAM ARGS...: runs the program, records its pid
    and exit status in DIR, then keeps the pane open. With --closable-stdin the program's
    input is a pseudo-terminal of its own, hung up when DIR/close-stdin appears."""
    folder = argv[1]
    rest = argv[2:]
    closable = False
    if rest and rest[0] == "--closable-stdin":
        closable = True
        rest = rest[1:]
    if rest and rest[0] == "--":
        rest = rest[1:]
    # Ctrl+C typed after the program ended must not close the pane being inspected.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    _write_atomically(os.path.join(folder, "wrapper-pid"), str(os.getpid()))
    stdin = None
    master = None
    if closable:
        import pty
        master, slave = pty.openpty()
        stdin = slave

    def restore_signals():
        signal.signal(signal.SIGINT, signal.SIG_DFL)

    proc = subprocess.Popen(rest, stdin=stdin, preexec_fn=restore_signals)
    if stdin is not None:
        os.close(stdin)
    _write_atomically(os.path.join(folder, "pid"), str(proc.pid))
    close_flag = os.path.join(folder, "close-stdin")
    while True:
        try:
            status = proc.wait(timeout=0.02)
            break
        except subprocess.TimeoutExpired:
            pass
        if master is not None and os.path.exists(close_flag):
            os.close(master)
            master = None
    _write_atomically(os.path.join(folder, "status"), str(status if status >= 0 else 128 - status))
    # Keep the pane until tmux goes away (hang-up on the pane's terminal).
    import select
    watch = select.poll()
    watch.register(0, select.POLLIN)
    while True:
        for _, events in watch.poll(1000):
            if events & (select.POLLHUP | select.POLLERR | select.POLLNVAL):
                return
            try:
                if not os.read(0, 4096):
                    return
            except OSError:
                return


if __name__ == "__main__" and len(sys.argv) > 1 and sys.argv[1] == "--wrap":
    _wrap_main(sys.argv[1:])
