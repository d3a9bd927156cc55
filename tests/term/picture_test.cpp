// Pictures: choosing the protocol, the bytes of both encodings (decoded back and compared
// with known files), cover scaling, and what the flush sends as pictures come, stay, are
// covered and go.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tui/term/picture.h"
#include "tui/term/screen.h"
#include "tui/term/terminal.h"

namespace {

// Describes a terminal that has been queried. The default cell of 10 x 20 pixels stands for a
// known size, and cases about an unknown size pass 0 for one or both sides.
TerminalGraphics graphics(bool answered, bool kitty, bool sixel, int cell_width = 10,
                          int cell_height = 20)
{
    TerminalGraphics g{};
    g.queried = true;
    g.answered = answered;
    g.kitty = kitty;
    g.sixel = sixel;
    g.cell_width = cell_width;
    g.cell_height = cell_height;
    return g;
}

// With the automatic setting, kitty wins when both protocols are present, while a multiplexer or a
// missing answer gives no pictures. A forced protocol overrides both: sixel is chosen inside tmux
// with nothing answered. A known cell size is still required when a protocol is forced, and one
// zero side is enough to fail it, as the last case shows with 0 x 20.
TEST(Picture, ChoiceFromAnswersSettingAndMultiplexer)
{
    const struct {
        const char *name;
        PictureSetting setting;
        TerminalGraphics graphics;
        bool multiplexer;
        PictureProtocol expected;
    } cases[] = {
        {"kitty accepted", PICTURE_SETTING_AUTO, graphics(true, true, true), false, PICTURE_KITTY},
        {"sixel listed", PICTURE_SETTING_AUTO, graphics(true, false, true), false, PICTURE_SIXEL},
        {"neither", PICTURE_SETTING_AUTO, graphics(true, false, false), false, PICTURE_NONE},
        {"no answer yet", PICTURE_SETTING_AUTO, graphics(false, false, false), false, PICTURE_NONE},
        {"inside tmux", PICTURE_SETTING_AUTO, graphics(true, true, true), true, PICTURE_NONE},
        {"no cell size", PICTURE_SETTING_AUTO, graphics(true, true, true, 0, 0), false, PICTURE_NONE},
        {"blocks asked", PICTURE_SETTING_BLOCKS, graphics(true, true, true), false, PICTURE_NONE},
        {"sixel forced in tmux", PICTURE_SETTING_SIXEL, graphics(false, false, false), true, PICTURE_SIXEL},
        {"kitty forced", PICTURE_SETTING_KITTY, graphics(true, false, true), false, PICTURE_KITTY},
        {"forced without cell size", PICTURE_SETTING_KITTY, graphics(true, true, true, 0, 20), false, PICTURE_NONE},
    };
    for (const auto &c : cases)
        EXPECT_EQ(picture_choose(c.setting, c.graphics, c.multiplexer), c.expected) << c.name;
}

// Each of the three strings can reveal a multiplexer alone: a first string such as
// screen-256color, or a non-empty second or third one. An empty string counts as absent, and null
// is accepted in each position.
TEST(Picture, MultiplexerAndSettingNames)
{
    EXPECT_TRUE(picture_in_multiplexer("xterm-256color", "/tmp/tmux-0/default,1,0", nullptr));
    EXPECT_TRUE(picture_in_multiplexer("xterm", nullptr, "1234.pts-0.host"));
    EXPECT_TRUE(picture_in_multiplexer("screen-256color", nullptr, nullptr));
    EXPECT_TRUE(picture_in_multiplexer("tmux-256color", "", ""));
    EXPECT_FALSE(picture_in_multiplexer("xterm-kitty", "", nullptr));
    EXPECT_FALSE(picture_in_multiplexer(nullptr, nullptr, nullptr));

    // Starts at a value that neither successful parse yields, so each success is seen to write its
    // result.
    PictureSetting s = PICTURE_SETTING_BLOCKS;
    EXPECT_TRUE(picture_setting_parse("kitty", &s));
    EXPECT_EQ(s, PICTURE_SETTING_KITTY);
    EXPECT_TRUE(picture_setting_parse("auto", &s));
    EXPECT_EQ(s, PICTURE_SETTING_AUTO);
    // Names are case-sensitive and an empty one is refused. A failed parse must leave the output
    // alone, so s still holds the automatic setting from the last success.
    EXPECT_FALSE(picture_setting_parse("Sixel", &s));
    EXPECT_FALSE(picture_setting_parse("", &s));
    EXPECT_EQ(s, PICTURE_SETTING_AUTO);
}

// A 5 x 8 image: four colour quarters and a diagonal of white.
PictureImage small_image()
{
    // Eight rows make one full sixel band of 6 and a second band with 2 rows in use, so the
    // encoder's handling of a partly filled band is covered too.
    PictureImage image;
    image.id = 7;
    image.width = 5;
    image.height = 8;
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 5; x++) {
            // The diagonal is tested first and overrides the quarters: (4,4) is white although it
            // lies in the dark quarter, while (3,2) is green and (2,5) is blue. With white that
            // makes five colours.
            uint32_t c = x == y ? 0xFFFFFF
                         : y < 4 ? (x < 3 ? 0xFF0000 : 0x00FF00)
                                 : (x < 3 ? 0x0000FF : 0x202020);
            // Three bytes a pixel, red first, rows from the top without padding: the layout that
            // pixel() reads back.
            image.rgb.push_back(static_cast<uint8_t>(c >> 16));
            image.rgb.push_back(static_cast<uint8_t>(c >> 8));
            image.rgb.push_back(static_cast<uint8_t>(c));
        }
    }
    return image;
}

