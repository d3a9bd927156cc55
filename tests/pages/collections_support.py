"""A signed-in terminal client against the local service, for the page tests."""

import json
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
from tmux_harness import TuiSession  # noqa: E402,F401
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
