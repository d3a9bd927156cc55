// The whole pipeline against real covers: the local service's PNG and JPEG files and
// banded fixtures served over loopback, downloaded by the loader threads, decoded,
// reduced and drawn on the Screen.
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <jansson.h>

#include "fixtures.h"
#include "tests/support/local_service.h"
#include "tui/artwork/artwork.h"
#include "tui/artwork/artwork_internal.h"
#include "tui/net/http.h"
#include "tui/term/screen.h"
#include "common/wake.h"

namespace {

// Thumbnail drawn 96 x 48: every cell shows thumbnail pixel (column / 2, row) twice.
struct DrawnThumb {
    uint32_t pixel[ARTWORK_THUMB_SIDE][ARTWORK_THUMB_SIDE];
};

DrawnThumb draw_full(const std::string &url)
{
    DrawnThumb t{};
    screen_begin_frame_size(96, 48);
    artwork_draw(url.c_str(), 0, 0, 96, 48, 0x010101, 0x020202, nullptr, false, 0);
    for (int y = 0; y < ARTWORK_THUMB_SIDE; y++)
        for (int x = 0; x < ARTWORK_THUMB_SIDE; x++)
            t.pixel[y][x] = screen_cell(2 * x, y)->foreground;
    return t;
}

// Decodes body at full size outside the code under test.
Pixels decode(const std::string &body)
{
    return decode_full(std::vector<uint8_t>(body.begin(), body.end()));
}

// Times (seconds since the epoch) of the service's logged requests for path, in log order.
std::vector<double> request_times(const LocalService &service, const std::string &path)
{
    json_t *list = json_loads(service.requests_json().c_str(), 0, nullptr);
    std::vector<double> times;
    size_t i;
    json_t *entry;
    json_array_foreach(list, i, entry)
    {
        const char *p = json_string_value(json_object_get(entry, "path"));
        if (p != nullptr && path == p)
            times.push_back(json_number_value(json_object_get(entry, "time")));
    }
    json_decref(list);
    return times;
}

// Number of logged requests for path.
int count_requests(const LocalService &service, const std::string &path)
{
    return static_cast<int>(request_times(service, path).size());
}

class ArtworkService : public ::testing::Test {
protected:
    static void SetUpTestSuite() { service_ = new LocalService(); }
    static void TearDownTestSuite()
    {
        delete service_;
        service_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(service_->ok()) << service_->error();
        ASSERT_TRUE(service_->reset());
        ASSERT_TRUE(http_global_init());
        ASSERT_TRUE(wake_open());
        ASSERT_TRUE(artwork_init());
        artwork_set_origin(service_->url().c_str());
        screen_begin_frame_size(96, 48);
    }
    void TearDown() override
    {
        artwork_stop();
        wake_close();
        http_global_cleanup();
    }
    static LocalService *service_;
};
LocalService *ArtworkService::service_ = nullptr;

// The cover at url, drawn and averaged by the service, is within rounding of a full-size
// reduction (expected, average): 3 per channel a pixel, 1 for the average.
void expect_near_reduction(const std::string &url, const uint8_t expected[ARTWORK_THUMB_BYTES], uint32_t average)
{
    DrawnThumb t = draw_full(url);
    for (int y = 0; y < ARTWORK_THUMB_SIDE; y++)
        for (int x = 0; x < ARTWORK_THUMB_SIDE; x++)
            ASSERT_TRUE(colour_near(t.pixel[y][x], thumb_at(expected, x, y), 3))
                << x << "," << y << std::hex << " got " << t.pixel[y][x] << " want " << thumb_at(expected, x, y);
    std::optional<uint32_t> got = artwork_average_colour(url.c_str());
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(colour_near(*got, average, 1)) << std::hex << *got << " " << average;
}

TEST_F(ArtworkService, RootRelativeOnePixelPngIsFetchedFromTheOriginAndUniform)
{
    const std::string path = "/covers/test/1x1.png";
    artwork_draw(path.c_str(), 0, 0, 4, 2, 0x010101, 0x020202, nullptr, false, 0);
    ASSERT_EQ(settle(path), ARTWORK_READY);
    EXPECT_EQ(count_requests(*service_, path), 1);

    Pixels source = decode(service_->request("GET", path).body);
    ASSERT_EQ(source.width, 1);
    uint32_t colour = source.at(0, 0);
    DrawnThumb t = draw_full(path);
    for (int y = 0; y < ARTWORK_THUMB_SIDE; y++)
        for (int x = 0; x < ARTWORK_THUMB_SIDE; x++)
            ASSERT_EQ(t.pixel[y][x], colour) << x << "," << y;
    EXPECT_EQ(artwork_average_colour(path.c_str()), std::optional<uint32_t>(colour));
    // The absolute form of the same URL is the same cache entry.
    std::string absolute = service_->url() + path;
    EXPECT_EQ(artwork_state(absolute.c_str()), ARTWORK_READY);
    EXPECT_EQ(count_requests(*service_, path), 2);   // 1 by the loader, 1 by the test
}

TEST_F(ArtworkService, LandscapeJpegIsReducedFromItsCentredSquare)
{
    const std::string path = "/covers/test/640x360.jpg";
    artwork_draw(path.c_str(), 0, 0, 4, 2, 0, 0, nullptr, false, 0);
    ASSERT_EQ(settle(path), ARTWORK_READY);
    Pixels source = decode(service_->request("GET", path).body);
    ASSERT_EQ(source.width, 640);
    ASSERT_EQ(source.height, 360);
    Pixels square(360, 360);
    for (int y = 0; y < 360; y++)
        for (int x = 0; x < 360; x++)
            square.set(x, y, source.at(140 + x, y));
    uint8_t expected[ARTWORK_THUMB_BYTES];
    uint32_t average = 0;
    artwork_reduce(square.rgb.data(), 360, 360, expected, &average);
    // The cover is decoded at half size (its shorter side stays above 96 pixels): every
    // thumbnail pixel is within rounding of the full-size reduction.
    expect_near_reduction(path, expected, average);
}

TEST_F(ArtworkService, BandedCoversShowOnlyTheirCentre)
{
    // 640 x 360 and 360 x 640 covers: bands outside the centred square, quadrants inside.
    const uint32_t quads[4] = {0x00ff00, 0xffff00, 0xffffff, 0xff00ff};
    FixtureServer server;
    for (bool landscape : {true, false}) {
        int w = landscape ? 640 : 360, h = landscape ? 360 : 640;
        Pixels p(w, h);
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                int sx = landscape ? x - 140 : x, sy = landscape ? y : y - 140;
                uint32_t c = sx < 0 || sy < 0 ? 0xff0000 : sx >= 360 || sy >= 360 ? 0x0000ff
                                                                                 : quads[(sy >= 180) * 2 + (sx >= 180)];
                p.set(x, y, c);
            }
        }
        server.serve(landscape ? "/wide.png" : "/tall.png", encode_png(p));
        server.serve(landscape ? "/wide.jpg" : "/tall.jpg", encode_jpeg(p, 95));
    }
    for (const char *name : {"/wide.png", "/tall.png", "/wide.jpg", "/tall.jpg"}) {
        std::string url = server.origin() + name;
        artwork_draw(url.c_str(), 0, 0, 4, 2, 0, 0, nullptr, false, 0);
        ASSERT_EQ(settle(url), ARTWORK_READY) << name;
        DrawnThumb t = draw_full(url);
        bool exact = std::string(name).ends_with(".png");
        for (auto [x, y] : {std::pair{6, 6}, {41, 6}, {6, 41}, {41, 41}, {0, 0}, {47, 47}, {0, 47}, {47, 0}}) {
            uint32_t expected = quads[(y >= 24) * 2 + (x >= 24)];
            if (exact) {
                EXPECT_EQ(t.pixel[y][x], expected) << name << " " << x << "," << y;
            } else if (x == 6 || x == 41) {
                EXPECT_TRUE(colour_near(t.pixel[y][x], expected, 16)) << name << " " << x << "," << y;
            }
            EXPECT_FALSE(colour_near(t.pixel[y][x], 0xff0000, 80)) << name << " " << x << "," << y;
            EXPECT_FALSE(colour_near(t.pixel[y][x], 0x0000ff, 80)) << name << " " << x << "," << y;
        }
    }
}