std::string read_file(const std::string &path)
{
    // A file that cannot be opened yields an empty string, so a missing expected file shows up in
    // expect_file as a difference and not as a separate error. Binary mode keeps the escape bytes
    // and line ends untouched.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Compares with an expected file, or writes it when TUNORA_UPDATE_SCREENS=1.
void expect_file(const std::string &name, const std::string &bytes)
{
    std::string path = std::string(TUNORA_TEST_DATA) + "/pictures/" + name;
    const char *update = getenv("TUNORA_UPDATE_SCREENS");
    // In update mode the file is replaced and nothing is compared, so the caller's other checks
    // are the ones left to judge the bytes.
    if (update != nullptr && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary) << bytes;
        return;
    }
    EXPECT_EQ(bytes, read_file(path)) << "differs from " << path;
}

// A small sixel reader: the pixels a terminal would paint (0xFFFFFFFF where none is).
std::vector<uint32_t> sixel_paint(const std::string &bytes, int width, int height)
{
    // The marker for an unpainted pixel has its top byte set, so it differs from every 24-bit
    // colour, white (0x00FFFFFF) included.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0xFFFFFFFFu);
    std::map<int, uint32_t> palette;
    // The first q ends the parameters of the introducer, and the sixel data starts right after it.
    // The string must close with the two-byte terminator, which the loop below leaves out.
    size_t at = bytes.find('q');
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(bytes.rfind("\x1b\\"), bytes.size() - 2);
    // The reader's state: the column to paint next, the band of six rows it lies in, and the
    // palette entry in use.
    int x = 0;
    int band = 0;
    int colour = 0;
    // Reads decimal digits at *i and leaves *i on the first byte that is not one. Without any
    // digit it returns 0 and does not advance, so callers step over separators themselves.
    auto number = [&](size_t *i) {
        int v = 0;
        while (*i < bytes.size() && bytes[*i] >= '0' && bytes[*i] <= '9')
            v = v * 10 + (bytes[(*i)++] - '0');
        return v;
    };
    for (size_t i = at + 1; i < bytes.size() - 2;) {
        char c = bytes[i];
        if (c == '"') {
            i++;
            // Raster attributes: two numbers for the aspect ratio, then the width and height. They
            // are skipped, because the caller passes the size.
            for (int k = 0; k < 4; k++) {
                number(&i);
                if (bytes[i] == ';')
                    i++;
            }
        } else if (c == '#') {
            i++;
            // A number alone selects a colour; followed by four more it also defines it. Each
            // round of the loop below starts on a semicolon, steps over it and reads one value.
            colour = number(&i);
            if (bytes[i] == ';') {
                int v[4];
                for (int &value : v) {
                    i++;
                    value = number(&i);
                }
                // Colour space 2 is RGB in percent, the one this reader understands.
                EXPECT_EQ(v[0], 2);
                // Scales 0..100 to 0..255 with rounding: 13 percent gives (3315 + 50) / 100 = 33,
                // one away from the 32 of the dark quarter.
                auto channel = [](int percent) { return static_cast<uint32_t>((percent * 255 + 50) / 100); };
                palette[colour] = channel(v[1]) << 16 | channel(v[2]) << 8 | channel(v[3]);
            }
        } else if (c == '$') {
            // Returns to the left edge of the same band, which lets the next colour be laid over
            // the pixels already painted there.
            x = 0;
            i++;
        } else if (c == '-') {
            x = 0;
            band++;
            i++;
        } else {
            // An exclamation mark gives a count for the data character after it; without one the
            // character is painted once.
            int repeat = 1;
            if (c == '!') {
                i++;
                repeat = number(&i);
                c = bytes[i];
            }
            // Data characters run from ? to ~, which stand for 0 to 63. Any other byte reaching
            // this branch is reported as a failure.
            EXPECT_GE(c, '?');
            EXPECT_LE(c, '~');
            int bits = c - '?';
            for (int r = 0; r < repeat; r++, x++) {
                // The lowest bit is the top row: A is 65 - 63 = 2, so it paints the second row
                // alone. Clear bits leave earlier paint in place, which overlaid colours depend
                // on. Rows below the image are dropped, such as 8 to 11 in the second band of an
                // 8-row image. Painting with an undefined colour makes at() throw, which fails the
                // test.
                for (int dy = 0; dy < 6; dy++) {
                    int y = band * 6 + dy;
                    if ((bits >> dy & 1) != 0 && x < width && y < height)
                        pixels[static_cast<size_t>(y) * width + x] = palette.at(colour);
                }
            }
            i++;
        }
    }
    return pixels;
}

