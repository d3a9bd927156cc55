"""Audio and image files of the local service, made here from generated sound.

The media directory is built once per generator plan: sox synthesises tones and
short melodies, lame encodes them (constant or variable bit rate), and this module
adds ID3v2 tags, writes PNG covers with zlib and asks ImageMagick for the JPEG ones.
The whole directory is built in a temporary sibling and renamed into place, so that
several services starting at the same time never see half a directory; whoever
loses the rename race throws its copy away. The one-hour file is made on first use.

Each audio item is described by a plan entry (id, what to synthesise, how to encode,
whether to tag it); `describe` reads the produced MP3 back with the frame scanner
below and reports its figures, which is what GET /__control/media answers.
"""

import concurrent.futures
import fcntl
import hashlib
import json
import os
import random
import shutil
import struct
import subprocess
import tempfile
import threading
import zlib

GENERATOR_VERSION = "4"

# Real ImageMagick; anything else called "convert" on the PATH is not trusted.
CONVERT = "/usr/bin/convert"

MPEG1_BITRATES = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
MPEG2_BITRATES = [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]
SAMPLE_RATES = {3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000]}


# ---------------------------------------------------------------------------
# MP3 reading

def id3v2_size(data):
    """Size in bytes of the ID3v2 tag at the start of data (header included), or 0."""
    if len(data) < 10 or data[:3] != b"ID3":
        return 0
    size = 0
    for b in data[6:10]:
        size = (size << 7) | (b & 0x7F)
    footer = 10 if data[5] & 0x10 else 0
    return 10 + size + footer


def parse_frame_header(data, pos):
    """Decodes the MPEG audio layer III frame header at pos; None when it is not one."""
    if pos + 4 > len(data):
        return None
    h = struct.unpack(">I", data[pos:pos + 4])[0]
    if (h >> 21) & 0x7FF != 0x7FF:
        return None
    version = (h >> 19) & 3
    layer = (h >> 17) & 3
    bitrate_index = (h >> 12) & 15
    rate_index = (h >> 10) & 3
    if version == 1 or layer != 1 or bitrate_index in (0, 15) or rate_index == 3:
        return None
    padding = (h >> 9) & 1
    mode = (h >> 6) & 3
    rate = SAMPLE_RATES[version][rate_index]
    if version == 3:
        kbps = MPEG1_BITRATES[bitrate_index]
        length = 144000 * kbps // rate + padding
        samples = 1152
    else:
        kbps = MPEG2_BITRATES[bitrate_index]
        length = 72000 * kbps // rate + padding
        samples = 576
    return {"version": version, "mpeg": 1 if version == 3 else 2, "kbps": kbps,
            "sample_rate": rate, "channels": 1 if mode == 3 else 2, "length": length,
            "samples": samples}


def parse_xing(data, pos, header):
    """Reads the Xing/Info header inside the frame at pos: its tag, flags, counts and
    100-entry seek table; None when the frame carries none."""
    if header["mpeg"] == 1:
        side = 17 if header["channels"] == 1 else 32
    else:
        side = 9 if header["channels"] == 1 else 17
    at = pos + 4 + side
    tag = data[at:at + 4]
    if tag not in (b"Xing", b"Info"):
        return None
    flags = struct.unpack(">I", data[at + 4:at + 8])[0]
    at += 8
    info = {"tag": tag.decode(), "flags": flags, "frames": None, "bytes": None, "toc": None}
    if flags & 1:
        info["frames"] = struct.unpack(">I", data[at:at + 4])[0]
        at += 4
    if flags & 2:
        info["bytes"] = struct.unpack(">I", data[at:at + 4])[0]
        at += 4
    if flags & 4:
        info["toc"] = list(data[at:at + 100])
    return info


def scan_mp3(data):
    """Walks every frame of an MP3 file: tag size, frame count (Xing frame excluded),
    format, bit rates seen and the Xing/Info header when present. Raises ValueError
    when the data does not start with a frame after the tag."""
    pos = id3v2_size(data)
    first = parse_frame_header(data, pos)
    if first is None:
        raise ValueError("no MPEG audio frame after the tag")
    xing = parse_xing(data, pos, first)
    frames = 0
    rates = set()
    start = pos
    if xing is not None:
        pos += first["length"]
    while pos < len(data):
        h = parse_frame_header(data, pos)
        if h is None:
            break
        frames += 1
        rates.add(h["kbps"])
        pos += h["length"]
    return {"id3_bytes": start, "first": first, "xing": xing, "frames": frames,
            "bitrates": sorted(rates), "end": pos}


