// The cover cache without the service: drawing ready thumbnails on the Screen, the
// placeholder, least-recently-used eviction, and the request stack served newest first.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fixtures.h"
#include "tui/artwork/artwork.h"
#include "tui/artwork/artwork_internal.h"
#include "tui/net/http.h"
#include "tui/term/screen.h"

namespace {

// Nothing listens on port 1 of the loopback: a request there fails at once.
std::string refused(const std::string &name)
{
    return "http://127.0.0.1:1/" + name + ".png";
}

class ArtworkCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(http_global_init());
        ASSERT_TRUE(artwork_init());
        artwork_set_origin("");
    }
    void TearDown() override
    {
        artwork_stop();
        http_global_cleanup();
    }
};

bool blank(const Cell *cell)
{
    return cell != nullptr && std::string(cell->text) == " " && cell->foreground == COLOR_DEFAULT &&
           cell->background == COLOR_DEFAULT;
}

TEST_F(ArtworkCache, DrawsHalfBlocksFromTheThumbnail)
{
    Ramp ramp;
    const std::string url = refused("ramp");
    ASSERT_TRUE(artwork_insert_ready(url.c_str(), ramp.bytes, 0x777777));

    // 4 x 2 at (3, 1): 12 x 12 source boxes; upper pixel in front, lower behind.
    screen_begin_frame_size(20, 6);
    artwork_draw(url.c_str(), 3, 1, 4, 2, 0xaaaaaa, 0xbbbbbb, "x", false, 0);
    for (int row = 0; row < 2; row++) {
        for (int column = 0; column < 4; column++) {
            const Cell *cell = screen_cell(3 + column, 1 + row);
            ASSERT_NE(cell, nullptr);
            EXPECT_STREQ(cell->text, "\xe2\x96\x80");
            EXPECT_EQ(cell->foreground, rg(60 * column + 27, 60 * (2 * row) + 27)) << column << "," << row;
            EXPECT_EQ(cell->background, rg(60 * column + 27, 60 * (2 * row + 1) + 27)) << column << "," << row;
            EXPECT_EQ(cell->attributes, 0);
            EXPECT_EQ(cell->width, 1);
        }
    }
    for (int c = 0; c < 20; c++) {
        EXPECT_TRUE(blank(screen_cell(c, 0)));
        EXPECT_TRUE(blank(screen_cell(c, 3)));
    }
    EXPECT_TRUE(blank(screen_cell(2, 1)));
    EXPECT_TRUE(blank(screen_cell(7, 2)));

    // 96 x 48 at (2, 1): one source pixel per two half-cells.
    screen_begin_frame_size(100, 50);
    artwork_draw(url.c_str(), 2, 1, 96, 48, 0xaaaaaa, 0xbbbbbb, nullptr, false, 0);
    for (int row = 0; row < 48; row++) {
        for (int column = 0; column < 96; column++) {
            const Cell *cell = screen_cell(2 + column, 1 + row);
            ASSERT_STREQ(cell->text, "\xe2\x96\x80");
            ASSERT_EQ(cell->foreground, rg(5 * (column / 2), 5 * row)) << column << "," << row;
            ASSERT_EQ(cell->background, rg(5 * (column / 2), 5 * row)) << column << "," << row;
        }
    }
    EXPECT_TRUE(blank(screen_cell(1, 1)));
    EXPECT_TRUE(blank(screen_cell(98, 48)));
    EXPECT_TRUE(blank(screen_cell(2, 49)));
}

TEST_F(ArtworkCache, RoundMaskLeavesTheCornersInTheBackground)
{
    Ramp ramp;
    const std::string url = refused("round");
    ASSERT_TRUE(artwork_insert_ready(url.c_str(), ramp.bytes, 0));
    const uint32_t bg = 0x101820;
    screen_begin_frame_size(20, 10);
    artwork_draw(url.c_str(), 0, 0, 8, 4, 0, 0, nullptr, true, bg);
    // Corner cells are wholly outside the circle; the centre is the image.
    for (auto [c, r] : {std::pair{0, 0}, {7, 0}, {0, 3}, {7, 3}}) {
        EXPECT_EQ(screen_cell(c, r)->foreground, bg) << c << "," << r;
        EXPECT_EQ(screen_cell(c, r)->background, bg) << c << "," << r;
    }
    EXPECT_EQ(screen_cell(3, 1)->foreground, artwork_pixel_colour(ramp.bytes, 8, 4, 3, 2, false, 0));
    EXPECT_EQ(screen_cell(4, 2)->background, artwork_pixel_colour(ramp.bytes, 8, 4, 4, 5, false, 0));
    // Cell (1, 0): upper half-pixel (1, 0) lies outside the circle, lower (1, 1) inside.
    EXPECT_EQ(screen_cell(1, 0)->foreground, bg);
    EXPECT_EQ(screen_cell(1, 0)->background, artwork_pixel_colour(ramp.bytes, 8, 4, 1, 1, false, 0));
}

