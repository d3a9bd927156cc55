"""Entry point: python3 tools/local_service --port PORT [options].

Builds (or finds) the media directory, creates the demo world and serves it until
killed. Prints exactly one line "listening on URL" on standard output once the
socket accepts connections, and the demo account ("demo account: demo / demo") on
standard error.
"""

import argparse
import os
import signal
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)

import api  # noqa: E402
import media  # noqa: E402
import server  # noqa: E402
import world  # noqa: E402


def exit_at_stdin_end():
    """Ends the process once standard input is closed: a test fixture keeps the other
    end open for as long as it lives, so the service cannot outlive a killed test."""
    try:
        while sys.stdin.buffer.read(4096):
            pass
    except (OSError, ValueError):
        pass
    os._exit(0)


def main(argv=None):
    parser = argparse.ArgumentParser(prog="local_service",
                                     description="Local Tunora service for the demo and the tests.")
    parser.add_argument("--port", type=int, default=0, help="port to listen on (0: any free port)")
    parser.add_argument("--host", default="127.0.0.1", help="address to listen on")
    parser.add_argument("--tls-cert", help="PEM certificate: serve HTTPS")
    parser.add_argument("--tls-key", help="PEM private key of --tls-cert")
    parser.add_argument("--media-dir", help="where the generated media live "
                        "(default: $TUNORA_MEDIA_DIR or ~/.cache/tunora-local-service)")
    parser.add_argument("--verbose", action="store_true", help="log every request on stderr")
    parser.add_argument("--exit-with-stdin", action="store_true",
                        help="exit when standard input reaches its end (the starter died)")
    args = parser.parse_args(argv)
    if args.tls_key and not args.tls_cert:
        parser.error("--tls-key needs --tls-cert")

    demo = world.World()
    media_dir = media.prepare(demo.audio_plan(), demo.cover_plan(), demo.loop_plan(),
                              root=args.media_dir)
    service = server.Service(args.host, args.port, media_dir, api.Api(demo),
                             tls_cert=args.tls_cert, tls_key=args.tls_key, verbose=args.verbose)
    service.api.service = service
    # Nothing is left to flush or save: end at once (a normal interpreter shutdown
    # could trip over a connection thread still reading).
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    if args.exit_with_stdin:
        threading.Thread(target=exit_at_stdin_end, daemon=True).start()
    sys.stdout.write("listening on %s\n" % service.url())
    sys.stdout.flush()
    # Standard output carries only the line above (starters parse it); the account to
    # sign in with goes to standard error.
    sys.stderr.write("demo account: demo / demo\n")
    sys.stderr.flush()
    try:
        service.server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
