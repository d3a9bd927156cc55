"""What the install tests share: the programs, their release number and their options."""

import os
import re

SOURCE_DIR = os.environ.get("TUNORA_SOURCE_DIR") or os.path.dirname(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BIN_DIR = os.environ.get("TUNORA_BIN_DIR") or os.path.join(SOURCE_DIR, "build", "bin")


def project_version():
    """The release number as CMakeLists.txt declares it (project(... VERSION x.y.z))."""
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as f:
        match = re.search(r"^project\(tunora VERSION (\d+\.\d+\.\d+)", f.read(), re.M)
    assert match, "no VERSION in project()"
    return match.group(1)


# Each program: the options and the environment variables its --help and its manual
# page must both name.
PROGRAMS = {
    "tunora-tui": {"options": ["--help", "--version"],
                   "environment": ["TUNORA_URL", "XDG_CONFIG_HOME", "HOME"]},
    "tunora": {"options": ["--safe-mode", "--no-audio-fx", "--help", "--version"],
               "environment": ["TUNORA_NO_AUDIO_FX", "TUNORA_NATIVE_WAYLAND", "XDG_CONFIG_HOME",
                               "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"]},
    "tunora-play": {"options": ["--token", "--duration-ms", "--volume", "--seek-at", "--pause-at",
                                "--decode", "--help", "--version"],
                    "environment": ["PULSE_SERVER"]},
}


def built(program, bin_dir=BIN_DIR):
    """The program's path, or None when this build has no such program (no desktop)."""
    path = os.path.join(bin_dir, program)
    return path if os.access(path, os.X_OK) else None
