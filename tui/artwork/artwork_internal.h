// artwork_internal: the pure pieces of the artwork pipeline and the seams its tests and
// benchmarks use. Application code includes artwork.h only.
//
//   artwork_rewrite        cover URL -> cache key (origin + small-variant host rules)
//   artwork_hash           FNV-1a of a key
//   artwork_decode         encoded PNG/JPEG bytes -> 48 x 48 thumbnail + average colour
//   artwork_read_png/jpeg  encoded bytes -> RGB pixels (the only code that talks to the
//                          image libraries; their errors never leave it)
//   artwork_reduce         RGB pixels -> thumbnail (centred square, box average)
//   artwork_pixel_colour   thumbnail -> colour of one half-cell pixel of a rectangle
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/owned.h"
#include "tui/artwork/artwork.h"
#include "tui/term/picture.h"

constexpr int ARTWORK_THUMB_SIDE = 48;
constexpr size_t ARTWORK_THUMB_BYTES = ARTWORK_THUMB_SIDE * ARTWORK_THUMB_SIDE * 3;   // 6,912
constexpr int ARTWORK_SLOT_COUNT = 512;
constexpr int ARTWORK_STACK_SIZE = 256;
constexpr int ARTWORK_LOADER_COUNT = 3;
// Download limit handed to http_fetch_image; accepted bodies are 1 byte shorter at most.
constexpr size_t ARTWORK_FETCH_LIMIT = 4194304;
// Largest accepted width and height of an image.
constexpr int ARTWORK_MAX_SIDE = 4096;
// A JPEG is decoded at the smallest of 1/1, 1/2, 1/4 and 1/8 of its size whose shorter
// side keeps at least this many pixels (two per thumbnail pixel).
constexpr int ARTWORK_JPEG_MIN_SIDE = 2 * ARTWORK_THUMB_SIDE;
// Most scans a progressive JPEG may have (real covers have about ten; each scan walks
// the whole image again).
constexpr int ARTWORK_JPEG_MAX_SCANS = 100;
// Most memory one decoder may take (a 4,096 x 4,096 progressive JPEG with full-size
// colour needs about 100 MB of coefficients).
constexpr long ARTWORK_DECODER_MEMORY = 128L << 20;

// Large pictures (for terminals that show real pictures): how many are kept, and the
// largest side decoded.
constexpr int ARTWORK_PICTURE_COUNT = 4;
constexpr int ARTWORK_PICTURE_MAX_SIDE = 1024;

// Slot states.
enum ArtworkState { ARTWORK_FREE = 0, ARTWORK_QUEUED = 1, ARTWORK_LOADING = 2,
                    ARTWORK_READY = 3, ARTWORK_FAILED = 4 };

// Host names (each a comma-separated list of fragments a URL's host must contain) that
// select the small-variant rules.
struct ArtworkHosts {
    std::string platform;       // user-content image domains of a video and music platform
    std::string video_thumb;    // video thumbnail host
    std::string audio_cdn;      // image CDN of an audio platform
    std::string store_cdn;      // artwork CDN of a music store
};

// The hosts the build was configured with.
ArtworkHosts artwork_default_hosts();
// Replaces the hosts used by artwork_url_small (UI thread; tests).
void artwork_set_hosts(const ArtworkHosts &hosts);

// Cache key of url; "" for a missing URL or a result above 599 bytes.
std::string artwork_rewrite(const char *url, std::string_view origin, const ArtworkHosts &hosts);

// 32-bit FNV-1a (offset basis 2166136261, prime 16777619).
uint32_t artwork_hash(std::string_view key);

// Decodes a PNG or JPEG body and reduces it. False for an empty body, one of
// ARTWORK_FETCH_LIMIT bytes or more, another format, a side outside 1..4096 or a
// decoding failure.
bool artwork_decode(const uint8_t *bytes, size_t length, uint8_t thumb[ARTWORK_THUMB_BYTES],
                    uint32_t *average);

// Decodes a PNG or JPEG body into a width x height picture of it (centred crop to that
// shape, then scaled; a JPEG is decoded at a reduced size when that still covers it).
// False as for artwork_decode, or for a side outside 1..ARTWORK_PICTURE_MAX_SIDE. out's
// id is left alone.
bool artwork_decode_picture(const uint8_t *bytes, size_t length, int width, int height,
                            PictureImage *out);

// Frees the pixels of ArtworkPixels (malloc'd by the decoders).
void artwork_pixels_free(uint8_t *rgb);

// Decoded RGB pixels, 3 bytes each, rows top to bottom (owned by whoever decoded them).
struct ArtworkPixels {
    int width = 0;
    int height = 0;
    OwnedPtr<uint8_t, artwork_pixels_free> rgb;
};

// Decode a PNG (any bit depth, palette, grey or alpha; alpha is dropped, 16-bit samples
// keep their high byte) into out. False, with nothing kept, for a damaged or truncated
// file or a side outside 1..4096.
bool artwork_read_png(const uint8_t *bytes, size_t length, ArtworkPixels *out);
// Decode a JPEG (grey, YCbCr, RGB, CMYK or YCCK) into out, at the smallest reduced size
// whose shorter side is still at least min_side pixels (the full size when none is).
// False, with nothing kept, for a damaged file or one whose data ends before the last
// row, a side outside 1..4096 (of the full size), more than ARTWORK_JPEG_MAX_SCANS scans
// or a decoder needing more than ARTWORK_DECODER_MEMORY.
bool artwork_read_jpeg(const uint8_t *bytes, size_t length, int min_side, ArtworkPixels *out);

// Reduces width x height RGB pixels (3 bytes each, rows top to bottom) to the thumbnail of
// their centred square, and gives the mean colour of the thumbnail.
void artwork_reduce(const uint8_t *rgb, int width, int height,
                    uint8_t thumb[ARTWORK_THUMB_BYTES], uint32_t *average);

// Colour of the half-cell pixel (column, half_row) of a columns x rows cell rectangle
// drawn from thumb (half_row 2r is the upper half of cell row r, 2r + 1 the lower).
uint32_t artwork_pixel_colour(const uint8_t thumb[ARTWORK_THUMB_BYTES], int columns, int rows,
                              int column, int half_row, bool round, uint32_t round_background);

// Bytes of the one slot-table mapping.
size_t artwork_cache_bytes();
// Bytes of that mapping the process has in memory (pages read or written), 0 without init.
size_t artwork_cache_resident_bytes();

// Test seams (UI thread). Stores a ready thumbnail for url through the same slot claim
// and eviction as a drawing miss, without a download; false when no slot can be taken or
// url is queued or loading.
bool artwork_insert_ready(const char *url, const uint8_t thumb[ARTWORK_THUMB_BYTES],
                          uint32_t average);
// State of the slot holding url (ARTWORK_FREE when none does), without counting as use.
ArtworkState artwork_state(const char *url);