// Packs a source pixel as 0xRRGGBB, the form sixel_paint returns, so that both can be compared
// channel by channel.
uint32_t pixel(const PictureImage &image, int x, int y)
{
    const uint8_t *p = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
    return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
}

TEST(Picture, SixelOfASmallImage)
{
    PictureImage image = small_image();
    std::string bytes;
    picture_encode_sixel(image, 256, &bytes);
    expect_file("small.sixel", bytes);
    // Five colours fit the palette: every pixel is painted with its own colour (sixel
    // colours are whole percents, so within 2 of 255 a channel).
    std::vector<uint32_t> painted = sixel_paint(bytes, 5, 8);
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 5; x++) {
            uint32_t got = painted[static_cast<size_t>(y) * 5 + x];
            uint32_t want = pixel(image, x, y);
            for (int shift : {16, 8, 0})
                EXPECT_NEAR(static_cast<int>((got >> shift) & 255), static_cast<int>((want >> shift) & 255), 2)
                    << x << "," << y;
        }
    }
}

TEST(Picture, SixelWithFewerColoursThanTheImage)
{
    // A smooth 64 x 30 gradient through a 16-entry palette: every pixel painted, close.
    PictureImage image;
    // The largest values are 63 * 4 = 252 and 29 * 8 = 232, so no channel wraps round and the
    // gradient stays smooth. All 1,920 pixels differ in colour, far more than 16 entries can hold.
    image.width = 64;
    image.height = 30;
    for (int y = 0; y < 30; y++) {
        for (int x = 0; x < 64; x++) {
            image.rgb.push_back(static_cast<uint8_t>(x * 4));
            image.rgb.push_back(static_cast<uint8_t>(y * 8));
            image.rgb.push_back(128);
        }
    }
    std::string bytes;
    picture_encode_sixel(image, 16, &bytes);
    // Sixteen entries are numbered 0 to 15, so a 16 after the number sign would mean the limit was
    // exceeded.
    EXPECT_EQ(bytes.find("#16"), std::string::npos);
    std::vector<uint32_t> painted = sixel_paint(bytes, 64, 30);
    double error = 0;
    for (int y = 0; y < 30; y++) {
        for (int x = 0; x < 64; x++) {
            uint32_t got = painted[static_cast<size_t>(y) * 64 + x];
            ASSERT_NE(got, 0xFFFFFFFFu) << x << "," << y;
            uint32_t want = pixel(image, x, y);
            for (int shift : {16, 8, 0})
                error += std::abs(static_cast<int>((got >> shift) & 255) - static_cast<int>((want >> shift) & 255));
        }
    }
    // The mean over 64 * 30 * 3 = 5,760 channel values. Single pixels may be further off, as long
    // as the average stays below 20 of 255.
    EXPECT_LT(error / (64 * 30 * 3), 20.0);
}