# ---------------------------------------------------------------------------
# ID3v2 tags

def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def id3v2_tag(total_bytes, title, artist, album):
    """An ID3v2.3 tag of exactly total_bytes bytes (header, text frames, zero padding)."""
    frames = b""
    for fid, text in (("TIT2", title), ("TPE1", artist), ("TALB", album)):
        payload = b"\x01" + b"\xff\xfe" + text.encode("utf-16-le")
        frames += fid.encode() + struct.pack(">I", len(payload)) + b"\x00\x00" + payload
    body = total_bytes - 10
    if len(frames) > body:
        raise ValueError("tag frames do not fit")
    return b"ID3\x03\x00\x00" + syncsafe(body) + frames + b"\x00" * (body - len(frames))


# ---------------------------------------------------------------------------
# Images

def png_bytes(width, height, pixel):
    """A truecolour PNG; pixel(x, y) gives (r, g, b)."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))
    def chunk(kind, payload):
        return (struct.pack(">I", len(payload)) + kind + payload
                + struct.pack(">I", zlib.crc32(kind + payload) & 0xFFFFFFFF))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
            + chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))


def gradient(c1, c2):
    def pixel_at(width, height):
        def pixel(x, y):
            t = (x + y) / max(1, width + height - 2)
            return bytes(int(c1[i] + (c2[i] - c1[i]) * t) for i in range(3))
        return pixel
    return pixel_at


def hex_colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def write_png(path, width, height, c1, c2):
    with open(path, "wb") as f:
        f.write(png_bytes(width, height, gradient(hex_colour(c1), hex_colour(c2))(width, height)))


def write_jpeg(path, width, height, c1, c2, label=""):
    args = [CONVERT, "-size", "%dx%d" % (width, height), "gradient:%s-%s" % (c1, c2)]
    if label:
        args += ["-fill", "white", "-gravity", "center", "-pointsize", str(max(8, height // 6)),
                 "-annotate", "0", label]
    args += ["-quality", "85", "jpeg:" + path]
    proc = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if proc.returncode != 0 and label:
        # No usable font: the plain gradient is still a valid cover.
        proc = subprocess.run(args[:4] + ["-quality", "85", "jpeg:" + path],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if proc.returncode != 0:
        raise RuntimeError("convert failed: " + proc.stderr.decode(errors="replace"))


# ---------------------------------------------------------------------------
# Audio

NOTES = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}


def note_hz(name):
    """Frequency of a note such as "A4" or "F#3"."""
    letter, rest = name[0], name[1:]
    shift = 0
    if rest.startswith("#"):
        shift, rest = 1, rest[1:]
    octave = int(rest)
    semis = NOTES[letter] + shift + 12 * (octave - 4)
    return 440.0 * 2 ** (semis / 12)


def synth_args(sound, seconds):
    """sox effect arguments producing `sound` for `seconds` seconds.

    sound is {"tone": hz}, {"steps": [hz, ...]} (one second each) or
    {"melody": [note, ...], "note_s": length, "voice": "pluck"|"sine"|...}."""
    if "tone" in sound:
        return ["synth", "%.3f" % seconds, "sine", "%.3f" % sound["tone"], "vol", "0.5"]
    if "steps" in sound:
        args = []
        for i, hz in enumerate(sound["steps"]):
            if i:
                args.append(":")
            args += ["synth", "1", "sine", str(hz), "vol", "0.5"]
        return args
    notes = sound["melody"]
    note_s = sound.get("note_s", 0.25)
    voice = sound.get("voice", "pluck")
    count = max(1, int(round(seconds / note_s)))
    args = []
    for i in range(count):
        if i:
            args.append(":")
        hz = note_hz(notes[i % len(notes)])
        args += ["synth", "%.3f" % note_s, voice, "%.3f" % hz, "fade", "0.01",
                 "%.3f" % note_s, "0.05", "vol", "0.5"]
    return args


def encode(item, out_path):
    """Synthesises and encodes one plan item into out_path."""
    rate = item.get("rate", 44100)
    channels = item.get("channels", 2)
    seconds = item["duration_ms"] / 1000.0
    sox = ["sox", "-V1", "-D", "-n", "-r", str(rate), "-c", str(channels), "-b", "16",
           "-t", "wav", "-"] + synth_args(item["sound"], seconds)
    lame = ["lame", "--silent", "--resample", "%g" % (rate / 1000.0)]
    lame += ["-m", "m" if channels == 1 else "j"]
    if item["mode"] == "vbr":
        lame += ["-V", str(item.get("quality", 4))]
    else:
        lame += ["--cbr", "-b", str(item.get("kbps", 128))]
    lame += ["-", out_path]
    src = subprocess.Popen(sox, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    enc = subprocess.run(lame, stdin=src.stdout, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
    src.stdout.close()
    src.wait()
    if src.returncode != 0 or enc.returncode != 0:
        raise RuntimeError("encoding %s failed: %s" % (item["id"], enc.stderr.decode(errors="replace")))
    tag = item.get("id3")
    if tag:
        with open(out_path, "rb") as f:
            audio = f.read()
        with open(out_path, "wb") as f:
            f.write(id3v2_tag(tag["bytes"], tag["title"], tag["artist"], tag["album"]) + audio)


def write_junk(path, size, seed):
    """Random bytes that hold no MPEG frame sync (0xFF never occurs)."""
    rng = random.Random(seed)
    with open(path, "wb") as f:
        f.write(rng.randbytes(size).replace(b"\xff", b"\xfe"))


FIXTURES = [
    {"id": "fx-tone", "sound": {"tone": 440}, "duration_ms": 6000, "mode": "cbr", "kbps": 128,
     "description": "440 Hz sine, 44.1 kHz stereo, CBR 128 kb/s, 6 s"},
    {"id": "fx-steps-cbr", "sound": {"steps": [300 + 100 * k for k in range(20)]},
     "duration_ms": 20000, "mode": "cbr", "kbps": 128,
     "description": "second k (0-19) plays 300 + 100*k Hz, CBR 128 kb/s, 44.1 kHz stereo"},
    {"id": "fx-steps-vbr", "sound": {"steps": [300 + 100 * k for k in range(20)]},
     "duration_ms": 20000, "mode": "vbr", "quality": 4,
     "description": "second k (0-19) plays 300 + 100*k Hz, VBR with a Xing table, 44.1 kHz stereo"},
    {"id": "fx-id3", "copy_of": "fx-tone", "sound": {"tone": 440}, "duration_ms": 6000, "mode": "cbr",
     "kbps": 128, "id3": {"bytes": 4096, "title": "Tonalité", "artist": "Banc d'essai", "album": "Essais"},
     "description": "fx-tone behind a 4,096-byte ID3v2 tag"},
    {"id": "fx-48k", "sound": {"tone": 660}, "duration_ms": 4000, "mode": "cbr", "kbps": 128,
     "rate": 48000, "description": "660 Hz sine, 48 kHz stereo, CBR 128 kb/s, 4 s"},
    {"id": "fx-mono-mpeg2", "sound": {"tone": 550}, "duration_ms": 4000, "mode": "cbr", "kbps": 64,
     "rate": 22050, "channels": 1,
     "description": "550 Hz sine, 22.05 kHz mono MPEG-2 layer III, CBR 64 kb/s, 4 s"},
]

JUNK = {"id": "fx-junk", "bytes": 262144, "description": "random bytes without any MPEG frame"}

# The hour: 60 one-minute blocks; minute m plays 200 + 10*m Hz. Each block repeats a
# 1.2 s run of frames (48 kHz, 50 frames), which holds a whole number of periods of
# every such tone, so the repetition is seamless.
HOUR = {"id": "fx-hour", "rate": 48000, "kbps": 64, "minutes": 60,
        "description": "one hour, 48 kHz stereo CBR 64 kb/s; minute m (0-59) plays 200 + 10*m Hz"}


# Covers the tests rely on: (name, kind, width, height).
TEST_IMAGES = [("1x1.png", 1, 1), ("640x360.jpg", 640, 360), ("4097x10.png", 4097, 10),
               ("1200.jpg", 1200, 1200)]


def plan_digest(plan):
    return hashlib.sha1(json.dumps(plan, sort_keys=True).encode()).hexdigest()[:12]


def default_root():
    env = os.environ.get("TUNORA_MEDIA_DIR")
    if env:
        return env
    return os.path.join(os.path.expanduser("~"), ".cache", "tunora-local-service")


def build(tmp, tracks, covers, loops):
    """Writes every file of the plan into the directory tmp."""
    os.makedirs(os.path.join(tmp, "audio"))
    os.makedirs(os.path.join(tmp, "covers", "test"))
    jobs = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(2, os.cpu_count() or 2)) as pool:
        for item in FIXTURES + tracks:
            if "copy_of" not in item:
                jobs.append(pool.submit(encode, item, os.path.join(tmp, "audio", item["id"] + ".mp3")))
        for item in loops:
            jobs.append(pool.submit(encode_loop, item, os.path.join(tmp, "audio", item["id"] + ".loop")))
        for c in covers:
            path = os.path.join(tmp, "covers", c["file"])
            if c["file"].endswith(".png"):
                jobs.append(pool.submit(write_png, path, c["size"], c["size"], c["from"], c["to"]))
            else:
                jobs.append(pool.submit(write_jpeg, path, c["size"], c["size"], c["from"], c["to"],
                                        c.get("label", "")))
        for name, w, h in TEST_IMAGES:
            path = os.path.join(tmp, "covers", "test", name)
            if name.endswith(".png"):
                jobs.append(pool.submit(write_png, path, w, h, "#e05a47", "#2a3d8f"))
            else:
                jobs.append(pool.submit(write_jpeg, path, w, h, "#1f7a5c", "#f2c14e"))
        for job in jobs:
            job.result()
    for item in FIXTURES:
        if "copy_of" in item:
            # The very same audio bytes as the original, behind the tag.
            with open(os.path.join(tmp, "audio", item["copy_of"] + ".mp3"), "rb") as f:
                audio = f.read()
            tag = item["id3"]
            with open(os.path.join(tmp, "audio", item["id"] + ".mp3"), "wb") as f:
                f.write(id3v2_tag(tag["bytes"], tag["title"], tag["artist"], tag["album"]) + audio)
    write_junk(os.path.join(tmp, "audio", JUNK["id"] + ".mp3"), JUNK["bytes"], 7)


def prepare(tracks, covers, loops, root=None):
    """Returns the media directory for this plan, building it when missing."""
    plan = {"fixtures": FIXTURES, "junk": JUNK, "tracks": tracks, "covers": covers,
            "loops": loops, "test": TEST_IMAGES, "version": GENERATOR_VERSION}
    if root is None:
        root = default_root()
        try:
            os.makedirs(root, exist_ok=True)
        except OSError:
            # No writable cache directory (a bare CI account): a private temporary one.
            root = os.path.join(tempfile.gettempdir(), "tunora-local-service-%d" % os.getuid())
    final = os.path.join(root, "v%s-%s" % (GENERATOR_VERSION, plan_digest(plan)))
    if os.path.isdir(final):
        return final
    os.makedirs(root, exist_ok=True)
    # One builder at a time; the others wait for it and then find the directory.
    with open(os.path.join(root, ".lock"), "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.isdir(final):
            return final
        return _build_into(root, final, tracks, covers, loops)


def _build_into(root, final, tracks, covers, loops):
    tmp = tempfile.mkdtemp(prefix=".building-", dir=root)
    try:
        build(tmp, tracks, covers, loops)
        try:
            os.rename(tmp, final)
        except OSError:
            if not os.path.isdir(final):
                raise
    finally:
        if os.path.isdir(tmp):
            shutil.rmtree(tmp, ignore_errors=True)
    return final


_hour_lock = threading.Lock()


def hour_path(media_dir):
    """Path of the one-hour file, made on first call (temporary file + rename)."""
    path = os.path.join(media_dir, "audio", HOUR["id"] + ".mp3")
    with _hour_lock:
        if os.path.exists(path):
            return path
        rate = HOUR["rate"]
        run_frames = 50
        with tempfile.TemporaryDirectory(dir=media_dir) as work:
            def one(minute):
                item = {"id": "hour-%d" % minute, "sound": {"tone": 200 + 10 * minute},
                        "duration_ms": int((run_frames + 60) * 1152 * 1000 / rate),
                        "kbps": HOUR["kbps"], "rate": rate}
                out = os.path.join(work, "m%d.mp3" % minute)
                encode_nores(item, out)
                return frame_run(out, 30, run_frames)
            with concurrent.futures.ThreadPoolExecutor(max_workers=max(2, os.cpu_count() or 2)) as pool:
                blocks = list(pool.map(one, range(HOUR["minutes"])))
            tmp = os.path.join(work, "hour.mp3")
            repeat = 60 * rate // (1152 * run_frames)
            with open(tmp, "wb") as f:
                for block in blocks:
                    f.write(block * repeat)
            os.rename(tmp, path)
        return path


def frame_run(path, skip, count):
    """count whole frames of a bit-reservoir-free CBR file, after skipping skip frames
    (past the encoder's start-up)."""
    with open(path, "rb") as f:
        data = f.read()
    scan = scan_mp3(data)
    pos = scan["id3_bytes"]
    if scan["xing"]:
        pos += scan["first"]["length"]
    frames = []
    while pos < len(data) and len(frames) < skip + count:
        h = parse_frame_header(data, pos)
        if h is None:
            break
        frames.append(data[pos:pos + h["length"]])
        pos += h["length"]
    if len(frames) < skip + count:
        raise RuntimeError("too few frames in " + path)
    return b"".join(frames[skip:skip + count])


def encode_loop(item, out_path):
    """A run of frames that can be repeated without a seam: the sound is periodic with
    a period of period_frames frames (48 kHz), and one period is cut from the middle
    of a longer encoding."""
    period = item["period_frames"]
    seconds = (period * 3 + 40) * 1152 / 48000.0
    work = out_path + ".mp3"
    encode_nores({"id": item["id"], "sound": item["sound"], "rate": 48000,
                  "duration_ms": int(seconds * 1000), "kbps": item["kbps"]}, work)
    run = frame_run(work, 30 + period, period)
    os.remove(work)
    with open(out_path, "wb") as f:
        f.write(run)


def encode_nores(item, out_path):
    """CBR without the bit reservoir and without an Info frame: any run of its frames
    is a valid stream on its own."""
    rate = item["rate"]
    seconds = item["duration_ms"] / 1000.0
    sox = ["sox", "-V1", "-D", "-n", "-r", str(rate), "-c", "2", "-b", "16", "-t", "wav", "-"] + \
        synth_args(item["sound"], seconds)
    lame = ["lame", "--silent", "--nores", "-t", "--resample", "%g" % (rate / 1000.0), "-m", "j",
            "--cbr", "-b", str(item["kbps"]), "-", out_path]
    src = subprocess.Popen(sox, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    enc = subprocess.run(lame, stdin=src.stdout, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    src.stdout.close()
    src.wait()
    if enc.returncode != 0:
        raise RuntimeError("encoding the hour failed: " + enc.stderr.decode(errors="replace"))


def describe_file(path, item):
    """The figures of one produced MP3, as the control call reports them."""
    with open(path, "rb") as f:
        data = f.read()
    scan = scan_mp3(data)
    first = scan["first"]
    return {"id": item["id"], "path": "/api/stream/mp3/" + item["id"], "bytes": len(data),
            "sample_rate": first["sample_rate"], "channels": first["channels"],
            "mpeg_version": first["mpeg"],
            "duration_ms": item["duration_ms"],
            "frames": scan["frames"],
            "frames_ms": scan["frames"] * first["samples"] * 1000 // first["sample_rate"],
            "bitrate_mode": "vbr" if len(scan["bitrates"]) > 1 or scan["xing"] and scan["xing"]["tag"] == "Xing" else "cbr",
            "kbps": scan["bitrates"][0] if len(scan["bitrates"]) == 1 else None,
            "xing": scan["xing"]["tag"] if scan["xing"] else None,
            "xing_toc": bool(scan["xing"] and scan["xing"]["toc"]),
            "id3_bytes": scan["id3_bytes"],
            "audio_offset": scan["id3_bytes"],
            "tone": item.get("description", "")}
