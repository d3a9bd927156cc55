"""Prints a TCP port on 127.0.0.1 that is free now, below the ephemeral range, chosen
from a seed so that two build folders are unlikely to pick the same one."""
import socket
import sys
import zlib

seed = zlib.crc32(sys.argv[1].encode()) if len(sys.argv) > 1 else 0
for i in range(2000):
    port = 20000 + (seed + i * 7919) % 12000
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        s.bind(("127.0.0.1", port))
    except OSError:
        continue
    finally:
        s.close()
    print(port)
    sys.exit(0)
sys.exit("no free port")
