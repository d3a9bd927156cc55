"""Control call that puts a user's economy and listening history into a known state, so
that screen tests can reach every state of the shop, the battle pass and the statistics:

  POST /__control/economy  {"user": "demo", "balance": 1200, "owned": [...],
                            "equipped": {...}, "claimed": [1], "dailyClaimed": true,
                            "passOwned": false, "xp": 1680, "theme": "dark",
                            "discoverable": true,
                            "history": [{"ago": seconds, "track": id, "ms": ms}, ...]}

Members left out keep their value. The answer is the user's wallet."""

import time

import world as W

PATH = "/__control/economy"


def apply(api, value):
    """Returns (status, answer)."""
    if not isinstance(value, dict):
        return 400, {"error": "a JSON object is expected"}
    from api import today  # api imports the server, which imports this module
    world = api.world
    with world.lock:
        user = next((u for u in world.users.values() if u["username"] == value.get("user", "demo")), None)
        if user is None:
            return 404, {"error": "unknown user"}
        if "balance" in value:
            user["balance"] = int(value["balance"])
        if "owned" in value:
            user["owned"] = [str(i) for i in value["owned"]]
        if "equipped" in value:
            user["equipped"] = dict(value["equipped"])
        if "claimed" in value:
            user["claimed"] = [int(i) for i in value["claimed"]]
        if "dailyClaimed" in value:
            user["daily_claimed_day"] = today() if value["dailyClaimed"] else None
        if "passOwned" in value:
            user["pass_owned"] = bool(value["passOwned"])
        if "xp" in value:
            user["xp"] = int(value["xp"])
        if "theme" in value:
            user["settings"]["theme"] = str(value["theme"])
        if "discoverable" in value:
            user["settings"]["discoverable"] = bool(value["discoverable"])
        if "history" in value:
            now = time.time()
            user["history"] = sorted((now - float(h["ago"]), str(h["track"]), int(h["ms"]))
                                     for h in value["history"] if h.get("track") in world.tracks)
        return 200, {"balance": user["balance"], "owned": list(user["owned"]),
                     "equipped": dict(user["equipped"]), "claimed": list(user["claimed"]),
                     "xp": user["xp"], "level": world.level_of(user), "theme": user["settings"]["theme"],
                     "passLevelSpan": W.PASS_LEVEL_SPAN}
