"""Web application additions for the terminal link and the plug-ins.

  /__webapp/bytes?hex=HEX   answers exactly the bytes HEX (a plug-in source, text or not)
  /__webapp/scenarios.js    the base scenarios followed by every scenarios_*.js beside them
"""

import binascii
import glob
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def scenarios_text():
    parts = [os.path.join(HERE, "scenarios.js")] + sorted(glob.glob(os.path.join(HERE, "scenarios_*.js")))
    out = b""
    for path in parts:
        with open(path, "rb") as f:
            out += f.read() + b"\n"
    return out


def handle(handler, path, query, send):
    """Answers the paths above through send(handler, status, body, type); None for others."""
    if path == "/__webapp/bytes":
        try:
            body = binascii.unhexlify(query.get("hex", [""])[0])
        except (binascii.Error, ValueError):
            return send(handler, 400, b"bad hex", "text/plain")
        return send(handler, 200, body, "application/javascript")
    if path == "/__webapp/scenarios.js":
        return send(handler, 200, scenarios_text(), "text/javascript; charset=utf-8")
    return None
