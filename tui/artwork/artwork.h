// artwork: cover art fetched on loader threads, kept as 48 x 48 thumbnails and drawn with
// half-block cells.
//
//   artwork_draw (UI thread) --url--> artwork_url_small --key--> cache lookup
//     hit, ready        -> copy the thumbnail, box-average it into the cell rectangle
//     miss / not ready  -> placeholder; a miss claims a slot and pushes a request
//   loader threads (3)  -> pop the newest request, http_fetch_image, decode, reduce to a
//                          thumbnail, store it, raise the image-ready flag, wake_signal()
//   main loop           -> artwork_take_ready() each turn
//
// The cache is 512 fixed slots in one allocation, evicted least recently used; a failed
// image stays failed (never retried) until it is evicted. Every function here is for the
// UI thread except where noted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// Size of a rewritten cover URL buffer (599 bytes of text and the NUL).
constexpr size_t ARTWORK_URL_SIZE = 600;

// Allocates the cache and starts the loader threads. False when the table cannot be
// allocated: the pipeline then stays disabled and every draw shows the placeholder.
// http_global_init must have run. Calling it again while running does nothing.
bool artwork_init();

// Stops the loaders and waits for them, including one still inside a download (it finishes
// the download first), then frees the cache. Call before http_global_cleanup.
void artwork_stop();

// Server origin that root-relative image paths ("/covers/a.jpg") are resolved against;
// set at sign-in. At most 255 bytes are kept.
void artwork_set_origin(const char *origin);

// The URL actually fetched and cached for a cover URL: root-relative paths resolved
// against the origin, then the small-variant rules of the known image hosts. out gets ""
// for a missing URL and for a result longer than 599 bytes.
void artwork_url_small(const char *url, char *out, size_t size);

// Draws the cover of url into columns x rows cells at (x, y); nothing when columns or
// rows are 0 or less. Until the image is ready (or when it failed, the URL is missing or
// the pipeline is disabled) the rectangle is filled with the placeholder colours and the
// placeholder text (may be nullptr) is centred in it. With round set, the pixels outside
// the inscribed circle take round_background. Requests a missing image; never waits.
void artwork_draw(const char *url, int x, int y, int columns, int rows,
                  uint32_t placeholder_foreground, uint32_t placeholder_background,
                  const char *placeholder_text, bool round, uint32_t round_background);

// artwork_draw for the large covers (now playing, collection headers). Where the terminal
// shows real pictures (screen_pictures), the cover is also placed as a picture over the
// same cells once it is decoded at their size in pixels (asked for on first draw, served
// by the loaders before thumbnails; a few of these are kept). Round covers and pictures
// larger than 1,024 pixels a side stay half-blocks.
void artwork_draw_large(const char *url, int x, int y, int columns, int rows,
                        uint32_t placeholder_foreground, uint32_t placeholder_background,
                        const char *placeholder_text, bool round, uint32_t round_background);

// Average colour (0xRRGGBB) of a ready image, without requesting a missing one.
std::optional<uint32_t> artwork_average_colour(const char *url);

// Takes and clears the flag that a loader raised when it finished an image (ready or
// failed) since the last call: the main loop redraws when it is set.
bool artwork_take_ready();
