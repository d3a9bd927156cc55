#!/usr/bin/env bash
# Runs the threaded tests of a ThreadSanitizer build (make tsan): the unit tests of the
# request pool, the cover loaders and the player thread, the desktop program's unit
# tests (its updater and plug-in download threads handing over to a real web view's
# main loop in Xvfb, and the web view's dispatch queue among them), then the player's
# sound tests one at a time against a real PulseAudio. Every TSan report is written to
# BUILD/tsan-reports/ and fails the run, whatever the tests said. The unit tests must
# pass as well. The sound tests are here for their threads only: they also bound what is
# heard in wall-clock time, which the instrumentation stretches on a loaded machine, so
# a sound test that fails without any report is retried once and then only noted (the
# normal build's `make check` holds them to their bounds).
#   scripts/tsan.sh BUILD
set -uo pipefail
build=$(cd "${1:?usage: tsan.sh BUILD}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
reports="$build/tsan-reports"
rm -rf "$reports"
mkdir -p "$reports"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp:log_path=$reports/report"
jobs=${JOBS:-$(bash "$root/scripts/jobs.sh")}
status=0
cd "$build"
ctest --output-on-failure -j "$jobs" -L 'net|playback|artwork' -LE e2e || status=1
ctest --output-on-failure -j "$jobs" -L desktop -L unit || status=1
if ! ctest --output-on-failure -j 1 -L playback -L e2e --repeat until-pass:2; then
  echo "tsan: a sound test missed its own checks under TSan (not a ThreadSanitizer report)"
fi
if compgen -G "$reports/report*" >/dev/null; then
  cat "$reports"/report*
  echo "tsan: ThreadSanitizer reports above (kept in $reports)"
  status=1
fi
[ "$status" -eq 0 ] && echo "tsan: clean"
exit "$status"