TEST_F(ArtworkService, SquareJpegMatchesItsFullSizeReduction)
{
    const std::string path = "/covers/test/1200.jpg";
    artwork_draw(path.c_str(), 0, 0, 4, 2, 0, 0, nullptr, false, 0);
    ASSERT_EQ(settle(path), ARTWORK_READY);
    Pixels source = decode(service_->request("GET", path).body);
    ASSERT_EQ(source.width, 1200);
    uint8_t expected[ARTWORK_THUMB_BYTES];
    uint32_t average = 0;
    artwork_reduce(source.rgb.data(), 1200, 1200, expected, &average);
    // Decoded at 1/8 size (150 x 150): within rounding of the full-size reduction.
    expect_near_reduction(path, expected, average);
}

TEST_F(ArtworkService, FailuresShowThePlaceholderAndAreNotRetried)
{
    struct Case {
        std::string path;
    } cases[] = {
        {"/covers/test/4097x10.png"},             // too wide
        {"/covers/test/no-such-cover.png"},       // 404
        {"/covers/test/limit?bytes=2000"},        // not an image
    };
    for (const Case &c : cases) {
        artwork_draw(c.path.c_str(), 1, 1, 6, 3, 0x010101, 0x020202, "\xe2\x99\xab", false, 0);
        ASSERT_EQ(settle(c.path), ARTWORK_FAILED) << c.path;
        for (int i = 0; i < 5; i++) {
            screen_begin_frame_size(10, 6);
            artwork_draw(c.path.c_str(), 1, 1, 6, 3, 0x010101, 0x020202, "\xe2\x99\xab", false, 0);
        }
        EXPECT_EQ(screen_cell(1, 1)->background, 0x020202u) << c.path;
        EXPECT_EQ(screen_cell(6, 3)->background, 0x020202u) << c.path;
        EXPECT_STREQ(screen_cell(1 + (6 - 1) / 2, 1 + (3 - 1) / 2)->text, "\xe2\x99\xab") << c.path;
        EXPECT_FALSE(artwork_average_colour(c.path.c_str()).has_value());
        // Drawing it again queued nothing: a retry would have left the failed state
        // when the draw asked for it.
        EXPECT_EQ(artwork_state(c.path.c_str()), ARTWORK_FAILED) << c.path;
    }
    for (const Case &c : cases)
        EXPECT_EQ(count_requests(*service_, c.path), 1) << c.path;
}

