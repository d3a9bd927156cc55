// Cover URL rewriting (origin resolution and the small-variant host rules) and the key hash.
#include <algorithm>
#include <vector>
#include <gtest/gtest.h>

#include <string>

#include "tui/artwork/artwork_internal.h"

namespace {

const ArtworkHosts TEST_HOSTS = {"ugc.test, img-platform.test", "thumbs.test", "audio-cdn.test",
                                 "store-cdn.test"};
const char *ORIGIN = "http://127.0.0.1:8080";

TEST(ArtworkUrl, RewritingRules)
{
    struct Case {
        const char *url;
        const char *expected;
    } cases[] = {
        // Resolution.
        {nullptr, ""},
        {"", ""},
        {"/covers/album-1.jpg", "http://127.0.0.1:8080/covers/album-1.jpg"},
        {"/", "http://127.0.0.1:8080/"},
        {"//cdn.example/a.jpg", "//cdn.example/a.jpg"},
        {"covers/a.jpg", "covers/a.jpg"},
        {"http://other.example/a.jpg?x=1", "http://other.example/a.jpg?x=1"},
        // Platform images: size parameters of the last segment.
        {"https://lh3.ugc.test/abcDEF=w544-h544-l90-rj", "https://lh3.ugc.test/abcDEF=w120-h120-l90-rj"},
        {"https://yt.img-platform.test/a/b/XYZ", "https://yt.img-platform.test/a/b/XYZ=w120-h120-l90-rj"},
        {"https://lh3.ugc.test/p=1/XYZ=s0-c", "https://lh3.ugc.test/p=1/XYZ=w120-h120-l90-rj"},
        {"https://lh3.ugc.test/XYZ?sz=9", "https://lh3.ugc.test/XYZ=w120-h120-l90-rj"},
        // Video thumbnails: the medium one, without query or fragment.
        {"https://i.thumbs.test/vi/ID/hqdefault.jpg?sqp=-oaymw&rs=AOn4", "https://i.thumbs.test/vi/ID/mqdefault.jpg"},
        {"https://i.thumbs.test/vi/ID/maxresdefault.webp", "https://i.thumbs.test/vi/ID/mqdefault.jpg"},
        {"https://i.thumbs.test/vi/ID/default.jpg#t", "https://i.thumbs.test/vi/ID/mqdefault.jpg"},
        {"https://i.thumbs.test/vi/ID/sddefault.jpg", "https://i.thumbs.test/vi/ID/mqdefault.jpg"},
        {"https://i.thumbs.test/vi/default.x/sddefault.jpg", "https://i.thumbs.test/vi/default.x/mqdefault.jpg"},
        {"https://i.thumbs.test/vi/ID/frame.jpg?x=1", "https://i.thumbs.test/vi/ID/frame.jpg?x=1"},
        {"https://I.THUMBS.TEST/vi/ID/hqdefault.jpg", "https://I.THUMBS.TEST/vi/ID/mqdefault.jpg"},
        // Audio platform CDN: the 200 x 200 variant, first marker in list order.
        {"https://i1.audio-cdn.test/artworks-000-large.jpg", "https://i1.audio-cdn.test/artworks-000-t200x200.jpg"},
        {"https://i1.audio-cdn.test/a-t500x500.png", "https://i1.audio-cdn.test/a-t200x200.png"},
        {"https://i1.audio-cdn.test/a-crop.jpg", "https://i1.audio-cdn.test/a-t200x200.jpg"},
        {"https://i1.audio-cdn.test/a-large.b-original.jpg", "https://i1.audio-cdn.test/a-large.b-t200x200.jpg"},
        {"https://i1.audio-cdn.test/a-small.jpg", "https://i1.audio-cdn.test/a-small.jpg"},
        // Music store CDN: NNNxNNNbb segments become 200x200bb.
        {"https://is1.store-cdn.test/image/Music/x/600x600bb.jpg", "https://is1.store-cdn.test/image/Music/x/200x200bb.jpg"},
        {"https://is1.store-cdn.test/a/1000x1000bb.webp", "https://is1.store-cdn.test/a/200x200bb.webp"},
        {"https://is1.store-cdn.test/a/316x316bb.jpg?x=1", "https://is1.store-cdn.test/a/200x200bb.jpg?x=1"},
        {"https://is1.store-cdn.test/a/cover600bb.jpg", "https://is1.store-cdn.test/a/cover600bb.jpg"},
        {"https://is1.store-cdn.test/a/600x600.jpg", "https://is1.store-cdn.test/a/600x600.jpg"},
        {"https://is1.store-cdn.test/a/600x600bb-60.jpg", "https://is1.store-cdn.test/a/600x600bb-60.jpg"},
        {"https://is1.store-cdn.test/600bb.x/cover.jpg", "https://is1.store-cdn.test/600bb.x/cover.jpg"},
        // The rules follow the host only.
        {"https://other.example/thumbs.test/vi/ID/hqdefault.jpg", "https://other.example/thumbs.test/vi/ID/hqdefault.jpg"},
        {"https://other.example/a-large.jpg", "https://other.example/a-large.jpg"},
        {"https://user@i1.audio-cdn.test:8443/a-large.jpg", "https://user@i1.audio-cdn.test:8443/a-t200x200.jpg"},
        // The markers are looked for in the path only: the host is never rewritten.
        {"https://img-large.audio-cdn.test/a-large.jpg", "https://img-large.audio-cdn.test/a-t200x200.jpg"},
        {"https://x-original.audio-cdn.test/a.jpg", "https://x-original.audio-cdn.test/a.jpg"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(artwork_rewrite(c.url, ORIGIN, TEST_HOSTS), c.expected) << (c.url ? c.url : "(null)");
}

TEST(ArtworkUrl, OriginJoinAndLengthLimit)
{
    EXPECT_EQ(artwork_rewrite("/a.png", "http://h:1/", TEST_HOSTS), "http://h:1/a.png");
    EXPECT_EQ(artwork_rewrite("/a.png", "", TEST_HOSTS), "/a.png");

    // 599 bytes are kept; one more and the URL is dropped rather than cut into another one.
    std::string base = "http://other.example/";
    std::string url599 = base + std::string(599 - base.size(), 'a');
    EXPECT_EQ(artwork_rewrite(url599.c_str(), ORIGIN, TEST_HOSTS), url599);
    std::string url600 = url599 + "b";
    EXPECT_EQ(artwork_rewrite(url600.c_str(), ORIGIN, TEST_HOSTS), "");
    std::string path = "/" + std::string(599 - std::string(ORIGIN).size() - 1, 'p');
    EXPECT_EQ(artwork_rewrite(path.c_str(), ORIGIN, TEST_HOSTS).size(), 600u - 1);
    path += "p";
    EXPECT_EQ(artwork_rewrite(path.c_str(), ORIGIN, TEST_HOSTS), "");

    // A rewrite that would not fit keeps the cut (video) or the original (others) URL.
    std::string video = "https://i.thumbs.test/";
    video += std::string(599 - video.size() - 10, 'v') + "/default.j";
    ASSERT_EQ(video.size(), 599u);
    EXPECT_EQ(artwork_rewrite(video.c_str(), ORIGIN, TEST_HOSTS), video);
    // The query is cut even when the medium name then does not fit.
    std::string cut = "https://i.thumbs.test/";
    cut += std::string(597 - cut.size() - 10, 'v') + "/default.j";
    ASSERT_EQ(cut.size(), 597u);
    EXPECT_EQ(artwork_rewrite((cut + "?q").c_str(), ORIGIN, TEST_HOSTS), cut);
    std::string fits = cut.substr(0, 595 - 10) + "/default.j";
    EXPECT_EQ(artwork_rewrite((fits + "?qqq").c_str(), ORIGIN, TEST_HOSTS),
              fits.substr(0, 585) + "/mqdefault.jpg");
    std::string platform = "https://lh3.ugc.test/";
    platform += std::string(599 - platform.size(), 'x');
    EXPECT_EQ(artwork_rewrite(platform.c_str(), ORIGIN, TEST_HOSTS), platform);
}

TEST(ArtworkUrl, UrlSmallUsesTheOriginAndHostsSet)
{
    artwork_set_hosts(TEST_HOSTS);
    artwork_set_origin("http://service.test:9");
    char out[ARTWORK_URL_SIZE];
    artwork_url_small("/covers/x.png", out, sizeof out);
    EXPECT_STREQ(out, "http://service.test:9/covers/x.png");
    artwork_url_small("https://i.thumbs.test/vi/a/hqdefault.jpg?x", out, sizeof out);
    EXPECT_STREQ(out, "https://i.thumbs.test/vi/a/mqdefault.jpg");
    artwork_set_hosts({"", "", "", ""});
    artwork_url_small("https://i.thumbs.test/vi/a/hqdefault.jpg?x", out, sizeof out);
    EXPECT_STREQ(out, "https://i.thumbs.test/vi/a/hqdefault.jpg?x");
    artwork_set_hosts(artwork_default_hosts());
}

// The comma-separated entries of a host setting.
std::vector<std::string> host_entries(const std::string &text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        std::string entry = text.substr(start, end - start);
        entry.erase(0, entry.find_first_not_of(' '));
        if (!entry.empty())
            out.push_back(entry);
        start = end + 1;
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ArtworkUrl, DefaultHostsArePlaceholdersSharedWithTheDesktop)
{
    // The build's defaults name no outside company's host: every entry is a name under
    // the reserved ".example" domain.
    ArtworkHosts hosts = artwork_default_hosts();
    for (const std::string *setting : {&hosts.platform, &hosts.video_thumb, &hosts.audio_cdn, &hosts.store_cdn}) {
        std::vector<std::string> entries = host_entries(*setting);
        EXPECT_FALSE(entries.empty()) << *setting;
        for (const std::string &host : entries)
            EXPECT_TRUE(host.size() > 8 && host.substr(host.size() - 8) == ".example") << host;
    }
    // The desktop application's video platform hosts are the same settings.
    std::vector<std::string> tui = host_entries(hosts.platform + "," + hosts.video_thumb);
    EXPECT_EQ(host_entries(TUNORA_TEST_DESKTOP_IMAGE_HOSTS), tui);
}

TEST(ArtworkHash, Fnv1aVectors)
{
    struct Case {
        const char *text;
        uint32_t hash;
    } cases[] = {
        {"", 0x811c9dc5u},
        {"a", 0xe40c292cu},
        {"foobar", 0xbf9cf968u},
    };
    for (const Case &c : cases)
        EXPECT_EQ(artwork_hash(c.text), c.hash) << c.text;
    // Bytes above 0x7f are hashed as unsigned values.
    EXPECT_EQ(artwork_hash("\xc3\xa9"), ((0x811c9dc5u ^ 0xc3u) * 16777619u ^ 0xa9u) * 16777619u);
}

} // namespace
