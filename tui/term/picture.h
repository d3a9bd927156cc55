// picture: real pictures in terminals that can show them, as sixel graphics or through
// the picture protocol with image ids and placements (a=t transmit, a=p place, a=d delete).
//
//   terminal answers (TerminalGraphics) + the user's setting + the environment
//       -> picture_choose -> the protocol the screen draws pictures with (or none)
//   PictureImage (RGB, exactly the pixels of its cell rectangle)
//       -> picture_encode_sixel / picture_encode_kitty_* -> bytes for the flush
//
// Everything here is pure and usable from any thread; the screen keeps which pictures are
// shown where (screen.h) and calls these encoders inside its flush.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TerminalGraphics;

// How pictures reach the terminal.
enum PictureProtocol : int {
    PICTURE_NONE = 0,    // half-block cells only
    PICTURE_SIXEL = 1,
    PICTURE_KITTY = 2,
};

// The user's choice ("covers" in the configuration file).
enum PictureSetting : int {
    PICTURE_SETTING_AUTO = 0,    // what the terminal says it can do
    PICTURE_SETTING_BLOCKS = 1,  // never pictures
    PICTURE_SETTING_SIXEL = 2,   // sixel whatever the terminal said
    PICTURE_SETTING_KITTY = 3,   // the picture protocol whatever the terminal said
};

// The setting named by a configuration value ("auto", "blocks", "sixel", "kitty"); false
// for any other text.
bool picture_setting_parse(std::string_view text, PictureSetting *out);

// True when the program runs inside a terminal multiplexer (tmux or screen), which does
// not pass pictures through: from $TMUX, $STY and $TERM (any may be null).
bool picture_in_multiplexer(const char *term, const char *tmux, const char *sty);

// The protocol to draw with. Automatic choice: none inside a multiplexer, before the
// terminal answered, or without a cell size in pixels; else the picture protocol when it
// was accepted, sixel when listed, none otherwise. A forced protocol needs only the cell
// size.
PictureProtocol picture_choose(PictureSetting setting, const TerminalGraphics &graphics,
                               bool in_multiplexer);

// One picture: width x height RGB pixels (3 bytes each, rows top to bottom), drawn over
// exactly its cell rectangle. id names it for the terminal (the picture protocol keeps
// transmitted images by id): a picture of another size or content has another id.
// Immutable once built, so it may be shared between threads.
struct PictureImage {
    uint32_t id = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// Appends the sixel form of image (at most colors palette entries, 2 to 256) to out: a
// DCS with 1:1 pixels and transparent unset pixels, the palette, then the six-row bands,
// each colour's run-length coded row per band. Draws from the cursor position.
void picture_encode_sixel(const PictureImage &image, int colors, std::string *out);

// Appends the commands that transmit image once under its id (24-bit RGB, base64 in
// chunks of 4,096 bytes, quiet: no answer).
void picture_encode_kitty_transmit(const PictureImage &image, std::string *out);
// Appends the command that places image id over columns x rows cells from the cursor
// position, as placement placement, without moving the cursor.
void picture_encode_kitty_place(uint32_t id, uint32_t placement, int columns, int rows,
                                std::string *out);
// Appends the command that removes one placement of image id (the image data stays).
void picture_encode_kitty_remove(uint32_t id, uint32_t placement, std::string *out);
// Appends the command that removes every placement of image id and frees its data.
void picture_encode_kitty_free(uint32_t id, std::string *out);

// Fills out (width x height RGB) with the source image cropped to the output's aspect
// ratio around its centre and scaled: box-averaged when shrinking, bilinear when growing.
void picture_scale_cover(const uint8_t *rgb, int source_width, int source_height,
                         int width, int height, std::vector<uint8_t> *out);