TEST_F(ArtworkCache, PlaceholderUntilReady)
{
    struct Case {
        const char *url;
        int x, y, columns, rows;
        const char *text;
        int text_column, text_row;
    } cases[] = {
        {"", 2, 1, 7, 3, "\xe2\x99\xab", 5, 2},
        {nullptr, 0, 0, 4, 4, "\xe2\x99\xab", 1, 1},
        {"http://127.0.0.1:1/missing.png", 1, 1, 6, 2, "ab", 3, 1},
        {"http://127.0.0.1:1/missing.png", 1, 1, 3, 1, "abcdef", 1, 1},
        {"http://127.0.0.1:1/missing.png", 0, 0, 5, 3, nullptr, -1, -1},
    };
    for (const Case &c : cases) {
        screen_begin_frame_size(12, 6);
        artwork_draw(c.url, c.x, c.y, c.columns, c.rows, 0xc0c0c0, 0x202020, c.text, false, 0);
        std::string where = std::string(c.url ? c.url : "(null)") + " " + std::to_string(c.columns);
        for (int r = 0; r < 6; r++) {
            for (int col = 0; col < 12; col++) {
                const Cell *cell = screen_cell(col, r);
                bool inside = col >= c.x && col < c.x + c.columns && r >= c.y && r < c.y + c.rows;
                if (!inside) {
                    ASSERT_TRUE(blank(cell)) << where << " " << col << "," << r;
                    continue;
                }
                ASSERT_EQ(cell->background, 0x202020u) << where;
                ASSERT_EQ(cell->foreground, 0xc0c0c0u) << where;
                if (c.text == nullptr || r != c.text_row || col < c.text_column) {
                    ASSERT_STREQ(cell->text, " ") << where << " " << col << "," << r;
                }
            }
        }
        if (c.text != nullptr) {
            std::string shown;
            for (int col = c.text_column; col < c.x + c.columns; col++)
                shown += screen_cell(col, c.text_row)->text;
            std::string expected(c.text);
            expected = expected.substr(0, std::min(expected.size(), static_cast<size_t>(c.columns)));
            EXPECT_EQ(shown.substr(0, expected.size()), expected) << where;
        }
    }
    // Nothing at all for an empty rectangle.
    screen_begin_frame_size(12, 6);
    artwork_draw("", 1, 1, 0, 3, 0xc0c0c0, 0x202020, "x", false, 0);
    artwork_draw("", 1, 1, 3, -1, 0xc0c0c0, 0x202020, "x", false, 0);
    EXPECT_TRUE(blank(screen_cell(1, 1)));
}