TEST(Picture, KittyCommandsOfASmallImage)
{
    PictureImage image = small_image();
    std::string bytes;
    // The four commands are gathered in one string and compared whole. The 7 in the later calls is
    // the id small_image() gives its picture, so they refer to the image transmitted here; 3 names
    // one placement of it.
    picture_encode_kitty_transmit(image, &bytes);
    picture_encode_kitty_place(7, 3, 2, 1, &bytes);
    picture_encode_kitty_remove(7, 3, &bytes);
    picture_encode_kitty_free(7, &bytes);
    expect_file("small.kitty", bytes);
}

TEST(Picture, KittyTransmitsInChunks)
{
    PictureImage image;
    image.id = 9;
    image.width = 40;
    image.height = 40;   // 4,800 bytes: two chunks of base64
    image.rgb.assign(4800, 0xAB);
    std::string bytes;
    picture_encode_kitty_transmit(image, &bytes);
    // A search backwards limited to position 0 is a prefix test. The first chunk carries the
    // format, size and id, and m=1 announces that more data follows; the next chunk has m=0 alone.
    ASSERT_EQ(bytes.rfind("\x1b_Ga=t,f=24,t=d,q=2,s=40,v=40,i=9,m=1;", 0), 0u);
    size_t second = bytes.find("\x1b\\\x1b_Gm=0;");
    ASSERT_NE(second, std::string::npos);
    // Base64 turns 4,800 bytes into 6,400 characters. The first chunk takes 4,096 of them and
    // leaves 2,304; the 2 subtracted below is the closing terminator.
    EXPECT_EQ(second - std::string("\x1b_Ga=t,f=24,t=d,q=2,s=40,v=40,i=9,m=1;").size(), 4096u);
    EXPECT_EQ(bytes.size() - second - std::string("\x1b\\\x1b_Gm=0;").size() - 2, 2304u);
}

TEST(Picture, ScaleCoverCropsToShapeAndAverages)
{
    // 4 x 2 source: left half black, right half white; a 1 x 1 square crop takes the
    // middle 2 x 2, half of each.
    std::vector<uint8_t> source;
    for (int y = 0; y < 2; y++) {
        for (int x = 0; x < 4; x++)
            source.insert(source.end(), 3, x < 2 ? 0 : 254);
    }
    std::vector<uint8_t> out;
    picture_scale_cover(source.data(), 4, 2, 1, 1, &out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], 127);
    // Growing a 2 x 1 image to 4 x 2 keeps the ends and blends between them.
    std::vector<uint8_t> pair = {0, 0, 0, 200, 200, 200};
    picture_scale_cover(pair.data(), 2, 1, 4, 2, &out);
    ASSERT_EQ(out.size(), 24u);
    // Indexes step by three bytes a pixel, so 0, 3, 6 and 9 are the red values of the four pixels
    // in the top row.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[9], 200);
    EXPECT_GT(out[3], 0);
    EXPECT_LT(out[6], 200);
}

