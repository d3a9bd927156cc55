// artwork_codec: the one place that talks to libpng and libjpeg-turbo.
//
// Both libraries report a fatal error by calling a handler that must not return; here it
// jumps back (longjmp) to the setjmp in the function that drives the library, which then
// destroys the decoder and fails. Warnings are kept quiet (the terminal client writes
// nothing while it runs). The jumps never cross a C++ object with a destructor: every
// piece of state lives in a plain job record reached through a pointer, and the pixel
// buffer is plain malloc'd memory handed to its owner only on success.
//
// Limits are set before any pixel memory exists: the header's sides (1..4096), the
// memory a JPEG decoder may take, the scans of a progressive JPEG, and the ancillary PNG
// chunks that would be decompressed or kept (none are needed for RGB pixels).
#include "tui/artwork/artwork_internal.h"

#include <csetjmp>
#include <cstdio>    // jpeglib.h needs FILE and size_t first
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

void artwork_pixels_free(uint8_t *rgb)
{
    std::free(rgb);
}

namespace {

bool side_ok(long long side)
{
    return side >= 1 && side <= ARTWORK_MAX_SIDE;
}

// ---- JPEG

// Error manager first, so that the library's j_common_ptr->err leads back to the job.
struct JpegJob {
    jpeg_error_mgr errors;
    jpeg_progress_mgr progress;
    jmp_buf jump;
    bool data_ended;               // the data ran out before the image was complete
    jpeg_decompress_struct cinfo;
    uint8_t *rgb;                  // malloc'd output, owned by the job until handed over
};

JpegJob *jpeg_job(j_common_ptr cinfo)
{
    return reinterpret_cast<JpegJob *>(cinfo->err);
}

[[noreturn]] void jpeg_fail(j_common_ptr cinfo)
{
    std::longjmp(jpeg_job(cinfo)->jump, 1);
}

// Warnings (level -1) and trace messages: nothing is printed; running out of data is
// remembered, since the library then makes up the missing rows.
void jpeg_note(j_common_ptr cinfo, int level)
{
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        jpeg_job(cinfo)->data_ended = true;
}

void jpeg_quiet(j_common_ptr) {}

// Called between scans and rows: stops a progressive file with endless scans.
void jpeg_watch(j_common_ptr cinfo)
{
    if (!cinfo->is_decompressor)
        return;
    auto *d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > ARTWORK_JPEG_MAX_SCANS)
        jpeg_fail(cinfo);
}

// Cover of a CMYK pixel as written by common tools (inverted ink values).
uint8_t ink(unsigned value, unsigned black)
{
    return static_cast<uint8_t>((value * black + 127) / 255);
}

// Runs the decoder; every library call that can fail is made after the setjmp.
bool jpeg_run(JpegJob *job, const uint8_t *bytes, size_t length, int min_side, int *width, int *height)
{
    j_decompress_ptr cinfo = &job->cinfo;
    if (setjmp(job->jump) != 0)
        return false;
    jpeg_mem_src(cinfo, bytes, static_cast<unsigned long>(length));
    cinfo->mem->max_memory_to_use = ARTWORK_DECODER_MEMORY;
    cinfo->progress = &job->progress;
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK)
        return false;
    if (!side_ok(cinfo->image_width) || !side_ok(cinfo->image_height))
        return false;
    bool inks = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->out_color_space = inks ? JCS_CMYK : JCS_RGB;
    long long shorter = cinfo->image_width < cinfo->image_height ? cinfo->image_width : cinfo->image_height;
    cinfo->scale_num = 1;
    cinfo->scale_denom = 1;
    for (unsigned denom : {8u, 4u, 2u}) {
        if ((shorter + denom - 1) / denom >= min_side) {
            cinfo->scale_denom = denom;
            break;
        }
    }
    if (!jpeg_start_decompress(cinfo))
        return false;
    const size_t w = cinfo->output_width, h = cinfo->output_height;
    const int components = cinfo->output_components;
    if (w == 0 || h == 0 || components != (inks ? 4 : 3))
        return false;
    job->rgb = static_cast<uint8_t *>(std::malloc(w * h * 3));
    if (job->rgb == nullptr)
        return false;
    JSAMPARRAY ink_row = nullptr;
    if (inks)
        ink_row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                              static_cast<JDIMENSION>(w * 4), 1);
    while (cinfo->output_scanline < h) {
        uint8_t *out = job->rgb + static_cast<size_t>(cinfo->output_scanline) * w * 3;
        JSAMPROW row = inks ? ink_row[0] : out;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1)
            return false;
        if (inks) {
            for (size_t x = 0; x < w; x++) {
                const uint8_t *p = row + x * 4;
                out[x * 3] = ink(p[0], p[3]);
                out[x * 3 + 1] = ink(p[1], p[3]);
                out[x * 3 + 2] = ink(p[2], p[3]);
            }
        }
    }
    if (job->data_ended)
        return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