TEST_F(ArtworkCache, LeastRecentlyUsedIsEvictedAndLookupsCountAsUse)
{
    screen_begin_frame_size(10, 4);
    // A failed image, then 511 ready ones: the table is full.
    const std::string failed = refused("failed");
    artwork_draw(failed.c_str(), 0, 0, 2, 1, 0, 0, nullptr, false, 0);
    ASSERT_TRUE(wait_for([&] { return artwork_state(failed.c_str()) == ARTWORK_FAILED; }));
    std::vector<std::string> urls;
    for (int i = 0; i < ARTWORK_SLOT_COUNT - 1; i++) {
        urls.push_back(refused("ready-" + std::to_string(i)));
        Ramp ramp(static_cast<uint8_t>(i));
        ASSERT_TRUE(artwork_insert_ready(urls.back().c_str(), ramp.bytes, static_cast<uint32_t>(i)));
    }
    // A colour look-up of something missing requests nothing.
    const std::string absent = refused("absent");
    EXPECT_FALSE(artwork_average_colour(absent.c_str()).has_value());
    EXPECT_EQ(artwork_state(absent.c_str()), ARTWORK_FREE);

    // The failed slot is the least recently used: a new URL takes it.
    const std::string fresh1 = refused("fresh-1");
    artwork_draw(fresh1.c_str(), 0, 0, 2, 1, 0, 0, nullptr, false, 0);
    EXPECT_EQ(artwork_state(failed.c_str()), ARTWORK_FREE);
    EXPECT_NE(artwork_state(fresh1.c_str()), ARTWORK_FREE);

    // Drawing ready-0 and looking up the colour of ready-1 make them recent.
    artwork_draw(urls[0].c_str(), 0, 0, 2, 1, 0, 0, nullptr, false, 0);
    EXPECT_EQ(artwork_average_colour(urls[1].c_str()), std::optional<uint32_t>(1));
    const std::string fresh2 = refused("fresh-2");
    const std::string fresh3 = refused("fresh-3");
    artwork_draw(fresh2.c_str(), 0, 0, 2, 1, 0, 0, nullptr, false, 0);
    artwork_draw(fresh3.c_str(), 0, 0, 2, 1, 0, 0, nullptr, false, 0);
    EXPECT_EQ(artwork_state(urls[0].c_str()), ARTWORK_READY);
    EXPECT_EQ(artwork_state(urls[1].c_str()), ARTWORK_READY);
    EXPECT_EQ(artwork_state(urls[2].c_str()), ARTWORK_FREE);
    EXPECT_EQ(artwork_state(urls[3].c_str()), ARTWORK_FREE);
    EXPECT_EQ(artwork_state(urls[4].c_str()), ARTWORK_READY);

    // A colour look-up alone also protects an entry.
    EXPECT_TRUE(artwork_average_colour(urls[4].c_str()).has_value());
    const std::string fresh4 = refused("fresh-4");
    artwork_draw(fresh4.c_str(), 0, 0, 2, 1, 0, 0, nullptr, false, 0);
    EXPECT_EQ(artwork_state(urls[4].c_str()), ARTWORK_READY);
    EXPECT_EQ(artwork_state(urls[5].c_str()), ARTWORK_FREE);
    EXPECT_FALSE(artwork_average_colour(urls[5].c_str()).has_value());
    EXPECT_EQ(artwork_average_colour(urls[6].c_str()), std::optional<uint32_t>(6));

    // Everything else is still there.
    for (int i = 7; i < ARTWORK_SLOT_COUNT - 1; i++)
        ASSERT_EQ(artwork_state(urls[i].c_str()), ARTWORK_READY) << i;
}

