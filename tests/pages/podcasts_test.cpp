// The episode tracks a podcast page builds from an episodes answer, and the dates it shows.
#include <gtest/gtest.h>

#include <string>

#include "tui/net/json.h"
#include "tui/pages/podcasts.h"

namespace {

// Feeds small JSON literals to the podcast page's track builder and date formatter and checks what
// comes back. Each test parses its input into JsonPtr owners, lends the raw pointers to
// podcasts_episode_tracks and adopts the list it returns, so every pointer read from that list is
// valid only while its owner is in scope. The date cases need no JSON and write into a local
// buffer.
JsonPtr parse(const char *text)
{
    json_error_t error;
    return json_adopt(json_loads(text, 0, &error));
}

TEST(PodcastEpisodes, SkippedEpisodesKeepTheirNumbersAndFieldsFollowTheEpisode)
{
    JsonPtr podcast = parse(R"({"id": "pod-x", "title": "Ondes", "artwork": "/covers/p.jpg"})");
    JsonPtr answer = parse(R"([
        {"title": "Un", "image": "/covers/e1.jpg", "durationMs": 61000, "pubDate": "d1",
         "audioUrl": "https://m.example/a b.mp3?x=1&y=2"},
        {"title": "Deux", "audioUrl": ""},
        {"title": "Trois", "durationMs": "5000", "audioUrl": "https://m.example/3.mp3"},
        {"title": "Quatre", "audioUrl": "https://m.example/4.mp3"}
    ])");
    JsonPtr tracks = json_adopt(podcasts_episode_tracks(podcast.get(), answer.get()));
    ASSERT_EQ(json_array_size(tracks.get()), 3u);
    // The number in an id is the episode's place in the answer, not in the result: "Deux" at index
    // 1 has an empty audioUrl and is dropped, which leaves 0, 2 and 3.
    const char *ids[] = {"podcast-pod-x-0", "podcast-pod-x-2", "podcast-pod-x-3"};
    for (size_t i = 0; i < 3; i++)
        EXPECT_STREQ(json_get_text(json_array_get(tracks.get(), i), "id"), ids[i]);
    const json_t *first = json_array_get(tracks.get(), 0);
    EXPECT_STREQ(json_get_text(first, "artist"), "Ondes");
    EXPECT_STREQ(json_get_text(first, "thumbnail"), "/covers/e1.jpg");
    EXPECT_EQ(json_get_int(first, "durationMs"), 61000);
    // The address is escaped whole, so its own query cannot leak into ours.
    EXPECT_STREQ(json_get_text(first, "streamUrl"),
                 "/api/podcasts/audio?url=https%3A%2F%2Fm.example%2Fa%20b.mp3%3Fx%3D1%26y%3D2");
    const json_t *second = json_array_get(tracks.get(), 1);
    // "Trois" has no image of its own, so the podcast's artwork stands in.
    EXPECT_STREQ(json_get_text(second, "thumbnail"), "/covers/p.jpg");
    // The answer gave the text "5000"; the track has to hold a JSON integer.
    EXPECT_TRUE(json_is_integer(json_object_get(second, "durationMs")));
    EXPECT_EQ(json_get_int(second, "durationMs"), 5000);
}

TEST(PodcastEpisodes, NonArrayAnswerGivesAnEmptyList)
{
    JsonPtr podcast = parse(R"({"id": "p"})");
    JsonPtr answer = parse(R"({"error": "x"})");
    JsonPtr tracks = json_adopt(podcasts_episode_tracks(podcast.get(), answer.get()));
    // json_array_size is also 0 for a value that is no array, so the type is checked separately.
    EXPECT_TRUE(json_is_array(tracks.get()));
    EXPECT_EQ(json_array_size(tracks.get()), 0u);
    JsonPtr none = json_adopt(podcasts_episode_tracks(podcast.get(), nullptr));
    EXPECT_EQ(json_array_size(none.get()), 0u);
}

TEST(PodcastEpisodes, DateText)
{
    struct Case {
        const char *pub_date;
        // At most 11 characters, taken after the weekday's comma if there is one. Characters, not
        // bytes: "05 fév 2024" takes 12 bytes in UTF-8 and stays whole.
        const char *shown;
    } cases[] = {
        {"Tue, 02 Jan 2024 10:00:00 GMT", "02 Jan 2024"},
        {"2024-01-02T10:00:00Z", "2024-01-02T"},
        {"", ""},
        {"Mar,", ""},
        {"Lun, 05 fév 2024", "05 fév 2024"},
    };
    for (const Case &c : cases) {
        char out[64];
        podcasts_date_text(c.pub_date, out, sizeof out);
        EXPECT_EQ(std::string(out), c.shown) << c.pub_date;
    }
}

} // namespace
