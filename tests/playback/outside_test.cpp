// MP3 files from outside the project: every file of ../shared/media/outside (next to
// the source tree; TUNORA_OUTSIDE_MEDIA names another folder) decoded by the player's
// frame decoder, as a file walk (tunora-play --decode) and as the player's stream loop
// meets it (chunks as they arrive, 16 KiB kept in reserve until the end), against
// reference.tsv: the sample count two independent decoders agree on. Where they
// disagree the file itself was read and the decision is recorded in kDecisions below.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tui/playback/mp3.h"

namespace {

// The folder of outside files, or "" when it is not there.
std::string outside_folder()
{
    const char *set = std::getenv("TUNORA_OUTSIDE_MEDIA");
    const char *root = std::getenv("TUNORA_SOURCE_DIR");
    std::string folder = set != nullptr && set[0] != '\0'
                             ? std::string(set)
                             : std::string(root != nullptr ? root : ".") + "/../shared/media/outside";
    std::ifstream probe(folder + "/reference.tsv");
    return probe ? folder : std::string();
}

struct Reference {
    std::string file;
    std::string mpg123_format, ffmpeg_format;   // "rate/channels" or "fails"
    long mpg123_samples, ffmpeg_samples;        // per channel, 0 when it fails
};

std::vector<Reference> read_reference(const std::string &folder)
{
    std::vector<Reference> rows;
    std::ifstream in(folder + "/reference.tsv");
    std::string line;
    std::getline(in, line);   // the column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Reference r;
        std::string a, b;
        if (!std::getline(fields, r.file, '\t') || !std::getline(fields, r.mpg123_format, '\t') ||
            !std::getline(fields, a, '\t') || !std::getline(fields, r.ffmpeg_format, '\t') ||
            !std::getline(fields, b, '\t'))
            continue;
        r.mpg123_samples = a == "-" ? 0 : std::atol(a.c_str());
        r.ffmpeg_samples = b == "-" ? 0 : std::atol(b.c_str());
        rows.push_back(r);
    }
    return rows;
}

// Files where the two reference decoders disagree: what the file itself says.
struct Decision {
    const char *file;
    long samples;       // per channel
    const char *why;
};

const Decision kDecisions[] = {
    {"music-metadata--02-Yeahs-It_s_Blitz__2.mp3", 8000,
     "mpg123: a 170 KB tag, then 16 LAME-counted MPEG-2 frames less delay 576 and padding 640"},
    {"music-metadata--Solace.mp3", 10368,
     "ffmpeg: the Xing frame has no encoder extension (the bytes after its fields are the next "
     "frame's header), so nothing is trimmed: 9 whole frames"},
    {"music-metadata--bug-utf16bom-encoding.mp3", 8111,
     "mpg123: the extension's checksum holds (delay 576 trimmed); 8 whole frames, the last one "
     "cut short (256 of 418 bytes) is not a frame"},
    {"music-metadata--compl.mp3", 248832, "mpg123: 216 whole frames, the last one is cut to 23 bytes"},
    {"music-metadata--fl10.mp2", 56448, "mpg123: 49 whole Layer II frames, 42,336 bytes = 49 x 864"},
    {"music-metadata--fl11.mp2", 56448, "mpg123: 49 whole Layer II frames"},
    {"music-metadata--fl12.mp2", 56448, "mpg123: 49 whole Layer II frames"},
    {"music-metadata--he_mode.mp3", 147456,
     "ffmpeg: 128 frames that switch between mono and stereo, all of them audio (each frame "
     "keeps its own channel count)"},
    {"music-metadata--id3v2.2.mp3", 14976, "mpg123: 13 whole frames, the last one is cut short"},
    {"music-metadata--issue-100.mp3", 8000,
     "mpg123: 16 LAME-counted MPEG-2 frames less delay 576 and padding 640"},
    {"music-metadata--issue-331.apev2.mp3", 47,
     "mpg123: an Info frame and one audio frame (1,152 less delay 576 and the 529 of the "
     "synthesis), then an APE tag"},
    {"music-metadata--outofbounds.mp3", 20736,
     "neither: a damaged splice; 18 whole frames of one stream chained by their headers (15, "
     "then one cut by the next, then 3 after junk); the header inside the tag and the MPEG-2 "
     "header in the junk are false"},
    {"music-metadata--sin1k0db.mp3", 365184, "mpg123: 317 whole frames, the last one is cut short"},
};