// ---- PNG

struct PngJob {
    const uint8_t *bytes;
    size_t length;
    size_t offset;
    uint8_t *rgb;   // malloc'd output, owned by the job until handed over
};

[[noreturn]] void png_fail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void png_quiet(png_structp, png_const_charp) {}

void png_read_bytes(png_structp png, png_bytep data, size_t size)
{
    auto *job = static_cast<PngJob *>(png_get_io_ptr(png));
    if (size > job->length - job->offset)
        png_error(png, "truncated");
    std::memcpy(data, job->bytes + job->offset, size);
    job->offset += size;
}

// Ancillary chunks that carry text, profiles or palettes we never use; libpng would
// decompress or keep them.
const png_byte IGNORED_CHUNKS[] = "iCCP\0iTXt\0tEXt\0zTXt\0sPLT\0eXIf";

bool png_run(PngJob *job, png_structp png, png_infop info, int *width, int *height)
{
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    png_set_read_fn(png, job, png_read_bytes);
    png_set_user_limits(png, ARTWORK_MAX_SIDE, ARTWORK_MAX_SIDE);
    png_set_chunk_malloc_max(png, 1 << 20);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, IGNORED_CHUNKS, sizeof IGNORED_CHUNKS / 5);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colour = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colour, nullptr, nullptr, nullptr);
    if (!side_ok(w) || !side_ok(h))
        return false;
    // Everything to 8-bit RGB: high byte of 16-bit samples, palette and grey expanded,
    // alpha dropped.
    png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
    }
    png_set_strip_alpha(png);
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_channels(png, info) != 3 || png_get_rowbytes(png, info) != static_cast<size_t>(w) * 3)
        return false;
    job->rgb = static_cast<uint8_t *>(std::calloc(static_cast<size_t>(w) * h, 3));
    if (job->rgb == nullptr)
        return false;
    for (int pass = 0; pass < passes; pass++)
        for (png_uint_32 y = 0; y < h; y++)
            png_read_row(png, job->rgb + static_cast<size_t>(y) * w * 3, nullptr);
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

} // namespace

bool artwork_read_jpeg(const uint8_t *bytes, size_t length, int min_side, ArtworkPixels *out)
{
    auto *job = static_cast<JpegJob *>(std::calloc(1, sizeof(JpegJob)));
    if (job == nullptr)
        return false;
    job->cinfo.err = jpeg_std_error(&job->errors);
    job->errors.error_exit = jpeg_fail;
    job->errors.emit_message = jpeg_note;
    job->errors.output_message = jpeg_quiet;
    job->progress.progress_monitor = jpeg_watch;
    bool ok = false;
    int width = 0, height = 0;
    if (setjmp(job->jump) == 0) {
        jpeg_create_decompress(&job->cinfo);
        ok = jpeg_run(job, bytes, length, min_side, &width, &height);
    }
    jpeg_destroy_decompress(&job->cinfo);
    if (ok) {
        out->width = width;
        out->height = height;
        out->rgb.reset(job->rgb);
    } else {
        std::free(job->rgb);
    }
    std::free(job);
    return ok;
}

bool artwork_read_png(const uint8_t *bytes, size_t length, ArtworkPixels *out)
{
    PngJob job = {bytes, length, 0, nullptr};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    int width = 0, height = 0;
    bool ok = info != nullptr && png_run(&job, png, info, &width, &height);
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    if (ok) {
        out->width = width;
        out->height = height;
        out->rgb.reset(job.rgb);
    } else {
        std::free(job.rgb);
    }
    return ok;
}

namespace {

struct PngWriteJob {
    jmp_buf jump;
    FILE *file;
};

[[noreturn]] void png_write_fail(png_structp png, png_const_charp)
{
    std::longjmp(static_cast<PngWriteJob *>(png_get_error_ptr(png))->jump, 1);
}

} // namespace

// Writes side x side RGB pixels as an 8-bit PNG to file; false when libpng failed.
bool artwork_write_png(FILE *file, const uint8_t *rgb, int side)
{
    PngWriteJob job{};
    job.file = file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, png_write_fail, png_quiet);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(job.jump) != 0) {
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        return false;
    }
    png_init_io(png, job.file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(side), static_cast<png_uint_32>(side), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int row = 0; row < side; row++)
        png_write_row(png, rgb + static_cast<size_t>(row) * side * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}
