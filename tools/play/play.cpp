// tunora-play: plays stream URLs through the player engine, the way the terminal
// client's main loop drives it, and prints every change of published state.
//
//   tunora-play [--token T] [--duration-ms D] [--volume V] [--seek-at SECONDS:TARGET]...
//               [--pause-at SECONDS:HOLD]... URL [URL...]
//   tunora-play --decode FILE
//
// The status is read with player_snapshot every 50 ms while a timed seek or pause is
// due, every 250 ms otherwise, and at once when the player wakes the loop (the end of
// a play, as in the terminal client); each change of state prints
//   state=NAME position=S duration=S http=N error="TEXT"
// Several URLs play one after another (as the queue advances on Ended). --seek-at and
// --pause-at fire once each, SECONDS after the play began (wall clock; 0 = at once,
// while still loading); a pause lasts HOLD seconds. Exit status: 0 when the last track
// ended, 1 on an error, 2 on a usage mistake (as GNU programs do) or when interrupted by
// a signal. --help and --version answer on standard output with status 0.
// --decode writes the decoded samples of a local file as raw s16le to standard output
// (the same frame decoder the player uses), for comparisons.
#include <malloc.h>
#include <poll.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/version.h"
#include "common/wake.h"
#include "tui/net/http.h"
#include "tui/playback/mp3.h"
#include "tui/playback/player.h"

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

// SIGINT/SIGTERM: ends the main loop after its current turn.
void on_signal(int)
{
    g_interrupted = 1;
}

struct Timed {
    double at;       // seconds after the play began
    double value;    // seek target or pause length
    bool done;
};

// Monotonic clock in seconds.
double now_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// Reads "SECONDS:VALUE" (SECONDS not negative).
bool parse_pair(const char *text, Timed *out)
{
    char *end = nullptr;
    double a = std::strtod(text, &end);
    if (end == text || *end != ':')
        return false;
    const char *second = end + 1;
    double b = std::strtod(second, &end);
    if (end == second || *end != '\0' || a < 0)
        return false;
    *out = Timed{a, b, false};
    return true;
}

const char USAGE[] =
    "Usage: tunora-play [--token T] [--duration-ms D] [--volume V] [--seek-at SECONDS:TARGET]...\n"
    "                   [--pause-at SECONDS:HOLD]... URL [URL...]\n"
    "       tunora-play --decode FILE\n"
    "       tunora-play --help | --version\n";

const char HELP[] =
    "Plays MP3 streams through the player engine of tunora-tui, the way the client drives\n"
    "it, and prints each change of state as\n"
    "  state=NAME position=S duration=S http=N error=\"TEXT\"\n"
    "Several URLs play one after another.\n"
    "\n"
    "Options:\n"
    "  --token T                  bearer token sent with each stream request\n"
    "  --duration-ms D            duration hint of the track, in milliseconds\n"
    "  --volume V                 volume 0 to 100 (default: the engine's own)\n"
    "  --seek-at SECONDS:TARGET   seek to TARGET s, SECONDS s after the play began\n"
    "  --pause-at SECONDS:HOLD    pause for HOLD s, SECONDS s after the play began\n"
    "  --decode FILE              write the decoded samples of FILE to standard output\n"
    "                             as raw signed 16-bit little-endian PCM\n"
    "  -h, --help                 print this help and exit\n"
    "  -V, --version              print the version and exit\n"
    "\n"
    "Environment: PULSE_SERVER and the other variables of the PulseAudio client library\n"
    "choose the sound server.\n"
    "Exit status: 0 when the last track ended, 1 on an error, 2 on a usage mistake or\n"
    "when interrupted by a signal.\n"
    "See tunora-play(1).\n";

// A usage mistake: the usage on standard error, status 2.
int usage_mistake(const char *what)
{
    std::fprintf(stderr, "tunora-play: %s\n%sTry 'tunora-play --help' for more.\n", what, USAGE);
    return 2;
}

// Writes one decoded frame's samples to standard output and counts it.
void write_frame(void *user, size_t, const int16_t *pcm, int samples, const Mp3FrameInfo &info)
{
    if (samples <= 0)
        return;
    std::fwrite(pcm, sizeof(int16_t), static_cast<size_t>(samples * info.channels), stdout);
    ++*static_cast<long *>(user);
}

// Decodes a local file frame by frame to raw samples on standard output, reading it a
// block at a time.
int decode_file(const char *path)
{
    long frames = 0;
    if (!mp3_decode_file(path, write_frame, &frames, nullptr)) {
        std::fprintf(stderr, "%s: cannot be read\n", path);
        return 1;
    }
    std::fprintf(stderr, "frames=%ld\n", frames);
    return frames > 0 ? 0 : 1;
}

