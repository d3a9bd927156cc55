"""Desktop application start-up: time from starting the test build of tunora to the
first page's load event (the local web application reports it), and the resident memory
of the main process once the page has loaded.

Each run starts the program as a new user (fresh home and data folders) in one Xvfb,
against the local service on the port the test build was made for.

  TUNORA_SOURCE_DIR=. TUNORA_BIN_DIR=build/bin python3 tests/bench/desktop_bench.py [--runs N]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

SOURCE_DIR = os.environ.get("TUNORA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BIN_DIR = os.environ.get("TUNORA_BIN_DIR", os.path.join(SOURCE_DIR, "build", "bin"))
PROGRAM = os.path.join(BIN_DIR, "tunora-test-origin")


def get_json(url):
    with urllib.request.urlopen(url, timeout=10) as r:
        return json.loads(r.read() or b"null")


def start_xvfb():
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-nolisten", "tcp", "-screen", "0",
                             "1280x1024x24"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd, "rb") as f:
        number = f.readline().decode().strip()
    if not number:
        proc.kill()
        sys.exit("desktop_bench: Xvfb did not start")
    return proc, ":" + number


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def children_rss_kib(pid):
    """Resident memory of the program's helper processes (web, network), summed."""
    total = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            if ppid == pid:
                total += rss_kib(int(entry))
        except (OSError, ValueError, IndexError):
            continue
    return total


def one_run(display, service_url, root):
    home = tempfile.mkdtemp(prefix="run-", dir=root)
    runtime = os.path.join(home, "run")
    os.makedirs(runtime, mode=0o700)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "XDG_RUNTIME_DIR": runtime,
           "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CONFIG_HOME": os.path.join(home, "config"),
           "XDG_CACHE_HOME": os.path.join(home, "cache"), "DISPLAY": display, "LANG": "C.UTF-8",
           "NO_AT_BRIDGE": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1"}
    if os.geteuid() == 0:
        # WebKit's sandbox cannot start as root; only this measurement turns it off.
        env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"
    get_json(service_url + "/__webapp/reports?clear=1")
    started = time.monotonic()
    proc = subprocess.Popen([PROGRAM], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    loaded = None
    while time.monotonic() - started < 60:
        if any(r["kind"] == "load" for r in get_json(service_url + "/__webapp/reports")):
            loaded = time.monotonic() - started
            break
        time.sleep(0.005)
    main_rss = rss_kib(proc.pid) if loaded else 0
    helpers_rss = children_rss_kib(proc.pid) if loaded else 0
    proc.terminate()
    proc.wait(timeout=30)
    if loaded is None:
        sys.exit("desktop_bench: the page did not load within 60 s")
    return loaded * 1000.0, main_rss, helpers_rss


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    origin_file = PROGRAM + ".origin"
    if not os.path.exists(PROGRAM) or not os.path.exists(origin_file):
        print("desktop_bench: %s not built; skipped" % PROGRAM)
        return 0
    with open(origin_file) as f:
        port = f.read().strip().rsplit(":", 1)[1]
    # The service ends with this script, however it ends: its standard input is a pipe.
    service = subprocess.Popen([sys.executable, "-u", os.path.join(SOURCE_DIR, "tools", "local_service"),
                                "--port", port, "--exit-with-stdin"],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    line = service.stdout.readline().decode()
    if not line.startswith("listening on "):
        service.kill()
        sys.exit("desktop_bench: local service did not start on port %s (taken by another program?)" % port)
    service_url = line[len("listening on "):].strip()
    xvfb, display = start_xvfb()
    root = tempfile.mkdtemp(prefix="tunora-desktop-bench-")
    try:
        runs = [one_run(display, service_url, root) for _ in range(args.runs)]
    finally:
        xvfb.terminate()
        xvfb.wait()
        service.terminate()
        service.wait()
        shutil.rmtree(root, ignore_errors=True)
    times = [r[0] for r in runs]
    mains = [r[1] / 1024.0 for r in runs]
    helpers = [r[2] / 1024.0 for r in runs]
    print("start to first page load: median %.0f ms, min %.0f ms, max %.0f ms (%d runs)"
          % (statistics.median(times), min(times), max(times), len(runs)))
    print("resident memory after load, main process: median %.1f MiB (min %.1f, max %.1f)"
          % (statistics.median(mains), min(mains), max(mains)))
    print("resident memory after load, web and network processes together: median %.1f MiB"
          % statistics.median(helpers))
    return 0


if __name__ == "__main__":
    sys.exit(main())
