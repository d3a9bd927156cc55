"""The play queue and the listening reports through a real sound server: starts a
private PulseAudio with a null sink and runs the C++ test program that drives the queue
against the local service in its environment."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import soundlab  # noqa: E402

TEST_DIR = os.path.join(os.path.dirname(soundlab.BIN_DIR), "tests")


class QueueSoundTest(unittest.TestCase):
    def test_queue_against_the_service_with_sound(self):
        program = os.path.join(TEST_DIR, "playback_queue_service_test")
        self.assertTrue(os.path.exists(program), program)
        pulse = soundlab.PulseServer()
        try:
            proc = subprocess.run([program], env=pulse.env, capture_output=True, text=True, timeout=400)
        finally:
            pulse.stop()
        self.assertEqual(proc.returncode, 0, proc.stdout[-6000:] + proc.stderr[-2000:])
        self.assertNotIn("SKIPPED", proc.stdout)


if __name__ == "__main__":
    unittest.main()
