// player_core: the player's pure rules over bytes and numbers.
//
// The player thread (player.cpp) reads the leading ID3v2 tag size, the Xing/Info
// header of the first frame and turns a seek target into a byte offset through these
// functions; the frame decoder (mp3.cpp) reads the same header for the encoder's delay
// and padding it trims. They touch no thread, network or sound server, so they are
// tested alone.
#pragma once

#include <cstddef>
#include <cstdint>

// What the Xing/Info header of a stream's first Layer III frame says.
struct XingInfo {
    bool valid;
    uint32_t frames;          // frame count (0 when absent)
    uint32_t bytes;           // byte count of the audio (0 when absent)
    bool has_toc;             // the 100-entry seek table is present
    uint8_t toc[100];
    int sample_rate;          // Hz, from the frame header
    int samples_per_frame;    // 1,152 for MPEG-1, 576 otherwise
    // From the encoder's extension after the Xing fields (LAME layout), when its
    // checksum holds or a known writer's name stands at its start, and the header counts
    // frames: samples per channel that the encoder put before the first sample of the
    // track and after the last one (together they may cover every frame: no track).
    bool info_tag;            // the record reads "Info": the encoder's word for a stream of
                              // frames of one size
    bool has_encoder_gap;
    int encoder_delay;        // 0 to 4,095
    int encoder_padding;      // 0 to 4,095
};

// Samples per channel by which the Layer III synthesis lags its input: the decoded
// output of a stream holds the track from encoder delay + this many samples on
// (measured against the source of a lame-encoded file).
inline constexpr int PLAYER_DECODER_DELAY = 529;

// The track's own samples in a decoded stream with an encoder gap, per channel, counted
// from the first frame after the Xing/Info frame (whose samples are not the track's).
struct GapWindow {
    int64_t begin;   // first sample of the track
    int64_t end;     // one past its last sample
    int64_t after;   // first sample past the frames the header counts (data appended to
                     // the track, kept as it comes)
};

// Where a seek lands: the byte to request and the position it stands for.
struct SeekTarget {
    int64_t offset;     // absolute byte offset in the resource
    double position;    // seconds
};

// A stream whose audio frames all had one size so far (constant bit rate), as the frame
// decoder saw it from the start of the resource.
struct CbrFacts {
    int64_t first_audio;      // absolute offset of the first audio frame (after tags and
                              // the Xing/Info frame)
    double frame_bytes;       // mean bytes per frame, padding included
    int samples_per_frame;
    int sample_rate;
};

// What the seek computation knows about the track.
struct SeekFacts {
    double known_duration;   // seconds, 0 when unknown
    double hint_duration;    // seconds, 0 when unknown
    int64_t total_length;    // bytes of the resource, -1 when unknown
    int64_t id3_size;        // bytes of the leading tag with header and footer, 0 when none
    const XingInfo *xing;    // may be nullptr
    const CbrFacts *cbr = nullptr;   // when the frames so far were all of one size
};

// Size of an ID3v2 tag from the first 10 bytes of a stream, header and footer included
// (synchsafe size + 10, + 10 more with the footer flag); 0 when the bytes are no tag.
int64_t player_id3_size(const uint8_t *first10);

// Parses the Xing/Info header of the frame at data (size bytes). Returns an invalid
// record for anything else: not a Layer III frame, no tag, or fields cut off.
XingInfo player_xing_parse(const uint8_t *data, size_t size);

// Duration in seconds that a Xing header gives, 0 when it has no frame count; with an
// encoder gap, that of the track alone (the delay and padding left out).
double player_xing_duration(const XingInfo &xing);

// The window of the track's samples that a Xing header with an encoder gap gives;
// false (and *out untouched) without one.
bool player_xing_window(const XingInfo &xing, GapWindow *out);

// Byte offset and position for a seek to target seconds.
SeekTarget player_seek_offset(double target, const SeekFacts &facts);
