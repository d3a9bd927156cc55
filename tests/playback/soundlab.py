"""A private sound server for the playback tests, and what was heard through it.

`PulseServer` starts its own PulseAudio (null sink, native socket in a private runtime
directory, no user configuration, no autospawn), records the null sink's monitor with
parec, and tears everything down afterwards. The analysis functions work on the raw
signed 16-bit samples in pure Python: sounding segments, zero-crossing frequency,
Goertzel power, RMS.
"""

import array
import math
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

SOURCE_DIR = os.environ.get("TUNORA_SOURCE_DIR",
                            os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
BIN_DIR = os.environ.get("TUNORA_BIN_DIR", os.path.join(SOURCE_DIR, "build", "bin"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "support"))

RATE = 44100
CHANNELS = 2
SINK = "tunora_test"


def wait_for(condition, timeout, step=0.05):
    """Polls condition until it is true or timeout seconds pass; returns its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(step)


def end_process(proc, sig, timeout):
    """Sends sig to proc and waits for it; kills it when it outlives timeout seconds."""
    proc.send_signal(sig)
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class PulseServer:
    """One private PulseAudio with a null sink at RATE Hz, CHANNELS channels, s16le."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="tunora-pulse-")
        runtime = os.path.join(self.dir, "runtime")
        os.mkdir(runtime, 0o700)
        self.socket = os.path.join(runtime, "native")
        script = os.path.join(self.dir, "default.pa")
        with open(script, "w") as f:
            f.write("load-module module-null-sink sink_name=%s format=s16le rate=%d channels=%d\n"
                    % (SINK, RATE, CHANNELS))
            f.write("load-module module-native-protocol-unix auth-anonymous=1 socket=%s\n"
                    % self.socket)
            f.write("set-default-sink %s\n" % SINK)
        client_conf = os.path.join(self.dir, "client.conf")
        with open(client_conf, "w") as f:
            f.write("autospawn = no\n")
        self.env = dict(os.environ)
        self.env.update({
            "HOME": self.dir,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(self.dir, "config"),
            "PULSE_RUNTIME_PATH": runtime,
            "PULSE_STATE_PATH": os.path.join(self.dir, "state"),
            "PULSE_SERVER": "unix:" + self.socket,
            "PULSE_CLIENTCONFIG": client_conf,
            "PULSE_COOKIE": os.path.join(self.dir, "cookie"),
        })
        self.log = open(os.path.join(self.dir, "pulse.log"), "wb")
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
             "--use-pid-file=no", "--system=false", "--realtime=false", "--high-priority=false",
             "--disable-shm=true", "--log-target=stderr", "-F", script],
            env=self.env, stdout=subprocess.DEVNULL, stderr=self.log)
        ready = wait_for(self._answers, 20, 0.1)
        if not ready:
            self.stop()
            raise RuntimeError("PulseAudio did not start")

    def _answers(self):
        if self.proc.poll() is not None:
            raise RuntimeError("PulseAudio exited: " + self.log_text())
        return subprocess.run(["pactl", "info"], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0

    def log_text(self):
        self.log.flush()
        with open(os.path.join(self.dir, "pulse.log"), "rb") as f:
            return f.read().decode(errors="replace")

    def sink_inputs(self):
        """[(id, sample format text)] of the playback streams now connected."""
        out = subprocess.run(["pactl", "list", "short", "sink-inputs"], env=self.env,
                             capture_output=True, text=True).stdout
        rows = []
        for line in out.splitlines():
            parts = line.split("\t")
            if len(parts) >= 5:
                rows.append((int(parts[0]), parts[4]))
        return rows

    def record(self):
        return Recording(self)

    def suspend(self, flag):
        """Suspends the sink (nothing plays out, so a drain waits) or lets it play again."""
        subprocess.run(["pactl", "suspend-sink", SINK, "1" if flag else "0"], env=self.env,
                       check=True, stdout=subprocess.DEVNULL)

    def stop(self):
        if self.proc.poll() is None:
            end_process(self.proc, signal.SIGTERM, 10)
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class Recording:
    """parec on the null sink's monitor, from creation until stop()."""

    def __init__(self, pulse):
        self.path = os.path.join(pulse.dir, "rec-%d.raw" % time.monotonic_ns())
        self.file = open(self.path, "wb")
        self.proc = subprocess.Popen(
            ["parec", "--raw", "--format=s16le", "--rate=%d" % RATE, "--channels=%d" % CHANNELS,
             "--latency-msec=20", "-d", SINK + ".monitor"],
            env=pulse.env, stdout=self.file, stderr=subprocess.DEVNULL)
        # Recording has begun once the monitor shows up as a source output.
        wait_for(lambda: os.path.getsize(self.path) > 0, 10)

    def so_far(self):
        """The interleaved samples recorded up to now (the recording goes on)."""
        self.file.flush()
        samples = array.array("h")
        with open(self.path, "rb") as f:
            data = f.read()
        samples.frombytes(data[:len(data) // 4 * 4])
        return samples

    def stop(self):
        """Ends the recording and returns the interleaved samples."""
        time.sleep(0.3)
        end_process(self.proc, signal.SIGINT, 5)
        self.file.close()
        samples = array.array("h")
        with open(self.path, "rb") as f:
            data = f.read()
        samples.frombytes(data[:len(data) // 4 * 4])
        os.unlink(self.path)
        return samples


def left(samples):
    """The first channel of interleaved stereo samples."""
    return samples[0::CHANNELS]


def segments(mono, threshold=200, min_gap=0.15):
    """[(start, end)] sample ranges where the sound is on; quiet runs shorter than
    min_gap seconds (the zero crossings of a tone, a brief underrun of a loaded
    machine) do not split a segment."""
    gap = int(min_gap * RATE)
    result = []
    start = None
    quiet = 0
    for i, v in enumerate(mono):
        if v > threshold or v < -threshold:
            if start is None:
                start = i
            quiet = 0
            last_loud = i
        elif start is not None:
            quiet += 1
            if quiet >= gap:
                result.append((start, last_loud + 1))
                start = None
    if start is not None:
        result.append((start, last_loud + 1))
    return result


def frequency(mono, start=0, end=None):
    """Frequency in Hz from the interpolated zero crossings (upwards) of mono[start:end]."""
    end = len(mono) if end is None else end
    crossings = []
    for i in range(max(start, 1), end):
        a, b = mono[i - 1], mono[i]
        if a < 0 <= b:
            crossings.append(i - 1 + (-a) / (b - a))
    if len(crossings) < 2:
        return 0.0
    return (len(crossings) - 1) * RATE / (crossings[-1] - crossings[0])


def rms(values):
    if not values:
        return 0.0
    return math.sqrt(sum(v * v for v in values) / len(values))


def step_index(hz):
    """Which second of a stepped tone (300 + 100·k Hz) a frequency belongs to."""
    return round((hz - 300) / 100)


def step_track(mono, start, end, window=0.1):
    """[(time in s from start, step index)] for consecutive windows of mono[start:end]."""
    size = int(window * RATE)
    out = []
    for at in range(start, end - size, size):
        out.append(((at - start) / RATE, step_index(frequency(mono, at, at + size))))
    return out


def step_changes(track):
    """[(time, from, to)] where the step index of a step_track changes."""
    changes = []
    for (t0, a), (t1, b) in zip(track, track[1:]):
        if a != b:
            changes.append((t1, a, b))
    return changes


def run_play(pulse_env, args, timeout=60):
    """Runs tunora-play; returns (exit status, [status dicts], stderr)."""
    proc = subprocess.run([os.path.join(BIN_DIR, "tunora-play")] + args, env=pulse_env,
                          capture_output=True, text=True, timeout=timeout)
    return proc.returncode, parse_lines(proc.stdout), proc.stderr


def parse_lines(text):
    states = []
    for line in text.splitlines():
        fields = {}
        rest = line
        for key in ("state", "position", "duration", "http"):
            head, _, rest = rest.partition(" ")
            name, _, value = head.partition("=")
            fields[name] = value
        name, _, value = rest.partition("=")
        fields["error"] = value[1:-1] if value.startswith('"') else value
        fields["position"] = float(fields["position"])
        fields["duration"] = float(fields["duration"])
        fields["http"] = int(fields["http"])
        states.append(fields)
    return states


def fetch(url, token):
    request = urllib.request.Request(url, headers={"Authorization": "Bearer " + token})
    with urllib.request.urlopen(request, timeout=30) as answer:
        return answer.read()


def decode_file(path):
    """Samples of an MP3 file as the player's own frame decoder produces them."""
    out = subprocess.run([os.path.join(BIN_DIR, "tunora-play"), "--decode", path],
                         capture_output=True, timeout=60, check=True).stdout
    samples = array.array("h")
    samples.frombytes(out)
    return samples


def xing_table(data):
    """(frames, bytes, toc, audio offset) of the Xing/Info header of an MP3, or None."""
    fields = _xing_fields(data)
    return fields[:4] if fields else None


def encoder_gap(data):
    """(delay, padding) that the encoder's extension after the Xing/Info fields records
    (lame's own files: the checksum is taken as sound), or None."""
    fields = _xing_fields(data)
    if fields is None or fields[0] is None:
        return None
    ext = data[fields[4]:fields[4] + 36]
    if len(ext) < 36 or not ext[:4].isalpha():
        return None
    return (ext[21] << 4) | (ext[22] >> 4), ((ext[22] & 0x0F) << 8) | ext[23]


def trimmed_start(data, samples_per_frame=1152):
    """Samples per channel the player's decoder drops at the start of a file decoded
    from its beginning: the Info frame, the encoder delay and the synthesis lag of 529
    when the encoder's extension records them, else none."""
    gap = encoder_gap(data)
    return samples_per_frame + gap[0] + 529 if gap else 0


def _xing_fields(data):
    """(frames, bytes, toc, audio offset, end of the Xing fields) or None."""
    at = 0
    if data[:3] == b"ID3":
        size = (data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9]
        at = size + 10 + (10 if data[5] & 0x10 else 0)
    mpeg1 = (data[at + 1] >> 3) & 3 == 3
    mono = data[at + 3] >= 0xC0
    pos = at + (36 if mpeg1 and not mono else 21 if mpeg1 or not mono else 13)
    if data[pos:pos + 4] not in (b"Xing", b"Info"):
        return None
    flags = int.from_bytes(data[pos + 4:pos + 8], "big")
    pos += 8
    frames = nbytes = None
    toc = None
    if flags & 1:
        frames = int.from_bytes(data[pos:pos + 4], "big")
        pos += 4
    if flags & 2:
        nbytes = int.from_bytes(data[pos:pos + 4], "big")
        pos += 4
    if flags & 4:
        toc = list(data[pos:pos + 100])
        pos += 100
    if flags & 8:
        pos += 4
    return frames, nbytes, toc, at, pos


def table_offset(data, target, rate=44100, samples_per_frame=1152):
    """Byte offset (without the tag) the seek table gives for target seconds of the
    track (which starts after the encoder delay and the synthesis lag, when recorded)."""
    frames, nbytes, toc, _ = xing_table(data)
    gap = encoder_gap(data)
    lead = (gap[0] + 529) / rate if gap else 0
    p = min((target + lead) / (samples_per_frame * frames / rate) * 100, 99.999)
    i = int(p)
    a = toc[i]
    b = toc[i + 1] if i < 99 else 256
    return ((b - a) * (p - i) + a) / 256 * nbytes


def cbr_offset(data, target, kbps=128, rate=44100, samples_per_frame=1152):
    """Byte offset (tag included) at which the player restarts a stream of frames of one
    size (an Info frame, then MPEG-1 Layer III at kbps) for target seconds of the track:
    2 bytes before the frame that holds the target. The track starts after the encoder
    delay and the synthesis lag when the encoder's extension records them."""
    first_audio = xing_table(data)[3]
    h = data[first_audio:first_audio + 4]
    first_audio += 144 * kbps * 1000 // rate + ((h[2] >> 1) & 1)   # past the Info frame
    gap = encoder_gap(data)
    lead = gap[0] + 529 if gap else 0
    frame = int((target * rate + lead) / samples_per_frame)
    return first_audio + int(frame * samples_per_frame / 8 * kbps * 1000 / rate) - 2


def track_time_at(data, offset, rate=44100, samples_per_frame=1152):
    """Seconds of the track (after the Info frame and the encoder's gap) where the frame
    found at or after byte offset starts."""
    gap = encoder_gap(data)
    lead = gap[0] + 529 if gap else 0
    return position_in_file(data, offset, rate) - (samples_per_frame + lead) / rate


def position_in_file(data, offset, rate=44100):
    """Seconds of audio before the frame found at or after byte offset (frame walk)."""
    rates = {3: (44100, 48000, 32000), 2: (22050, 24000, 16000)}
    br1 = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
    _, _, _, pos = xing_table(data)
    samples = 0
    while pos + 4 <= len(data) and pos < offset:
        h = data[pos:pos + 4]
        kbps = br1[h[2] >> 4]
        hz = rates[3][(h[2] >> 2) & 3]
        size = 144 * kbps * 1000 // hz + ((h[2] >> 1) & 1)
        pos += size
        samples += 1152
    return samples / rate


def start_service():
    """The local service, through the shared test helper."""
    import tunora_service
    return tunora_service.start_service()


def play_and_record(pulse, args, timeout=60):
    """Runs tunora-play while recording the sink; returns (status, states, stderr, samples)."""
    recording = pulse.record()
    try:
        status, states, err = run_play(pulse.env, args, timeout)
    finally:
        samples = recording.stop()
    return status, states, err, samples


class Lab:
    """One PulseAudio and one local service shared by the tests of a module: made at
    import, started by the module's setUpModule (start) and ended by its
    tearDownModule (stop)."""

    def __init__(self):
        self.pulse = None
        self.service = None

    def start(self):
        self.pulse = PulseServer()
        try:
            self.service = start_service()
        except Exception:
            self.pulse.stop()
            self.pulse = None
            raise
        self.token = self.service.token("demo", "demo")
        self.media = self.service.media()

    def url(self, fixture):
        return self.service.url + self.media[fixture]["path"]

    def file(self, fixture):
        """The bytes the service streams for a fixture."""
        return fetch(self.url(fixture), self.token)

    def stream_requests(self, fixture):
        path = self.media[fixture]["path"]
        return [r for r in self.service.requests() if r["path"].split("?")[0] == path]

    def stop(self):
        if self.service is not None:
            self.service.stop()
        if self.pulse is not None:
            self.pulse.stop()


class LabTest(unittest.TestCase):
    """Base of the sound tests: each test starts with the service's faults and request
    log cleared. Subclasses set lab to their module's Lab."""

    lab = None

    def setUp(self):
        self.lab.service.reset()


class CuttingProxy:
    """A loopback TCP relay in front of the local service that hangs up on chosen
    connections: connection n (counted from 0) is closed as soon as its request has
    arrived, with no answer, when n is in cut; every other one is relayed both ways.
    .url(path) is the service URL through the relay."""

    def __init__(self, upstream_url, cut):
        host_port = upstream_url.split("://", 1)[1]
        host, _, port = host_port.rpartition(":")
        self.upstream = (host, int(port))
        self.cut = set(cut)
        self.connections = 0
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.origin = "http://127.0.0.1:%d" % self.listener.getsockname()[1]
        self.closed = False
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def url(self, path):
        return self.origin + path

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            index = self.connections
            self.connections += 1
            threading.Thread(target=self._serve, args=(client, index in self.cut),
                             daemon=True).start()

    def _serve(self, client, cut):
        with client:
            if cut:
                client.settimeout(10)
                request = b""
                try:
                    while b"\r\n\r\n" not in request:
                        data = client.recv(4096)
                        if not data:
                            break
                        request += data
                except OSError:
                    pass
                return
            try:
                upstream = socket.create_connection(self.upstream, timeout=10)
            except OSError:
                return
            with upstream:
                upstream.settimeout(None)
                back = threading.Thread(target=_relay, args=(upstream, client), daemon=True)
                back.start()
                _relay(client, upstream)
                back.join(60)

    def stop(self):
        if not self.closed:
            self.closed = True
            self.listener.close()


def _relay(source, sink):
    """Copies source to sink until source ends, then ends sink's writing side."""
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    try:
        sink.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def make_tone(directory, seconds, hz=440):
    """An MP3 of a stereo 44.1 kHz tone (sox, then lame at 128 kb/s); returns its bytes."""
    wav = os.path.join(directory, "tone.wav")
    mp3 = os.path.join(directory, "tone.mp3")
    subprocess.run(["sox", "-n", "-r", str(RATE), "-c", "2", "-b", "16", wav,
                    "synth", str(seconds), "sine", str(hz)], check=True)
    subprocess.run(["lame", "--quiet", "-b", "128", wav, mp3], check=True)
    with open(mp3, "rb") as f:
        return f.read()


class BytesServer:
    """A loopback HTTP server answering every GET with the same audio body (200, with
    its Content-Length); .requests counts the GETs."""

    def __init__(self, body):
        import http.server
        owner = self
        self.requests = 0

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                owner.requests += 1
                self.send_response(200)
                self.send_header("Content-Type", "audio/mpeg")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/track.mp3" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()


def play_for(pulse, args, until, timeout=60):
    """Runs tunora-play (recording) until until(samples recorded so far) holds or timeout
    seconds pass, then interrupts it. Returns (exit status, states, samples, seconds it
    took to exit after the signal)."""
    recording = pulse.record()
    try:
        proc = subprocess.Popen([os.path.join(BIN_DIR, "tunora-play")] + args, env=pulse.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            wait_for(lambda: until(recording.so_far()), timeout, 0.2)
        finally:
            signalled = time.monotonic()
            proc.send_signal(signal.SIGTERM)
            out, _ = proc.communicate(timeout=30)
            took = time.monotonic() - signalled
    finally:
        samples = recording.stop()
    return proc.returncode, parse_lines(out), samples, took


def fetch_range(url, token, first, last):
    request = urllib.request.Request(url, headers={"Authorization": "Bearer " + token,
                                                   "Range": "bytes=%d-%d" % (first, last)})
    with urllib.request.urlopen(request, timeout=600) as answer:
        return answer.read()


def first_sound(mono, threshold=200):
    return next((i for i, v in enumerate(mono) if v > threshold or v < -threshold), len(mono))


def resumed_at(data, offset):
    """Where, in seconds of the file's own sound, playback restarted from byte offset is
    first heard: the frame found there plus the frames the decoder has to fill its bit
    reservoir with first (they come out silent)."""
    import tempfile
    with tempfile.NamedTemporaryFile(suffix=".mp3") as whole, \
            tempfile.NamedTemporaryFile(suffix=".mp3") as cut:
        whole.write(data)
        whole.flush()
        cut.write(data[offset:])
        cut.flush()
        start = first_sound(left(decode_file(whole.name))) + trimmed_start(data)
        silent = first_sound(left(decode_file(cut.name)))
    return (position_in_file(data, offset) * RATE + silent - start) / RATE
