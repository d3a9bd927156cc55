// mp3: MPEG audio frame decoding, one frame per call.
//
// The player hands the decoder the undecoded bytes of its stream buffer; the decoder
// finds the next frame in them (skipping junk, tags and false sync words), decodes
// that one frame into interleaved signed 16-bit samples and says how many bytes it
// used. Frame finding and header parsing are ours and pure (mp3_parse_header); the
// sample decoding itself is done by libmpg123, fed exactly one whole frame at a time.
//
// What is taken for a frame: a header (free format included: its length is measured
// to the next header of the same kind) whose whole frame is followed by one agreeing
// header, or by two when the stream's format is already known and the frame would
// change it, or that directly continues the previous frame. ID3v2 tags (any number, of
// any size, wherever they stand) and APE tags met at the decode position are passed
// over whole; anything else that is not a frame is junk, skipped a byte at a time.
//
// The stream's first frame is played only when it is audio: a Xing, Info or VBRI
// frame is information. When its Xing/Info record gives the encoder's delay and
// padding, the track's samples only are given: the encoder's silence before the track
// and its padding after it are trimmed, so that the samples decoded from the
// start are exactly those that were encoded. After a jump into the middle of a stream
// nothing is trimmed (where the decoder stands in the stream is not known exactly).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tui/playback/player_core.h"

// The most samples one frame can produce: 1,152 per channel, two channels.
inline constexpr int MP3_MAX_SAMPLES_PER_FRAME = 1152 * 2;

// What one 4-byte frame header says.
struct Mp3Header {
    int version;            // 1 = MPEG-1, 2 = MPEG-2, 25 = MPEG-2.5
    int layer;              // 1, 2 or 3
    int bitrate_kbps;
    int sample_rate;        // Hz
    int channels;           // 1 (mode 3, mono) or 2
    int samples_per_frame;  // per channel: 384, 1152 or 576
    int frame_bytes;        // whole frame including the header and padding
};

// Result of one mp3_decode_frame call (the same fields a frame decoder reports).
struct Mp3FrameInfo {
    int frame_bytes;   // bytes consumed from the input, junk before the frame included
    int channels;      // of the decoded frame (0 when none was decoded)
    int hz;            // sample rate of the decoded frame
    int layer;
    int bitrate_kbps;
    int tag_bytes;     // of those bytes, how many were ID3v2 or APE tags
};

struct Mp3Decoder;

// Parses a frame header from 4 bytes; false for anything that is not a usable header
// (bad sync, reserved version, layer, bit rate or rate index, free-format bit rate).
bool mp3_parse_header(const uint8_t *bytes, Mp3Header *out);

// Creates a decoder; nullptr when libmpg123 cannot provide one.
Mp3Decoder *mp3_decoder_new();
void mp3_decoder_free(Mp3Decoder *decoder);

// Forgets the previous frames (bit reservoir, sync) and the encoder gap: for a stream
// decoded from its beginning (a new track, or the start of the same one again).
void mp3_decoder_reset(Mp3Decoder *decoder);
// Same for data taken from the middle of a stream (a seek): the next frame is not read
// as the stream's first, and from there on nothing is trimmed.
void mp3_decoder_jump(Mp3Decoder *decoder);

// Decodes the first frame found in data[0, size) into pcm (room for
// MP3_MAX_SAMPLES_PER_FRAME samples). Returns the samples per channel (0 when none).
// info->frame_bytes is then:
//   0  and 0 samples — no complete frame yet: give more data (or, at the end of the
//      stream, give up on what is left);
//   >0 and 0 samples — that many bytes were junk, a tag, an undecodable frame or one
//      whose samples all lie in the encoder's delay or padding: skip;
//   >0 with samples  — the bytes of the frame, and of any junk before it.
int mp3_decode_frame(Mp3Decoder *decoder, const uint8_t *data, size_t size, int16_t *pcm,
                     Mp3FrameInfo *info);

// Once the stream's first frame has been found since the last reset: true, with its
// Xing/Info record (valid only when it has one) and its offset from where the reset
// stream began (the bytes of the tags and junk before it).
bool mp3_decoder_first_frame(const Mp3Decoder *decoder, XingInfo *xing, int64_t *offset);

// True when every audio frame decoded since the last reset (jumps included) had one
// size (one bit rate, version, layer, rate and mono-ness; free format aside), with what
// a seek needs to find a frame by its number.
bool mp3_decoder_cbr(const Mp3Decoder *decoder, CbrFacts *out);

// Receives each frame mp3_decode_all finds: start is its offset in the data (junk
// before it included), samples the samples per channel it gave, 0 for skipped bytes.
using Mp3FrameVisitor = void (*)(void *user, size_t start, const int16_t *pcm, int samples,
                                 const Mp3FrameInfo &info);

// Decodes a whole in-memory stream frame after frame with a fresh decoder, the way the
// player does at the end of a stream, handing every step to visit. Returns false when no
// decoder could be made; *left (may be nullptr) gets the bytes no frame was found in.
bool mp3_decode_all(const uint8_t *data, size_t size, Mp3FrameVisitor visit, void *user,
                    size_t *left);

// Same walk over a local file, read a block at a time so that memory stays the same
// whatever the file's length (start offsets count from the file's first byte). False
// when the file cannot be read or no decoder could be made.
bool mp3_decode_file(const char *path, Mp3FrameVisitor visit, void *user, size_t *left);

// Reads a whole local file (tools, tests and benchmarks); empty when it cannot be read.
std::vector<uint8_t> mp3_read_file(const char *path);