// One line per published change of state.
void print_status(const PlayerStatus &s)
{
    std::printf("state=%s position=%.3f duration=%.3f http=%d error=\"%s\"\n",
                player_state_name(s.state), s.position, s.duration, s.http_status, s.error);
    std::fflush(stdout);
}

}  // namespace

// Plays the URLs in turn, driving the player as the main loop does.
int main(int argc, char **argv)
{
    mallopt(M_ARENA_MAX, 2);   // as the terminal client does, before any thread starts
    const char *token = nullptr;
    long long duration_ms = 0;
    int volume = -1;   // the engine's own default unless given
    std::vector<Timed> seeks, pauses;
    std::vector<const char *> urls;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        bool has_value = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            std::fputs(HELP, stdout);
            return 0;
        } else if (arg == "--version" || arg == "-V") {
            std::printf("tunora-play %s\n", TUNORA_VERSION);
            return 0;
        } else if (arg == "--decode" && has_value) {
            return decode_file(argv[i + 1]);
        } else if (arg == "--token" && has_value) {
            token = argv[++i];
        } else if (arg == "--duration-ms" && has_value) {
            duration_ms = std::atoll(argv[++i]);
        } else if (arg == "--volume" && has_value) {
            volume = std::atoi(argv[++i]);
        } else if ((arg == "--seek-at" || arg == "--pause-at") && has_value) {
            Timed t;
            if (!parse_pair(argv[++i], &t))
                return usage_mistake(("bad " + arg + " value: " + argv[i]).c_str());
            (arg == "--seek-at" ? seeks : pauses).push_back(t);
        } else if (arg.size() > 1 && arg[0] == '-') {
            bool known = arg == "--decode" || arg == "--token" || arg == "--duration-ms" ||
                         arg == "--volume" || arg == "--seek-at" || arg == "--pause-at";
            return usage_mistake(((known ? "missing value after " : "unknown option ") + arg).c_str());
        } else {
            urls.push_back(argv[i]);
        }
    }
    if (urls.empty())
        return usage_mistake("no URL to play");

    if (!http_global_init()) {
        std::fputs("Tunora : réseau indisponible\n", stderr);
        return 1;
    }
    wake_open();
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    if (!player_init()) {
        std::fputs("tunora-play: player thread unavailable\n", stderr);
        http_global_cleanup();
        return 1;
    }
    if (volume >= 0)
        player_set_volume(volume);

    int status = 2;
    for (size_t track = 0; track < urls.size() && status == 2 && !g_interrupted; track++) {
        for (Timed &t : seeks)
            t.done = false;
        for (Timed &t : pauses)
            t.done = false;
        double started = now_seconds();
        double resume_at = -1;
        int32_t generation = player_play(urls[track], token, duration_ms);
        PlayerStatus last{};
        last.state = PLAYER_IDLE;
        last.generation = -1;
        while (!g_interrupted) {
            PlayerStatus s;
            player_snapshot(&s);
            if (s.generation == generation && (s.state != last.state || last.generation != generation)) {
                print_status(s);
                last = s;
            }
            if (s.generation == generation && s.state == PLAYER_ENDED) {
                if (track + 1 == urls.size())
                    status = 0;
                break;
            }
            if (s.generation == generation && s.state == PLAYER_ERROR) {
                status = 1;
                break;
            }
            double elapsed = now_seconds() - started;
            for (Timed &t : seeks) {
                if (!t.done && elapsed >= t.at) {
                    t.done = true;
                    player_seek(t.value);
                }
            }
            for (Timed &t : pauses) {
                if (!t.done && elapsed >= t.at && resume_at < 0) {
                    t.done = true;
                    player_set_paused(true);
                    resume_at = now_seconds() + t.value;
                }
            }
            if (resume_at >= 0 && now_seconds() >= resume_at) {
                resume_at = -1;
                player_set_paused(false);
            }
            // Every 50 ms while a timed seek or pause is due, else every 250 ms: each
            // wake-up of this thread costs about what the player spends on a frame.
            bool timed = resume_at >= 0;
            for (const Timed &t : seeks)
                timed = timed || !t.done;
            for (const Timed &t : pauses)
                timed = timed || !t.done;
            struct pollfd woken = {wake_fd(), POLLIN, 0};
            if (poll(&woken, woken.fd >= 0 ? 1 : 0, timed ? 50 : 250) > 0)
                wake_drain();
        }
    }
    player_shutdown();
    wake_close();
    http_global_cleanup();
    return g_interrupted ? 2 : status;
}