// --- The flush ---

std::shared_ptr<const PictureImage> shared_image(uint32_t id)
{
    // Only the starting object comes from small_image(); the id, size and pixels are all replaced.
    // Filling with the id gives each test's image its own grey.
    auto image = std::make_shared<PictureImage>(small_image());
    image->id = id;
    image->width = 20;   // 2 x 1 cells of 10 x 20 pixels
    image->height = 20;
    image->rgb.assign(20 * 20 * 3, static_cast<uint8_t>(id));
    return image;
}

class ScreenPictures : public testing::Test {
protected:
    // Screen and picture state outlive the fixture, so each test has to hand over a clean start.
    // Pictures are switched off, a blank frame replaces the last one, and the images are released.
    // Releasing can write a command of its own, so the output is emptied last.
    void TearDown() override
    {
        screen_set_pictures(PICTURE_NONE, 0, 0, 0);
        frame(nullptr);
        screen_release_pictures();
        std::string ignored;
        terminal_out_take(&ignored);
    }

    // One frame of 12 x 6 cells with the image (if any) at (column, 1), then text over
    // cell (cover_column, 1) when cover_column >= 0; the bytes the flush wrote.
    std::string frame(std::shared_ptr<const PictureImage> image, int column = 2,
                      int cover_column = -1)
    {
        screen_begin_frame_size(12, 6);
        // The half-blocks are what shows when the picture does not. Their colours are the same in
        // every frame, so a later rewrite of such a cell comes from the picture and not from a
        // changed cell.
        if (image != nullptr) {
            screen_put_halfblock(column, 1, 0x112233, 0x445566);
            screen_put_halfblock(column + 1, 1, 0x112233, 0x445566);
            screen_put_picture(image, column, 1, 2, 1);
        }
        if (cover_column >= 0)
            screen_put_text(cover_column, 1, 1, "x", 0xFFFFFF, 0, 0);
        screen_render();
        // Taking the output empties it, so each call returns the bytes of its own frame.
        std::string bytes;
        terminal_out_take(&bytes);
        return bytes;
    }
};

TEST_F(ScreenPictures, KittyPlacesOnceRemovesWhenCoveredAndPlacesAgain)
{
    screen_set_pictures(PICTURE_KITTY, 10, 20, 256);
    auto image = shared_image(41);
    // A blank frame goes out first, so the next one holds just what the picture adds.
    frame(nullptr);
    std::string first = frame(image);
    EXPECT_NE(first.find("\x1b_Ga=t,f=24,t=d,q=2,s=20,v=20,i=41,"), std::string::npos);
    // Column 2, row 1 is 2;3 in the terminal's one-based coordinates. The placement id 65539 is
    // 65536 + 3, and column 5 below gives 65536 + 6 = 65542, so the id follows the position.
    EXPECT_NE(first.find("\x1b[2;3H\x1b_Ga=p,q=2,C=1,i=41,p=65539,c=2,r=1\x1b\\"), std::string::npos);

    EXPECT_EQ(frame(image).find("\x1b_G"), std::string::npos) << "sent again unchanged";

    // The text hits column 3, the right half of the picture. One covered cell is enough to remove
    // the whole placement, while the lowercase d=i keeps the image data in the terminal.
    std::string covered = frame(image, 2, 3);
    EXPECT_NE(covered.find("\x1b_Ga=d,d=i,q=2,i=41,p=65539\x1b\\"), std::string::npos);
    EXPECT_EQ(covered.find("a=p"), std::string::npos);

    std::string again = frame(image);
    EXPECT_EQ(again.find("a=t"), std::string::npos) << "the terminal still has the image";
    EXPECT_NE(again.find("a=p,q=2,C=1,i=41,p=65539"), std::string::npos);

    // A move is a removal under the old placement id and a new placement under another, without
    // sending the pixels again.
    std::string moved = frame(image, 5);
    EXPECT_NE(moved.find("a=d,d=i,q=2,i=41,p=65539"), std::string::npos);
    EXPECT_NE(moved.find("\x1b[2;6H\x1b_Ga=p,q=2,C=1,i=41,p=65542"), std::string::npos);

    std::string gone = frame(nullptr);
    EXPECT_NE(gone.find("a=d,d=i,q=2,i=41,p=65542"), std::string::npos);
}

