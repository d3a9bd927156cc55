"""The Discord presence of the desktop application, end to end: the test build of tunora
in Xvfb shows the local service's web application, which plays the demo track and calls
the presence functions; a fake Discord peer listens on the IPC socket.

The Discord desktop program cannot run here, so FakeDiscord stands in for it: a Unix
stream socket at $XDG_RUNTIME_DIR/discord-ipc-0 (a private runtime folder per test) that
speaks the 8-byte framing, answers the handshake with READY and records every frame.
"""

import json
import os
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest

import test_desktop_app as desktop
from test_desktop_app import ORIGIN, poll

APP_ID = os.environ.get("TUNORA_DISCORD_APP_ID", "")
IDLE = {"type": 2, "details": "En attente...", "state": "Aucune musique",
        "assets": {"large_image": "tunora_logo", "large_text": "Tunora", "small_image": "pause",
                   "small_text": "Paused"},
        "timestamps": {}}
TRACK = {"title": "Pas à pas", "artist": "Les Ondes", "cover": ORIGIN + "/covers/album-1.jpg"}
RECONNECT_S = 15.0


def frame(opcode, value):
    payload = json.dumps(value, separators=(",", ":")).encode()
    return struct.pack("<II", opcode, len(payload)) + payload


class FakeDiscord:
    """The peer: accepts connections, answers each handshake with READY and records
    (time, connection number, opcode, payload) for every frame, and (time, n, "eof")
    when a connection ends."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()  # protects frames and conns
        self.frames = []
        self.conns = []
        self.server = None
        self.listen()

    def listen(self):
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(self.path)
        self.server.listen(4)
        threading.Thread(target=self._accept, args=(self.server,), daemon=True).start()

    def stop_listening(self):
        self.server.close()
        os.unlink(self.path)

    def _accept(self, server):
        while True:
            try:
                conn, _ = server.accept()
            except OSError:
                return
            with self.lock:
                n = len(self.conns)
                self.conns.append(conn)
            threading.Thread(target=self._serve, args=(conn, n), daemon=True).start()

    def _serve(self, conn, n):
        buf = b""
        while True:
            try:
                data = conn.recv(4096)
            except OSError:
                data = b""
            if not data:
                with self.lock:
                    self.frames.append((time.monotonic(), n, "eof", None))
                return
            buf += data
            while len(buf) >= 8:
                opcode, length = struct.unpack("<II", buf[:8])
                if len(buf) < 8 + length:
                    break
                payload = json.loads(buf[8:8 + length])
                buf = buf[8 + length:]
                with self.lock:
                    self.frames.append((time.monotonic(), n, opcode, payload))
                if opcode == 0:
                    ready = frame(1, {"cmd": "DISPATCH", "evt": "READY", "nonce": None,
                                      "data": {"v": 1, "user": {"id": "1", "username": "moi"}}})
                    # Split inside the header, so that the client has to join two reads.
                    try:
                        conn.sendall(ready[:5])
                        time.sleep(0.05)
                        conn.sendall(ready[5:])
                    except OSError:
                        pass  # the program went away meanwhile; recv sees the end next

    def send(self, data):
        """Sends raw bytes on the newest connection."""
        with self.lock:
            conn = self.conns[-1]
        conn.sendall(data)

    def close_connections(self):
        with self.lock:
            conns = list(self.conns)
        for conn in conns:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            conn.close()

    def close(self):
        self.close_connections()
        try:
            self.stop_listening()
        except OSError:
            pass

    def records(self):
        with self.lock:
            return list(self.frames)

    def commands(self, name=None):
        return [(t, n, p) for t, n, op, p in self.records()
                if op == 1 and (name is None or p.get("cmd") == name)]

    def activities(self):
        """(time, connection, args) of every SET_ACTIVITY."""
        return [(t, n, p["args"]) for t, n, p in self.commands("SET_ACTIVITY")]

    def wait_activity(self, check, since=0.0, timeout=desktop.WAIT):
        """The first SET_ACTIVITY after since whose activity passes check, or None."""
        found = poll(lambda: [a for a in self.activities()
                              if a[0] > since and "activity" in a[2] and check(a[2]["activity"])], timeout)
        return found[0] if found else None


def is_track(activity):
    return (activity["details"], activity["state"], activity["assets"]["large_image"]) == \
        (TRACK["title"], TRACK["artist"], TRACK["cover"])


class DiscordPresence(desktop.DesktopFixture):
    def setUp(self):
        super().setUp()
        self.tmp = self.make_dir("tmp")
        self.socket_path = os.path.join(self.runtime, "discord-ipc-0")
        self.assertFalse(any(n.startswith("discord-ipc-") for n in os.listdir("/tmp")),
                         "a Discord socket in /tmp would answer in place of the fake peer")

    def start_app(self):
        # Only the private folders are searched before /tmp.
        return self.start(extra={"TMPDIR": self.tmp, "TMP": "", "TEMP": ""})

    def peer(self):
        peer = FakeDiscord(self.socket_path)
        self.addCleanup(peer.close)
        return peer

    def test_track_party_clear_and_join(self):
        peer = self.peer()
        self.service.scenario("presence")
        app = self.start_app()

        # The handshake comes first, with the application id.
        self.assertTrue(poll(lambda: peer.records()), "no frame from the program")
        _, _, opcode, handshake = peer.records()[0]
        self.assertEqual((opcode, handshake), (0, {"v": 1, "client_id": APP_ID}))
        subscribed = poll(lambda: [p["args"] for _, _, p in peer.commands("SUBSCRIBE")]
                          if len(peer.commands("SUBSCRIBE")) >= 2 else None)
        self.assertEqual(subscribed, [{"evt": "ACTIVITY_JOIN"}, {"evt": "ACTIVITY_JOIN_REQUEST"}])
        for _, _, p in peer.commands():
            self.assertEqual(len(p["nonce"]), 36, p)

        playing = self.wait_report("presence", lambda d: d["step"] in ("playing", "play failed"))
        self.assertEqual(playing["step"], "playing", playing)
        sent = peer.wait_activity(lambda a: is_track(a) and a["assets"]["small_image"] == "play")
        self.assertIsNotNone(sent, "no SET_ACTIVITY for the track; got %r\n%s" % (peer.activities(), app.log()))
        args = sent[2]
        self.assertEqual(args["pid"], app.proc.pid)
        activity = args["activity"]
        self.assertEqual(activity["type"], 2)
        self.assertEqual(activity["assets"]["large_text"], TRACK["title"])
        self.assertNotIn("party", activity)
        # The demo track's length is known once it plays: the bar of Discord runs.
        stamps = activity["timestamps"]
        if stamps:
            self.assertGreater(stamps["end"], stamps["start"])
            self.assertLess(abs(stamps["start"] - time.time() * 1000), 120000)
        self.assertIn("[Discord] Connected to socket: %s\n" % self.socket_path, app.log())
        for line in ("[Discord] Sending handshake...", "[Discord] READY event received. Connection established.",
                     "[Discord] Bridge is ready. Forcing presence update.",
                     "[Discord] Track Update: %s - %s (Playing: " % (TRACK["title"], TRACK["artist"])):
            self.assertIn(line, app.log())

        self.service.scenario("presence:party")
        party = peer.wait_activity(lambda a: a["type"] == 0)
        self.assertIsNotNone(party, peer.activities())
        self.assertEqual(party[2]["activity"]["party"], {"id": "party-7", "size": [2, 99]})
        self.assertEqual(party[2]["activity"]["secrets"], {"join": "join-7"})
        self.assertTrue(is_track(party[2]["activity"]))
        self.assertIn("[Discord] Party config set (id=party-7)", app.log())
        self.assertIn('"secrets":{"join":"(hidden)"}', app.log())
        self.assertNotIn("join-7", app.log())

        self.service.scenario("presence:clear")
        cleared = self.wait_report("presence", lambda d: d["step"] == "presence:clear")
        self.assertEqual(cleared["result"], None)  # the bound functions resolve with null
        idle = peer.wait_activity(lambda a: a == IDLE, since=party[0])
        self.assertIsNotNone(idle, peer.activities())
        self.assertIn("[Discord] Party config cleared", app.log())

        # A join and a join request in one read.
        peer.send(frame(1, {"cmd": "DISPATCH", "evt": "ACTIVITY_JOIN", "data": {"secret": "s3cr3t\"</x>"}}) +
                  frame(1, {"cmd": "DISPATCH", "evt": "ACTIVITY_JOIN_REQUEST",
                            "data": {"user": {"id": "42", "username": "ami"}}}))
        joined = self.wait_report("join-secret")
        self.assertEqual(joined, {"secret": "s3cr3t\"</x>"})
        invite = poll(lambda: peer.commands("SEND_ACTIVITY_JOIN_INVITE"))
        self.assertEqual([p["args"] for _, _, p in invite], [{"user_id": "42"}])
        self.assertIn("[Discord] ACTIVITY_JOIN received", app.log())
        self.assertIn("[Discord] ACTIVITY_JOIN_REQUEST from ami — auto-approving", app.log())

        # Never two SET_ACTIVITY within 1,500 ms (a little less for the clock's grain).
        times = [t for t, _, _ in peer.activities()]
        gaps = [b - a for a, b in zip(times, times[1:])]
        self.assertTrue(all(g > 1.4 for g in gaps), gaps)

        # On quit the status is cleared: a SET_ACTIVITY without an activity, then the end.
        self.assertEqual(app.terminate(), 0)
        self.assertTrue(poll(lambda: peer.records()[-1][2] == "eof"))
        last = [r for r in peer.records() if r[2] != "eof"][-1]
        self.assertEqual(last[3]["cmd"], "SET_ACTIVITY")
        self.assertEqual(last[3]["args"], {"pid": app.proc.pid})
        self.assertNotIn("[Discord] Could not connect", app.log())

    def test_reconnects_after_the_peer_goes_away(self):
        peer = self.peer()
        self.service.scenario("presence")
        app = self.start_app()
        self.assertIsNotNone(peer.wait_activity(is_track), peer.activities())

        peer.close_connections()
        peer.stop_listening()
        dropped = time.monotonic()
        self.assertTrue(app.wait_log("[Discord] Socket closed by Discord client.") or
                        app.wait_log("[Discord] EOF on socket."), app.log())
        time.sleep(2)
        peer.listen()
        handshake = poll(lambda: [r for r in peer.records() if r[1] == 1 and r[2] == 0], RECONNECT_S + 10)
        self.assertTrue(handshake, "no new connection\n" + app.log())
        # The attempt that connects is the first one after the drop, not a later one.
        waited = handshake[0][0] - dropped
        self.assertGreater(waited, RECONNECT_S - 1)
        self.assertLess(waited, 2 * RECONNECT_S)
        # The state outlived the connection: the track goes out again after READY.
        again = poll(lambda: [a for a in peer.activities() if a[1] == 1 and is_track(a[2]["activity"])])
        self.assertTrue(again, peer.activities())
        self.assertNotIn("[Discord] Could not connect", app.log())

        # A frame that declares an absurd length breaks the stream: the program drops the
        # connection rather than wait for a gigabyte, and comes back 15 s later.
        peer.send(struct.pack("<II", 1, 0x40000000) + b"{")
        broken = time.monotonic()
        self.assertTrue(app.wait_log("[Discord] Frame too long; dropping the connection."), app.log())
        third = poll(lambda: [r for r in peer.records() if r[1] == 2 and r[2] == 0], RECONNECT_S + 10)
        self.assertTrue(third, "no connection after the broken frame\n" + app.log())
        self.assertGreater(third[0][0] - broken, RECONNECT_S - 1)
        self.assertTrue(poll(lambda: [r for r in peer.records() if r[1] == 1 and r[2] == "eof"]))
        self.assertEqual(app.terminate(), 0)

    def test_observer_reads_the_track_from_the_page_texts(self):
        peer = self.peer()
        self.service.scenario("presence-titles")
        app = self.start_app()
        # The title loses the application's name and the artist it repeats; nothing plays.
        sent = peer.wait_activity(lambda a: a["details"] != IDLE["details"])
        self.assertIsNotNone(sent, "%r\n%s" % (peer.activities(), app.log()))
        self.assertEqual(sent[2]["activity"], {
            "type": 2, "details": "Nuit blanche", "state": "Les Ondes",
            "assets": {"large_image": "tunora_logo", "large_text": "Nuit blanche", "small_image": "pause",
                       "small_text": "Paused"},
            "timestamps": {}})
        self.assertIn("[Discord] Track Update: Nuit blanche - Les Ondes (Playing: 0, Dur: ", app.log())
        self.assertEqual(app.terminate(), 0)

    @unittest.skipUnless(os.geteuid() == 0, "needs root to listen as another user")
    def test_socket_of_another_user_is_passed_over(self):
        # discord-ipc-0 is held by a process of another user (as a socket in a shared
        # folder could be); discord-ipc-1 is the user's own Discord.
        other = os.path.join(self.runtime, "discord-ipc-0")
        script = ("import os, socket, sys, time\n"
                  "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
                  "s.bind(sys.argv[1])\n"
                  "os.setgid(65534); os.setuid(65534)\n"
                  "s.listen(4)\n"
                  "print('listening', flush=True)\n"
                  "conns = []\n"
                  "while True:\n"
                  "    c, _ = s.accept(); conns.append(c)\n"
                  "    print('accepted', flush=True)\n")
        stranger = subprocess.Popen([sys.executable, "-c", script, other], stdout=subprocess.PIPE, text=True)
        self.addCleanup(stranger.stdout.close)
        self.addCleanup(stranger.wait)
        self.addCleanup(stranger.kill)
        self.assertEqual(stranger.stdout.readline().strip(), "listening")
        self.socket_path = os.path.join(self.runtime, "discord-ipc-1")
        peer = self.peer()
        app = self.start_app()
        self.assertIsNotNone(peer.wait_activity(lambda a: a == IDLE), app.log())
        log = app.log()
        self.assertIn("[Discord] Ignoring %s: it belongs to another user." % other, log)
        self.assertIn("[Discord] Connected to socket: %s\n" % self.socket_path, log)
        self.assertNotIn("[Discord] Connected to socket: %s\n" % other, log)
        self.assertEqual(app.terminate(), 0)

    def test_without_a_peer_only_a_warning_every_15_seconds_until_one_listens(self):
        app = self.start_app()
        warning = "[Discord] Could not connect to Discord socket. Retrying in 15 seconds..."
        seen = []

        def count():
            n = app.log().count(warning)
            while len(seen) < n:
                seen.append(time.monotonic())
            return n

        self.assertTrue(poll(lambda: count() >= 1), app.log())
        self.assertTrue(poll(lambda: count() >= 2, RECONNECT_S + 10), app.log())
        self.assertEqual(count(), 2)
        # One warning per attempt: the second is the very next attempt's.
        self.assertGreater(seen[1] - seen[0], RECONNECT_S - 1)
        self.assertLess(seen[1] - seen[0], 2 * RECONNECT_S)
        self.wait_loaded("/")
        discord = [l for l in app.log().splitlines() if "[Discord]" in l]
        self.assertEqual(len(discord), 2, discord)
        self.assertTrue(all(l.endswith(warning) for l in discord), discord)

        # Discord starts: the next attempt connects and sends the idle status.
        peer = self.peer()
        started = time.monotonic()
        idle = peer.wait_activity(lambda a: a == IDLE, timeout=RECONNECT_S + 10)
        self.assertIsNotNone(idle, app.log())
        # The first attempt after Discord started, not a later one.
        self.assertLess(idle[0] - started, 2 * RECONNECT_S)
        self.assertEqual(len(peer.commands("SUBSCRIBE")), 2)
        self.assertEqual(app.terminate(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