struct Count {
    long samples = 0;          // per channel
    int first_hz = 0, first_channels = 0;
};

void count_frame(void *user, size_t, const int16_t *, int samples, const Mp3FrameInfo &info)
{
    auto *c = static_cast<Count *>(user);
    if (samples <= 0)
        return;
    if (c->first_hz == 0) {
        c->first_hz = info.hz;
        c->first_channels = info.channels;
    }
    c->samples += samples;
}

// The player's loop over a stream: chunks of `chunk` bytes arrive in a 256 KiB buffer,
// frames are decoded while 16 KiB are held, everything is decoded at the end.
Count decode_as_streamed(const std::vector<uint8_t> &data, size_t chunk)
{
    Count c;
    Mp3Decoder *d = mp3_decoder_new();
    if (d == nullptr)
        return c;
    std::vector<uint8_t> buffer(262144);
    int16_t pcm[MP3_MAX_SAMPLES_PER_FRAME];
    size_t fill = 0, at = 0;
    auto run = [&](size_t minimum) {
        size_t pos = 0;
        while (fill - pos >= minimum) {
            Mp3FrameInfo info;
            int samples = mp3_decode_frame(d, buffer.data() + pos, fill - pos, pcm, &info);
            if (info.frame_bytes == 0) {
                if (minimum == 1)
                    pos = fill;
                break;
            }
            pos += static_cast<size_t>(info.frame_bytes);
            count_frame(&c, 0, pcm, samples, info);
        }
        std::memmove(buffer.data(), buffer.data() + pos, fill - pos);
        fill -= pos;
    };
    while (at < data.size()) {
        size_t take = std::min({chunk, data.size() - at, buffer.size() - fill});
        if (take == 0)
            break;   // the player gives up here ("Format audio non pris en charge")
        std::memcpy(buffer.data() + fill, data.data() + at, take);
        fill += take;
        at += take;
        run(16384);
    }
    run(1);
    mp3_decoder_free(d);
    return c;
}

TEST(OutsideFiles, DecodeAsTheReferenceDecodersAgreeOrAsTheFileSays)
{
    std::string folder = outside_folder();
    if (folder.empty())
        GTEST_SKIP() << "no outside files: ../shared/media/outside (next to the source tree) or "
                        "TUNORA_OUTSIDE_MEDIA must hold reference.tsv and its files";
    std::vector<Reference> rows = read_reference(folder);
    ASSERT_FALSE(rows.empty());
    std::map<std::string, const Decision *> decisions;
    for (const Decision &d : kDecisions)
        decisions[d.file] = &d;
    int checked = 0;
    for (const Reference &r : rows) {
        bool agree = r.mpg123_format == r.ffmpeg_format && r.mpg123_samples == r.ffmpeg_samples;
        long expected = r.mpg123_samples;
        if (!agree) {
            auto found = decisions.find(r.file);
            if (found == decisions.end()) {
                ADD_FAILURE() << r.file << ": the reference decoders disagree and no decision is recorded";
                continue;
            }
            expected = found->second->samples;
        }
        std::string path = folder + "/" + r.file;
        Count walked;
        ASSERT_TRUE(mp3_decode_file(path.c_str(), count_frame, &walked, nullptr)) << r.file;
        EXPECT_EQ(walked.samples, expected) << r.file << " (file walk)";
        std::vector<uint8_t> data = mp3_read_file(path.c_str());
        for (size_t chunk : {size_t{16384}, size_t{1000}}) {
            Count streamed = decode_as_streamed(data, chunk);
            EXPECT_EQ(streamed.samples, expected) << r.file << " (streamed in chunks of " << chunk << ")";
        }
        // The format of the first frame is the one both decoders report.
        const std::string &format = r.mpg123_format != "fails" ? r.mpg123_format : r.ffmpeg_format;
        if (expected > 0 && format != "fails") {
            EXPECT_EQ(std::to_string(walked.first_hz) + "/" + std::to_string(walked.first_channels), format)
                << r.file;
        }
        checked++;
    }
    EXPECT_EQ(checked, static_cast<int>(rows.size()));
}

}  // namespace