TEST_F(ScreenPictures, SixelCellsWrittenAgainWhenThePictureGoes)
{
    screen_set_pictures(PICTURE_SIXEL, 10, 20, 256);
    auto image = shared_image(42);
    frame(nullptr);
    std::string first = frame(image);
    size_t dcs = first.find("\x1bP0;1;0q");
    ASSERT_NE(dcs, std::string::npos);
    // The cursor move is six bytes long and must stand directly before the picture, since a sixel
    // image is painted from the cursor position.
    EXPECT_EQ(first.substr(dcs - 6, 6), "\x1b[2;3H");
    EXPECT_EQ(frame(image).find("\x1bP"), std::string::npos) << "sent again unchanged";

    // Covered: no picture, and both cells under it written again (the half-block and the
    // text), though the half-block itself did not change.
    std::string covered = frame(image, 2, 3);
    EXPECT_EQ(covered.find("\x1bP"), std::string::npos);
    EXPECT_NE(covered.find("\x1b[2;3H"), std::string::npos);
    EXPECT_NE(covered.find("\u2580"), std::string::npos);

    // Sixel leaves no image stored in the terminal to refer to, so the full data is sent again,
    // unlike the kitty case above.
    EXPECT_NE(frame(image).find("\x1bP0;1;0q"), std::string::npos);

    std::string gone = frame(nullptr);
    EXPECT_EQ(gone.find("\x1bP"), std::string::npos);
    EXPECT_NE(gone.find("\x1b[2;3H"), std::string::npos);
}

TEST_F(ScreenPictures, PicturesOffTouchingTheLastRowOrOutsideTheClipAreIgnored)
{
    // Nothing has switched pictures on yet in this test, which relies on TearDown having left them
    // off after the one before.
    auto image = shared_image(43);
    frame(nullptr);
    EXPECT_EQ(frame(image).find("\x1b_G"), std::string::npos) << "pictures are off";

    screen_set_pictures(PICTURE_KITTY, 10, 20, 256);
    // Built by hand because frame() draws on row 1 without a clip. In the second attempt the clip
    // holds columns 0 to 2 and the picture needs 2 and 3, so it is dropped whole and not cut.
    screen_begin_frame_size(12, 6);
    screen_put_picture(image, 0, 5, 2, 1);   // the last row
    screen_set_clip(0, 0, 3, 6);
    screen_put_picture(image, 2, 1, 2, 1);   // one column outside the clip
    screen_reset_clip();
    screen_render();
    std::string bytes;
    terminal_out_take(&bytes);
    EXPECT_EQ(bytes.find("\x1b_G"), std::string::npos);
}

TEST_F(ScreenPictures, FullRepaintPlacesAgainAndReleaseFreesTheImages)
{
    screen_set_pictures(PICTURE_KITTY, 10, 20, 256);
    auto image = shared_image(44);
    frame(nullptr);
    frame(image);
    // A repaint clears the placements with d=a, which keeps the image data, so the picture is
    // placed again without a transmission. The release at the end uses d=A, which frees the data
    // as well.
    screen_invalidate();
    std::string repaint = frame(image);
    EXPECT_NE(repaint.find("\x1b_Ga=d,d=a,q=2\x1b\\"), std::string::npos);
    EXPECT_NE(repaint.find("a=p,q=2,C=1,i=44"), std::string::npos);
    EXPECT_EQ(repaint.find("a=t"), std::string::npos);
    screen_release_pictures();
    std::string bytes;
    terminal_out_take(&bytes);
    EXPECT_EQ(bytes, "\x1b_Ga=d,d=A,q=2\x1b\\");
}

} // namespace