TEST_F(ArtworkService, FinishedImageWakesTheUiThreadAndRaisesTheFlag)
{
    artwork_take_ready();
    wake_drain();
    const std::string path = "/covers/test/1x1.png";
    artwork_draw(path.c_str(), 0, 0, 2, 1, 0, 0, nullptr, false, 0);
    pollfd fd = {wake_fd(), POLLIN, 0};
    ASSERT_EQ(poll(&fd, 1, 30000), 1);
    EXPECT_EQ(artwork_state(path.c_str()), ARTWORK_READY);
    EXPECT_TRUE(artwork_take_ready());
    EXPECT_FALSE(artwork_take_ready());
}

TEST_F(ArtworkService, StopWaitsForALoaderInsideADownload)
{
    const std::string path = "/covers/test/1200.jpg";
    ASSERT_TRUE(service_->faults("[{\"path\": \"/covers/test/1200.jpg\", \"delay_headers_ms\": 1500}]"));
    artwork_draw(path.c_str(), 0, 0, 2, 1, 0, 0, nullptr, false, 0);
    ASSERT_TRUE(wait_for([&] { return count_requests(*service_, path) == 1; }));
    double logged = request_times(*service_, path).at(0);
    ASSERT_GT(logged, 0);
    artwork_stop();
    // The service logged the request before its 1.5 s delay: the answer cannot have
    // arrived, nor the loader ended, earlier than that.
    double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_GE(now - logged, 1.45);
    EXPECT_LT(now - logged, 20);
    EXPECT_FALSE(artwork_average_colour(path.c_str()).has_value());
}

} // namespace
