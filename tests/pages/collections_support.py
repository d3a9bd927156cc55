"""A signed-in terminal client against the local service, for the page tests."""

import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
from tmux_harness import TuiSession, bin_dir  # noqa: E402,F401
from tunora_service import start_service  # noqa: E402,F401


def signed_in_client(svc, columns=120, rows=40, user="demo", env=None):
    """A client whose session file already holds a token for user."""
    home = tempfile.mkdtemp(prefix="tunora-pages-")
    config = os.path.join(home, ".config")
    os.makedirs(os.path.join(config, "tunora"), mode=0o700)
    token = svc.token(user, user)
    with open(os.path.join(config, "tunora", "tui-session.json"), "w") as out:
        json.dump({"origin": svc.url, "token": token, "userId": "u-" + user, "username": user}, out)
    merged = {"TUNORA_URL": svc.url, "HOME": home, "XDG_CONFIG_HOME": config}
    merged.update(env or {})
    return TuiSession(columns, rows, env=merged)


def fixed_morning_tz():
    """A TZ value under which the local hour is now 8 (so the home greeting is
    "Bonjour"): the client reads the hour through the C library, which honours TZ."""
    hours_east = 8 - time.gmtime().tm_hour
    return "TST%+d" % -hours_east


def _colour(value):
    if value is None:
        return "default"
    if isinstance(value, int):
        return "%06x" % value
    raise ValueError("palette colour %r in the capture: the client draws in 24-bit colour" % value)


def screen_cells(screen):
    """The captured screen as the cell lines screen_file_tool reads (see its comment)."""
    lines = ["size %d %d" % (screen.columns, screen.rows)]
    for row in range(screen.rows):
        for col in range(screen.columns):
            c = screen.cell(col, row)
            attributes = ((1 if c.bold else 0) | (2 if c.dim else 0) | (4 if c.italic else 0)
                          | (8 if c.underline else 0) | (16 if c.reverse else 0))
            lines.append("%s\t%s\t%d\t%d\t%s" % (_colour(c.fg), _colour(c.bg), attributes, c.width, c.text))
    return "\n".join(lines) + "\n"


def screen_file_tool():
    return os.path.join(os.path.dirname(bin_dir()), "tests", "screen_file_tool")


def compare_screen_file(screen, path, comment):
    """Runs screen_file_tool on a captured screen: "" when it matches path (or the file was
    rewritten under TUNORA_UPDATE_SCREENS=1), else the differences it reports."""
    result = subprocess.run([screen_file_tool(), path, comment], input=screen_cells(screen).encode("utf-8"),
                            capture_output=True)
    if result.returncode == 2:
        raise RuntimeError(result.stderr.decode("utf-8", "replace"))
    return "" if result.returncode == 0 else result.stdout.decode("utf-8", "replace")


def details(lead, tracks):
    """The details line the collection header shows for a track list."""
    count = len(tracks)
    total = sum(int(t.get("durationMs", 0)) for t in tracks)
    minutes = total // 60000
    if total >= 3600000:
        duration = "%d h %02d min" % (minutes // 60, minutes % 60)
    elif total >= 60000:
        duration = "%d min" % minutes
    else:
        duration = ""
    return "%s%s%d titre%s%s%s" % (lead, " · " if lead else "", count, "s" if count > 1 else "",
                                    ", " if duration else "", duration)