TEST_F(ArtworkCache, RequestStackServesNewestFirstAndDropsTheOldest)
{
    FixtureServer server;
    auto url = [&](const std::string &name) { return server.origin() + "/" + name + ".png"; };
    screen_begin_frame_size(10, 4);

    // Three requests occupy the three loaders.
    for (int i = 0; i < ARTWORK_LOADER_COUNT; i++)
        artwork_draw(url("busy-" + std::to_string(i)).c_str(), 0, 0, 2, 1, 0, 0, nullptr, false, 0);
    ASSERT_TRUE(wait_for([&] { return server.paths().size() == ARTWORK_LOADER_COUNT; }));
    for (int i = 0; i < ARTWORK_LOADER_COUNT; i++)
        EXPECT_EQ(artwork_state(url("busy-" + std::to_string(i)).c_str()), ARTWORK_LOADING);

    // 300 more: the stack keeps the newest 256; the 44 oldest requests are dropped.
    const int total = 300, dropped = total - ARTWORK_STACK_SIZE;
    for (int i = 0; i < total; i++)
        artwork_draw(url("q-" + std::to_string(i)).c_str(), 0, 0, 2, 1, 0, 0, nullptr, false, 0);
    for (int i = 0; i < total; i++)
        ASSERT_EQ(artwork_state(url("q-" + std::to_string(i)).c_str()), i < dropped ? ARTWORK_FREE : ARTWORK_QUEUED) << i;

    // Fill the table with ready covers; one more evicts a ready one, never a queued one.
    Ramp ramp;
    EXPECT_FALSE(artwork_insert_ready(url("q-299").c_str(), ramp.bytes, 0));
    EXPECT_FALSE(artwork_insert_ready(url("busy-0").c_str(), ramp.bytes, 0));
    int used = ARTWORK_LOADER_COUNT + ARTWORK_STACK_SIZE;
    for (int i = 0; used < ARTWORK_SLOT_COUNT; i++, used++)
        ASSERT_TRUE(artwork_insert_ready(url("r-" + std::to_string(i)).c_str(), ramp.bytes, 0));
    ASSERT_TRUE(artwork_insert_ready(url("extra").c_str(), ramp.bytes, 0));
    EXPECT_EQ(artwork_state(url("r-0").c_str()), ARTWORK_FREE);
    for (int i = dropped; i < total; i++)
        ASSERT_EQ(artwork_state(url("q-" + std::to_string(i)).c_str()), ARTWORK_QUEUED) << i;

    // Let the busy downloads fail: the loaders take the three newest requests next.
    server.release();
    ASSERT_TRUE(wait_for([&] { return server.paths().size() == 2 * ARTWORK_LOADER_COUNT; }));
    std::vector<std::string> paths = server.paths();
    std::set<std::string> next(paths.begin() + ARTWORK_LOADER_COUNT, paths.end());
    std::set<std::string> newest = {"/q-299.png", "/q-298.png", "/q-297.png"};
    EXPECT_EQ(next, newest);
    for (int i = 0; i < ARTWORK_LOADER_COUNT; i++)
        EXPECT_EQ(artwork_state(url("busy-" + std::to_string(i)).c_str()), ARTWORK_FAILED);
    EXPECT_TRUE(artwork_take_ready());
    EXPECT_FALSE(artwork_take_ready());

    // Stopping waits for the loaders inside a download; keep releasing until it returns.
    std::atomic<bool> stopped{false};
    std::thread releaser([&] {
        while (!stopped) {
            server.release();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    artwork_stop();
    stopped = true;
    releaser.join();
    // Everything is gone after the stop: drawing falls back to the placeholder.
    screen_begin_frame_size(10, 4);
    artwork_draw(url("extra").c_str(), 0, 0, 2, 1, 0x111111, 0x222222, nullptr, false, 0);
    EXPECT_EQ(screen_cell(0, 0)->background, 0x222222u);
}

TEST_F(ArtworkCache, OnlyWebUrlsAreFetched)
{
    // A named pipe behind a file:// URL: a loader that opened it would block on it (as on
    // /dev/stdin). Opening its writing end without blocking succeeds only if a reader is there.
    char dir[] = "/tmp/artwork-fifo-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string fifo = std::string(dir) + "/cover.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (std::string scheme : {"file://", "FILE://"}) {
        std::string url = scheme + fifo;
        screen_begin_frame_size(10, 4);
        artwork_draw(url.c_str(), 0, 0, 2, 1, 0, 0, nullptr, false, 0);
        // A loader that opened the pipe would block there and never fail the cover: the
        // cover failing settles it, and the pipe is tried once more after that.
        int writer = -1;
        wait_for([&] {
            writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            return writer >= 0 || artwork_state(url.c_str()) == ARTWORK_FAILED;
        });
        if (writer < 0)
            writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        EXPECT_LT(writer, 0) << url << " was opened by a loader";
        if (writer >= 0)
            close(writer);   // lets the loader go
        EXPECT_EQ(settle(url), ARTWORK_FAILED) << url;
    }
    unlink(fifo.c_str());
    rmdir(dir);
}

TEST(ArtworkDisabled, DrawsThePlaceholderWithoutInit)
{
    screen_begin_frame_size(10, 4);
    artwork_draw("http://127.0.0.1:1/a.png", 1, 1, 3, 2, 0x111111, 0x222222, "\xe2\x99\xab", false, 0);
    EXPECT_EQ(screen_cell(1, 1)->background, 0x222222u);
    EXPECT_STREQ(screen_cell(2, 1)->text, "\xe2\x99\xab");
    EXPECT_FALSE(artwork_average_colour("http://127.0.0.1:1/a.png").has_value());
    EXPECT_FALSE(artwork_take_ready());
    artwork_stop();   // harmless without init
}

TEST(ArtworkMemory, OneTableOfAboutThreePointSevenMegabytes)
{
    size_t bytes = artwork_cache_bytes();
    EXPECT_GE(bytes, ARTWORK_SLOT_COUNT * (ARTWORK_THUMB_BYTES + ARTWORK_URL_SIZE));
    EXPECT_LT(bytes, size_t{4} * 1024 * 1024);
}

} // namespace

// A client that has shown a handful of covers keeps a handful of slots in memory, not the
// table: lookups and claims only visit slots that were used.
TEST(ArtworkMemory, SlotsNeverUsedStayOutOfMemory)
{
    ASSERT_TRUE(http_global_init());
    ASSERT_TRUE(artwork_init());
    artwork_set_origin("");
    EXPECT_EQ(artwork_cache_resident_bytes(), 0u);
    uint8_t thumb[ARTWORK_THUMB_BYTES] = {};
    for (int i = 0; i < 16; i++)
        ASSERT_TRUE(artwork_insert_ready(refused("kept" + std::to_string(i)).c_str(), thumb, 0));
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(artwork_state(refused("missing" + std::to_string(i)).c_str()), ARTWORK_FREE);
    EXPECT_EQ(artwork_state(refused("kept15").c_str()), ARTWORK_READY);
    size_t resident = artwork_cache_resident_bytes();
    artwork_stop();
    http_global_cleanup();
    // 16 slots of 7,536 bytes span 30 pages; the table is 3.7 MiB.
    EXPECT_GT(resident, 16u * 7536);
    EXPECT_LE(resident, 16u * 7536 + 2 * 4096) << "resident: " << resident << " bytes";
}
