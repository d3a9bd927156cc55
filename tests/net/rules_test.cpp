// Rules of the service access layer that need no network: escaping, failure texts,
// Content-Range sizes, JSON accessors, track durations, user ids, lyrics, stream
// addresses and the endpoint catalogue.
#include <gtest/gtest.h>

#include <cstring>
#include <curl/curl.h>
#include <atomic>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "tui/net/api.h"
#include "tui/net/auth.h"
#include "tui/net/endpoint.h"
#include "tui/net/http.h"
#include "tui/net/json.h"
#include "tui/net/lyrics.h"
#include "tui/net/track.h"

namespace {

// Parses the JSON literals of the cases below. JSON_DECODE_ANY is needed because some of them are
// bare scalars, such as null or "abc". A literal with a typing mistake is reported with jansson's
// message, and the empty pointer then goes on into the test.
JsonPtr parse(const char *text)
{
    json_error_t error;
    JsonPtr value = json_adopt(json_loads(text, JSON_DECODE_ANY, &error));
    EXPECT_TRUE(value) << text << ": " << error.text;
    return value;
}

// Letters, digits and "-._~" pass through; every other byte in the cases becomes a percent sign
// and two upper-case hex digits. The work is done on bytes, not characters: é is C3 A9 in UTF-8
// and so gives two groups, %C3%A9.
TEST(UrlEscape, EncodesEverythingButUnreservedBytes)
{
    // The input is a std::string because one case begins with a NUL byte; its explicit length of 3
    // keeps the bytes that a C string would lose.
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b", "a%20b"},
        {"a/b", "a%2Fb"},
        {"\xC3\xA9", "%C3%A9"},
        {"?&=#%+", "%3F%26%3D%23%25%2B"},
        {std::string("\x00\x7F\xFF", 3), "%00%7F%FF"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(http_url_escape(std::string_view(c.in)), c.out) << c.in;
    // The cast selects the pointer overload, which must take null as empty text.
    EXPECT_EQ(http_url_escape(static_cast<const char *>(nullptr)), "");
}

// The size flag outranks libcurl's result: CURLE_WRITE_ERROR reads as "too large" when the flag is
// set and as libcurl's own text when it is not. In these cases the kind changes only the wording
// of the size message. Results without a French text of their own fall back to curl_easy_strerror.
TEST(HttpFailureText, MapsLibraryResultsAndLimits)
{
    struct Case {
        HttpKind kind;
        bool too_large;
        int result;
        const char *text;
    } cases[] = {
        {HTTP_KIND_JSON, true, CURLE_WRITE_ERROR, "Réponse trop volumineuse"},
        {HTTP_KIND_IMAGE, true, CURLE_WRITE_ERROR, "Image trop volumineuse"},
        {HTTP_KIND_JSON, false, CURLE_COULDNT_RESOLVE_HOST, "Pas de connexion à Internet"},
        {HTTP_KIND_IMAGE, false, CURLE_COULDNT_CONNECT, "Connexion au serveur impossible"},
        {HTTP_KIND_JSON, false, CURLE_OPERATION_TIMEDOUT, "Le serveur ne répond pas"},
        {HTTP_KIND_JSON, false, CURLE_SSL_CONNECT_ERROR, "Connexion sécurisée impossible"},
        {HTTP_KIND_IMAGE, false, CURLE_PEER_FAILED_VERIFICATION, "Connexion sécurisée impossible"},
        {HTTP_KIND_JSON, false, CURLE_WRITE_ERROR, curl_easy_strerror(CURLE_WRITE_ERROR)},
        {HTTP_KIND_JSON, false, CURLE_TOO_MANY_REDIRECTS, curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS)},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(http_failure_text(c.kind, c.too_large, c.result), c.text) << c.result;
}

// The order of the checks matters. A status that is known and not a success wins over everything
// else, so 500 with a cancel still reads as a refusal. Next comes interruption: a cancel, a write
// error or a callback abort on a 200 or 206 gives "Interrompu". Only then is the libcurl result
// put into words. Status 0 means that no answer came, so it must not count as a refusal.
TEST(HttpStreamFailureText, DependsOnCompletionStatusAndCancel)
{
    struct Case {
        bool completed;
        int result;
        int status;
        bool cancelled;
        const char *text; // nullptr: success
    } cases[] = {
        {true, CURLE_OK, 200, false, nullptr},
        {true, CURLE_OK, 206, false, nullptr},
        {true, CURLE_OK, 404, false, "Le serveur a refusé la lecture"},
        {true, CURLE_OK, 302, false, "Le serveur a refusé la lecture"},
        {false, CURLE_WRITE_ERROR, 404, false, "Le serveur a refusé la lecture"},
        {false, CURLE_WRITE_ERROR, 500, true, "Le serveur a refusé la lecture"},
        {false, CURLE_RECV_ERROR, 200, true, "Interrompu"},
        {false, CURLE_WRITE_ERROR, 200, false, "Interrompu"},
        {false, CURLE_ABORTED_BY_CALLBACK, 206, false, "Interrompu"},
        {false, CURLE_COULDNT_RESOLVE_HOST, 0, false, "Pas de connexion à Internet"},
        {false, CURLE_COULDNT_CONNECT, 0, false, "Connexion au serveur impossible"},
        {false, CURLE_OPERATION_TIMEDOUT, 200, false, "Le serveur ne répond pas"},
        {false, CURLE_SSL_CONNECT_ERROR, 0, false, "Connexion sécurisée impossible"},
        {false, CURLE_PEER_FAILED_VERIFICATION, 0, false, "Connexion sécurisée impossible"},
        {false, CURLE_PARTIAL_FILE, 200, false, curl_easy_strerror(CURLE_PARTIAL_FILE)},
    };
    for (const Case &c : cases) {
        const char *text = http_stream_failure_text(c.completed, c.result, c.status, c.cancelled);
        // Null is the success value here, so a caller can tell success from failure by the pointer
        // alone.
        if (c.text == nullptr)
            EXPECT_EQ(text, nullptr) << c.status;
        else
            EXPECT_STREQ(text, c.text) << c.result << " " << c.status;
    }
}

TEST(HttpContentRange, ReadsTheFullSizeOnly)
{
    struct Case {
        const char *line;
        int64_t total;
    } cases[] = {
        {"Content-Range: bytes 100-199/5000\r\n", 5000},
        {"content-range: bytes 0-0/1\r\n", 1},
        {"CONTENT-RANGE:bytes 5-9/10", 10},
        {"Content-Range: bytes 100-199/*\r\n", -1},
        {"Content-Range: bytes */5000\r\n", 5000},
        {"Content-Range: bytes 100-199\r\n", -1},
        {"Content-Range: bytes 1-2/x\r\n", -1},
        {"Content-Length: 5000\r\n", -1},
        {"Content-Range:", -1},
        {"Content-Range: bytes 0-1/99999999999999999999999\r\n", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(http_content_range_total(c.line), c.total) << c.line;
}

// An origin is scheme, host and port together. The host is compared without regard to case and a
// missing port equals the scheme's default, so SERVICE.test:443 is still the same origin over
// https, while port 8443 is not.
TEST(HttpRedirect, StaysOnTheOriginOrTheWebAsTheRuleSays)
{
    // Starting from https, a plain http target is refused under both rules, even on the same host.
    const char *from = "https://service.test/api/x";
    struct Case {
        const char *to;
        bool same_origin;
        bool web;
    } cases[] = {
        {"https://service.test/api/y?a=1", true, true},
        {"https://SERVICE.test:443/z", true, true},
        {"https://service.test:8443/z", false, true},
        {"https://other.test/api/y", false, true},
        {"https://service.test.other.test/", false, true},
        {"https://service.test@other.test/", false, true},
        {"http://service.test/api/y", false, false},
        {"ftp://service.test/cover.jpg", false, false},
        {"file:///etc/passwd", false, false},
        {"gopher://service.test/", false, false},
        {"not a url", false, false},
        {"", false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(http_redirect_allowed(from, c.to, HTTP_REDIRECT_SAME_ORIGIN), c.same_origin) << c.to;
        EXPECT_EQ(http_redirect_allowed(from, c.to, HTTP_REDIRECT_WEB), c.web) << c.to;
        // The strictest rule refuses even the targets that the other two accept.
        EXPECT_FALSE(http_redirect_allowed(from, c.to, HTTP_REDIRECT_NEVER)) << c.to;
    }
    // Plain http may move up to https, or stay on http for pictures.
    EXPECT_TRUE(http_redirect_allowed("http://service.test/a", "https://cdn.test/b", HTTP_REDIRECT_WEB));
    EXPECT_TRUE(http_redirect_allowed("http://service.test/a", "http://cdn.test/b", HTTP_REDIRECT_WEB));
    // Port 80 is the default of http, so writing it out does not change the origin.
    EXPECT_TRUE(http_redirect_allowed("http://service.test/a", "http://service.test:80/b", HTTP_REDIRECT_SAME_ORIGIN));
    // The scheme is part of the origin: the step up to https that the web rule allows is refused
    // here, although the host is the same.
    EXPECT_FALSE(http_redirect_allowed("http://service.test/a", "https://service.test/b", HTTP_REDIRECT_SAME_ORIGIN));
    // Without a source address there is nothing to compare with, so the answer is no.
    EXPECT_FALSE(http_redirect_allowed(nullptr, "https://service.test/b", HTTP_REDIRECT_WEB));
}

TEST(HttpContentRange, ReadsTheFirstByte)
{
    struct Case {
        const char *line;
        int64_t start;
    } cases[] = {
        {"Content-Range: bytes 100-199/5000\r\n", 100},
        {"content-range:bytes 0-0/1", 0},
        {"Content-Range: BYTES  7-9/*\r\n", 7},
        {"Content-Range: bytes */5000\r\n", -1},
        {"Content-Range: bytes 100/5000\r\n", -1},
        {"Content-Range: items 1-2/3\r\n", -1},
        {"Content-Range: bytes -5-9/10\r\n", -1},
        {"Content-Length: 100\r\n", -1},
        {"Content-Range: bytes 99999999999999999999999-1/2\r\n", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(http_content_range_start(c.line), c.start) << c.line;
}

// The two accessors are not symmetric. Text is returned for JSON strings only, so the integer 42
// reads as "". The integer accessor also reads strings, up to the first character that is not part
// of the number: "-12x" gives -12 and "  7" gives 7. Reals lose their fraction towards zero, so
// -2.9 gives -2 and not -3. Booleans and objects count as 0.
TEST(JsonAccessors, ReadTolerantly)
{
    JsonPtr object = parse(R"({"s":"abc","n":"215000","neg":"-12x","i":42,"r":1500.7,"rn":-2.9,
                               "b":true,"o":{},"lead":"  7","empty":""})");
    struct TextCase {
        const char *key;
        const char *text;
    } texts[] = {{"s", "abc"}, {"n", "215000"}, {"i", ""}, {"o", ""}, {"missing", ""}, {"empty", ""}};
    for (const TextCase &c : texts)
        EXPECT_STREQ(json_get_text(object.get(), c.key), c.text) << c.key;

    struct IntCase {
        const char *key;
        int64_t value;
    } ints[] = {{"n", 215000}, {"neg", -12}, {"i", 42}, {"r", 1500}, {"rn", -2}, {"b", 0},
                {"o", 0},      {"s", 0},     {"lead", 7}, {"missing", 0}};
    for (const IntCase &c : ints)
        EXPECT_EQ(json_get_int(object.get(), c.key), c.value) << c.key;

    // A null pointer or a value that is not an object behaves like a missing key, so callers can
    // chain a lookup without checking the container first.
    JsonPtr array = parse("[1]");
    EXPECT_STREQ(json_get_text(nullptr, "s"), "");
    EXPECT_STREQ(json_get_text(array.get(), "s"), "");
    EXPECT_EQ(json_get_int(nullptr, "i"), 0);
    EXPECT_EQ(json_get_int(array.get(), "i"), 0);
}

// json_object_get only lends its result, which would die with the parent. json_hold adds a
// reference of its own, so the count is 2 while both owners exist and 1 once the parent is gone.
TEST(JsonOwners, HoldKeepsABorrowedValueAlive)
{
    JsonPtr parent = parse(R"({"child":{"k":"v"}})");
    JsonPtr child = json_hold(json_object_get(parent.get(), "child"));
    EXPECT_EQ(child->refcount, 2u);
    parent.reset();
    EXPECT_EQ(child->refcount, 1u);
    EXPECT_STREQ(json_get_text(child.get(), "k"), "v");
    // Moving hands over the reference without touching the count and leaves the source empty.
    JsonPtr moved = std::move(child);
    EXPECT_FALSE(child);
    EXPECT_EQ(moved->refcount, 1u);
}

// Frees made by jansson away from the thread that runs the test.
std::thread::id g_test_thread;
// Atomic, because the background thread raises this counter while the test thread may be using it.
std::atomic<int> g_frees_elsewhere{0};
std::atomic<int> g_frees_here{0};

// Only frees are counted; this function exists because jansson takes its two allocation functions
// as a pair.
void *counting_malloc(size_t size)
{
    return std::malloc(size);
}

// Sorts each free by the thread that makes it, which shows where jansson took a value apart.
void counting_free(void *pointer)
{
    // Freeing null releases nothing and is not counted. The conditional yields the chosen counter
    // itself, so the increment applies to that one.
    if (pointer != nullptr)
        (std::this_thread::get_id() == g_test_thread ? g_frees_here : g_frees_elsewhere)++;
    std::free(pointer);
}

// A large list given up is freed by the background thread, never by the caller's, and
// members still held elsewhere (the queue's tracks) survive it; a small value or
// anything but an array is dropped at once, on the caller's thread.
TEST(JsonOwners, LargeListsAreFreedOffTheCallersThread)
{
    // Must be set before counting_free is installed, since every count is decided by comparing
    // with this id.
    g_test_thread = std::this_thread::get_id();
    json_set_alloc_funcs(counting_malloc, counting_free);
    // The lengths sit on both sides of the limit: a list of exactly JSON_RELEASE_LATER_MIN items
    // goes to the background, one item fewer is freed at once.
    struct Case {
        size_t length;
        bool elsewhere;
    } cases[] = {{JSON_RELEASE_LATER_MIN, true}, {100000, true}, {JSON_RELEASE_LATER_MIN - 1, false}, {0, false}};
    for (const Case &c : cases) {
        JsonPtr list = json_adopt(json_array());
        for (size_t i = 0; i < c.length; ++i)
            json_array_append_new(list.get(), json_pack("{s:s,s:i}", "id", ("id-" + std::to_string(i)).c_str(),
                                                        "durationMs", 1000));
        // Holds the last member in addition to the list's own reference, as a queue would. An
        // empty list has no member to hold.
        JsonPtr kept = c.length > 0 ? json_hold(json_array_get(list.get(), c.length - 1)) : JsonPtr();
        // Building the list can free memory on this thread too, so counting starts only when the
        // list is complete.
        g_frees_here = 0;
        g_frees_elsewhere = 0;
        json_release_later(std::move(list));
        // The reference has passed to the release function, so the caller's pointer must be empty.
        EXPECT_FALSE(list);
        // Waits for the background frees to end; without this the counters and the kept member's
        // refcount could be read too early.
        json_release_wait();
        if (c.elsewhere) {
            // Not one free may happen on this thread, because the point is to spare the caller the
            // cost of a large list.
            EXPECT_EQ(g_frees_here, 0) << c.length;
            // A lower bound, as the number of blocks per item is jansson's affair. Each item needs
            // several, so the one member still held does not bring the total below the length.
            EXPECT_GE(g_frees_elsewhere, static_cast<int>(c.length)) << c.length;
        } else {
            EXPECT_EQ(g_frees_elsewhere, 0) << c.length;
            EXPECT_GT(g_frees_here, 0) << c.length;
        }
        if (kept) {
            // The list's reference is gone and only this one is left, with the member's content
            // intact.
            EXPECT_EQ(kept->refcount, 1u) << c.length;
            EXPECT_STREQ(json_get_text(kept.get(), "id"), ("id-" + std::to_string(c.length - 1)).c_str());
        }
    }
    // An object takes the direct path whatever its size, so the frees show up on this thread
    // without a wait.
    g_frees_here = 0;
    json_release_later(json_adopt(json_pack("{s:s}", "id", "x")));
    EXPECT_GT(g_frees_here, 0);
    // An empty pointer is accepted, and waiting with nothing queued returns.
    json_release_later(JsonPtr());
    json_release_wait();
    // The allocation functions are global to jansson, so they are put back for the tests that
    // follow. Both pairs end in malloc and free, so a value made under one can be freed under the
    // other.
    json_set_alloc_funcs(std::malloc, std::free);
}

TEST(TrackDuration, FollowsTheDurationRules)
{
    struct Case {
        const char *track;
        int32_t ms;
    } cases[] = {
        {R"({"duration":"3:45"})", 225000},
        {R"({"duration":"1:02:03"})", 3723000},
        {R"({"duration":"45"})", 45000},
        {R"({"duration":"3:"})", 3000},
        {R"({"duration":"1:02:03:04"})", 3723000},
        {R"({"duration":""})", 0},
        {R"({"durationMs":0,"duration":"2:00"})", 120000},
        {R"({"durationMs":1500.7})", 1500},
        {R"({"durationMs":215000,"duration":"9:99"})", 215000},
        {R"({"durationMs":"215000"})", 0},
        {R"({"durationMs":"215000","duration":"1:00"})", 60000},
        {R"({"duration":200.9})", 200900},
        {R"({"durationMs":-5,"duration":7})", 7000},
        {R"({"durationMs":-5})", 0},
        {R"({"duration":"-3"})", 0},
        {R"({"durationMs":1e30})", INT32_MAX},
        {R"({"duration":"99999999999:00:00"})", INT32_MAX},
        {R"({})", 0},
    };
    for (const Case &c : cases) {
        JsonPtr track = parse(c.track);
        EXPECT_EQ(track_duration_ms(track.get()), c.ms) << c.track;
    }
}

// "id" is used only when it is a string that is not empty; otherwise "videoId" takes its place, as
// for the numeric id 7. With neither, or with a value that is not an object, the parse fails and
// the record holds no source.
TEST(TrackParse, TakesIdOrVideoIdAndHoldsTheSource)
{
    struct Case {
        const char *track;
        bool parsed;
        const char *id;
    } cases[] = {
        {R"({"id":"abc","title":"T","artist":"A","album":"B","durationMs":1000})", true, "abc"},
        {R"({"videoId":"dQw4w9WgXcQ"})", true, "dQw4w9WgXcQ"},
        {R"({"id":"","videoId":"v1"})", true, "v1"},
        {R"({"id":7,"videoId":"v2"})", true, "v2"},
        {R"({"id":"","videoId":""})", false, ""},
        {R"({"title":"no id"})", false, ""},
        {R"(["abc"])", false, ""},
        {R"("abc")", false, ""},
    };
    for (const Case &c : cases) {
        JsonPtr value = parse(c.track);
        TrackRecord record;
        EXPECT_EQ(track_parse(value.get(), record), c.parsed) << c.track;
        EXPECT_EQ(record.id, c.id) << c.track;
        EXPECT_EQ(static_cast<bool>(record.source), c.parsed) << c.track;
    }

    // Kept outside the record so that the reference count can show who holds the value.
    JsonPtr value = parse(R"({"id":"abc","title":"T","artist":"A","album":"B","duration":"1:00"})");
    TrackRecord record;
    ASSERT_TRUE(track_parse(value.get(), record));
    EXPECT_EQ(record.title, "T");
    EXPECT_EQ(record.artist, "A");
    EXPECT_EQ(record.album, "B");
    EXPECT_EQ(record.duration_ms, 60000);
    // The record refers to the very same JSON value, not to a copy, and holds its own reference:
    // one here and one there make 2.
    EXPECT_EQ(record.source.get(), value.get());
    EXPECT_EQ(value->refcount, 2u);
    // A failed parse empties a record that held another track.
    JsonPtr bad = parse("[]");
    EXPECT_FALSE(track_parse(bad.get(), record));
    // Back to 1: clearing the record also gave up its hold on the earlier track.
    EXPECT_EQ(value->refcount, 1u);
    EXPECT_EQ(record.title, "");
    EXPECT_EQ(record.duration_ms, 0);
}

// An integer id is written out in decimal, sign included, so 42 and "42" give the same record. A
// real such as 1.5 is not taken as an id, and a username that is not a string is left empty.
// Nothing here makes the parse fail; unusable members simply read as "".
TEST(UserRecord, TakesStringOrIntegerId)
{
    struct Case {
        const char *user;
        const char *username;
        const char *id;
    } cases[] = {
        {R"({"username":"demo","id":"u-1"})", "demo", "u-1"},
        {R"({"username":"demo","id":42})", "demo", "42"},
        {R"({"id":-7})", "", "-7"},
        {R"({"username":5,"id":1.5})", "", ""},
        {R"({})", "", ""},
    };
    for (const Case &c : cases) {
        JsonPtr user = parse(c.user);
        UserRecord record;
        auth_parse_user(user.get(), record);
        EXPECT_STREQ(record.username, c.username) << c.user;
        EXPECT_STREQ(record.id, c.id) << c.user;
    }
    // Overlong members are cut to the record's 127 bytes.
    std::string long_name(300, 'n');
    JsonPtr user = json_adopt(json_pack("{s:s, s:s}", "username", long_name.c_str(), "id", long_name.c_str()));
    UserRecord record;
    auth_parse_user(user.get(), record);
    EXPECT_EQ(strlen(record.username), 127u);
    EXPECT_EQ(strlen(record.id), 127u);
}

// A timed line needs a numeric "time". Of the four entries in the first case, "2" as a string and
// the entry without a time are dropped, which leaves 2. A missing text is no reason to drop a
// line. Members of the wrong type count as absent, but a top-level value that is not an object
// makes the whole parse fail.
TEST(LyricsParse, KeepsTimedLinesAndPlainText)
{
    struct Case {
        const char *answer;
        bool parsed;
        size_t lines;
        const char *plain;
    } cases[] = {
        {R"({"synced":[{"time":1.5,"text":"a"},{"time":"2","text":"b"},{"time":3},{"text":"c"}],"lyrics":"p"})",
         true, 2, "p"},
        {R"({"synced":[],"lyrics":""})", true, 0, ""},
        {R"({})", true, 0, ""},
        {R"({"synced":{"time":1},"lyrics":7})", true, 0, ""},
        {R"({"synced":[{"time":0,"text":"x"}]})", true, 1, ""},
        {R"([{"time":1}])", false, 0, ""},
        {R"(null)", false, 0, ""},
    };
    for (const Case &c : cases) {
        JsonPtr answer = parse(c.answer);
        LyricsRecord record;
        // The record starts with old content on purpose: the parse must clear it on success and on
        // failure alike, or lines of the previous track would remain.
        record.plain = "left over";
        record.lines.push_back(LyricsLine{9, "left over"});
        EXPECT_EQ(lyrics_parse(answer.get(), record), c.parsed) << c.answer;
        EXPECT_EQ(record.lines.size(), c.lines) << c.answer;
        EXPECT_EQ(record.plain, c.plain) << c.answer;
    }
    // Checks what the kept lines contain: the middle entry disappears without leaving a gap, so
    // the line at 3 seconds moves up to index 1 with an empty text.
    JsonPtr answer = parse(R"({"synced":[{"time":1.5,"text":"a"},{"time":"2"},{"time":3}]})");
    LyricsRecord record;
    ASSERT_TRUE(lyrics_parse(answer.get(), record));
    ASSERT_EQ(record.lines.size(), 2u);
    EXPECT_DOUBLE_EQ(record.lines[0].time, 1.5);
    EXPECT_EQ(record.lines[0].text, "a");
    EXPECT_DOUBLE_EQ(record.lines[1].time, 3.0);
    EXPECT_EQ(record.lines[1].text, "");
}

// The slash in the id must be escaped to stay inside one path segment, and the "&" in the artist
// would otherwise begin a new parameter. The duration is sent in whole seconds, cut and not
// rounded: 215999 ms gives 215.
TEST(LyricsPath, EscapesEveryValue)
{
    JsonPtr value = parse(R"({"id":"a/b","title":"Ça va?","artist":"A & B","durationMs":215999})");
    TrackRecord track;
    ASSERT_TRUE(track_parse(value.get(), track));
    char path[1500];
    lyrics_path(track, path, sizeof path);
    EXPECT_STREQ(path, "/api/lyrics/a%2Fb?title=%C3%87a%20va%3F&artist=A%20%26%20B&duration=215");
}

// A "streamUrl" that is accepted is appended to the origin as it stands, with its query. Missing,
// empty, not a string or not a plain path, it gives way to the catalogue path built from the
// escaped id.
TEST(StreamUrlFor, UsesStreamUrlOrTheCatalogueStreamPath)
{
    // All trailing slashes are removed, so a path that starts with a slash can be appended without
    // doubling it.
    api_set_origin("https://service.test///");
    EXPECT_EQ(api_origin(), "https://service.test");
    // The double backslash is a JSON escape inside a raw string, so the parsed value starts with a
    // slash and one backslash, a pair that some URL parsers read as "//". The "@" after a leading
    // slash is harmless, since the host has already ended there.
    struct Case {
        const char *track;
        const char *url;
    } cases[] = {
        {R"({"id":"abc"})", "https://service.test/api/stream/mp3/abc"},
        {R"({"id":"a b/é","streamUrl":""})", "https://service.test/api/stream/mp3/a%20b%2F%C3%A9"},
        {R"({"id":"x","streamUrl":"/api/radio-stations/stream/s1?format=mp3"})",
         "https://service.test/api/radio-stations/stream/s1?format=mp3"},
        {R"({"id":"x","streamUrl":7})", "https://service.test/api/stream/mp3/x"},
        // Only a path on the origin is joined: nothing in "streamUrl" can change the host
        // or the port the token is sent to.
        {R"({"id":"x","streamUrl":"@other.test/a.mp3"})", "https://service.test/api/stream/mp3/x"},
        {R"({"id":"x","streamUrl":":9000/a.mp3"})", "https://service.test/api/stream/mp3/x"},
        {R"({"id":"x","streamUrl":".other.test/a.mp3"})", "https://service.test/api/stream/mp3/x"},
        {R"({"id":"x","streamUrl":"//other.test/a.mp3"})", "https://service.test/api/stream/mp3/x"},
        {R"({"id":"x","streamUrl":"/\\other.test/a.mp3"})", "https://service.test/api/stream/mp3/x"},
        {R"({"id":"x","streamUrl":"https://other.test/a.mp3"})", "https://service.test/api/stream/mp3/x"},
        {R"({"id":"x","streamUrl":"api/stream/mp3/y"})", "https://service.test/api/stream/mp3/x"},
        {R"({"id":"x","streamUrl":"/@other.test/a.mp3"})", "https://service.test/@other.test/a.mp3"},
        {R"({})", "https://service.test/api/stream/mp3/"},
    };
    for (const Case &c : cases) {
        JsonPtr track = parse(c.track);
        char url[2048];
        track_stream_url(track.get(), url, sizeof url);
        EXPECT_STREQ(url, c.url) << c.track;
    }
    char small[16];
    JsonPtr track = parse(R"({"id":"abc"})");
    track_stream_url(track.get(), small, sizeof small);
    EXPECT_STREQ(small, "https://service");
    // The origin is shared by the whole program, so it is emptied again for the tests that follow.
    api_set_origin("");
}

// Values over the limit are shortened, not rejected: 400 characters leave API_ORIGIN_MAX, and 300
// leave API_TOKEN_MAX. A shortened token still counts as present; only an empty one means that
// there is none.
TEST(Settings, OriginAndTokenAreBounded)
{
    api_set_origin(std::string(400, 'o') + "/");
    EXPECT_EQ(api_origin().size(), API_ORIGIN_MAX);
    api_set_token(std::string(300, 't'));
    // One byte more than the longest token, for the terminator, so that the copy itself cuts
    // nothing.
    char token[API_TOKEN_MAX + 1];
    api_copy_token(token, sizeof token);
    EXPECT_EQ(strlen(token), API_TOKEN_MAX);
    EXPECT_TRUE(api_has_token());
    api_set_token("");
    EXPECT_FALSE(api_has_token());
    api_set_origin("");
}

// Guards the table against slips when a row is added or moved.
TEST(EndpointCatalogue, RowsAreIndexedAndWellFormed)
{
    std::set<std::string> seen;
    for (int i = 0; i < EP_COUNT; i++) {
        const Endpoint &row = ENDPOINT_TABLE[i];
        // Code looks rows up with the id as the index, so a row out of place would give a call
        // another call's method and path.
        EXPECT_EQ(row.id, i);
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(std::string(row.path).rfind("/api/", 0), 0u) << row.path;
        // insert reports false for a pair already present. Two rows may share a path as long as
        // their methods differ.
        EXPECT_TRUE(seen.insert(std::string(row.method) + " " + row.path).second) << row.path;
        // A member list must be there exactly when the body kind relies on it: without one the
        // check would have nothing to go by, and with another kind it would have no meaning.
        EXPECT_EQ(row.body == BODY_MEMBERS, row.members != nullptr) << row.path;
        if (std::string(row.method) == "GET") {
            EXPECT_EQ(row.body, BODY_NONE) << row.path;
        }
    }
}

// The number of arguments must match the row exactly, one too many being refused like one too few.
// Each argument is escaped before it goes in, so "a/b c" remains a single segment. The lyrics
// duration must also consist of digits, which rules out "2x" and the empty text. In these refusals
// the buffer ends up empty.
TEST(EndpointPath, EscapesArgumentsAndChecksTheirCount)
{
    struct Case {
        EndpointId id;
        // The arrays behind these lists live as long as cases does, because aggregate
        // initialisation extends them like a temporary bound to a reference.
        std::initializer_list<std::string_view> args;
        bool ok;
        const char *path;
    } cases[] = {
        {EP_LIKED, {}, true, "/api/liked"},
        {EP_LIKED_REMOVE, {"a/b c"}, true, "/api/liked/a%2Fb%20c"},
        {EP_PLAYLIST_REMOVE_TRACK, {"p1", "t?1"}, true, "/api/playlists/p1/tracks/t%3F1"},
        {EP_SEARCH, {"songs", "é & co"}, true, "/api/search?type=songs&q=%C3%A9%20%26%20co"},
        {EP_LYRICS, {"id", "t", "a", "215"}, true, "/api/lyrics/id?title=t&artist=a&duration=215"},
        {EP_LYRICS, {"id", "t", "a", "2x"}, false, ""},
        {EP_LYRICS, {"id", "t", "a", ""}, false, ""},
        {EP_LIKED_REMOVE, {}, false, ""},
        {EP_LIKED, {"extra"}, false, ""},
        {EP_STATS, {"4weeks"}, true, "/api/stats?range=4weeks"},
    };
    for (const Case &c : cases) {
        char path[1500];
        EXPECT_EQ(endpoint_path(c.id, c.args, path, sizeof path), c.ok) << ENDPOINT_TABLE[c.id].path;
        EXPECT_STREQ(path, c.path);
    }
    // "/api/liked/" takes 11 characters and the terminator the twelfth byte, so there is no room
    // for the argument. The cut path stays in the buffer, which means callers must go by the
    // result and not by the text.
    char small[12];
    EXPECT_FALSE(endpoint_path(EP_LIKED_REMOVE, {"abcdef"}, small, sizeof small));
    EXPECT_STREQ(small, "/api/liked/");
}

// Presence of the required members is what counts: an "itemId" of null is enough, while an album
// without its "year" is refused. For the settings one known member suffices, and an unknown one
// such as "volume" is refused. EP_DAILY takes an object, but only an empty one. A row without a
// body refuses even "{}", and an array never stands in for an object.
TEST(EndpointBody, MatchesTheKindOfEachCall)
{
    struct Case {
        EndpointId id;
        const char *body; // nullptr: no body
        bool fits;
    } cases[] = {
        {EP_LIKED, nullptr, true},
        {EP_LIKED, "{}", false},
        {EP_LIKED_ADD, R"({"id":"t1","title":"x"})", true},
        {EP_LIKED_ADD, R"({"title":"x"})", false},
        {EP_LIKED_ADD, nullptr, false},
        {EP_PLAYLIST_CREATE, R"({"name":"n"})", true},
        {EP_PLAYLIST_CREATE, R"({"title":"n"})", false},
        {EP_SETTINGS_UPDATE, R"({"theme":"dark"})", true},
        {EP_SETTINGS_UPDATE, R"({"discoverable":false})", true},
        {EP_SETTINGS_UPDATE, R"({"volume":1})", false},
        {EP_DAILY, "{}", true},
        {EP_DAILY, R"({"x":1})", false},
        {EP_LIKED_ALBUM_ADD, R"({"albumId":"a","name":"n","artist":"r","thumbnail":"t","year":2001})", true},
        {EP_LIKED_ALBUM_ADD, R"({"albumId":"a","name":"n","artist":"r","thumbnail":"t"})", false},
        {EP_EQUIP, R"({"type":"badge","itemId":null})", true},
        {EP_STATS_PLAY, R"({"track":{"id":"t"},"listenedMs":1000,"ticket":"k"})", true},
        {EP_RADIO_AUTOPLAY, R"({"seeds":[],"exclude":[],"limit":20})", true},
        {EP_RADIO_AUTOPLAY, R"([])", false},
    };
    for (const Case &c : cases) {
        // An empty pointer hands null to the check, which is how a call without a body is
        // expressed.
        JsonPtr body = c.body != nullptr ? parse(c.body) : JsonPtr();
        EXPECT_EQ(endpoint_body_fits(c.id, body.get()), c.fits) << ENDPOINT_TABLE[c.id].path << " " << (c.body ? c.body : "-");
    }
}

// The fit is checked before anything is handed on. This test starts no pool, so true says that the
// call was accepted for its row, not that a request went out. The completion is null, which
// submitting allows.
TEST(EndpointSubmit, QueuesOnlyCallsThatFitTheRow)
{
    struct Case {
        EndpointId id;
        const char *body; // nullptr: no body
        bool queued;
    } cases[] = {
        {EP_LIKED, nullptr, true},
        {EP_LIKED, "{}", false},
        {EP_PLAYLIST_CREATE, R"({"name":"n"})", true},
        // The workers always send the bearer token: the sign-in cannot be queued.
        {EP_AUTH_TOKEN, R"({"identifier":"demo","password":"demo"})", false},
    };
    for (const Case &c : cases) {
        JsonPtr body = c.body != nullptr ? parse(c.body) : JsonPtr();
        EXPECT_EQ(endpoint_submit(c.id, {}, std::move(body), nullptr, ApiContext{}), c.queued) << ENDPOINT_TABLE[c.id].path;
    }
}

} // namespace

// The argument is always escaped as one value. For a podcast that is a whole address, so its own
// "?", "&" and "=" must not be read as part of the outer query. The station's "?format=mp3"
// belongs to the fixed text of the path and stays as it is.
TEST(EndpointStreamPath, EscapesTheArgumentAndRefusesWhatDoesNotFit)
{
    struct Case {
        StreamId id;
        const char *arg;
        const char *path;
    } cases[] = {
        {STREAM_TRACK, "a b/é", "/api/stream/mp3/a%20b%2F%C3%A9"},
        {STREAM_STATION, "s1", "/api/radio-stations/stream/s1?format=mp3"},
        {STREAM_PODCAST_AUDIO, "https://feed.test/e 1.mp3?x=1&y=2",
         "/api/podcasts/audio?url=https%3A%2F%2Ffeed.test%2Fe%201.mp3%3Fx%3D1%26y%3D2"},
    };
    for (const Case &c : cases) {
        char path[300];
        EXPECT_TRUE(endpoint_stream_path(c.id, c.arg, path, sizeof path)) << c.arg;
        EXPECT_STREQ(path, c.path) << c.arg;
    }
    // Too small even for the fixed part "/api/stream/mp3/", which has 16 characters.
    char small[12];
    EXPECT_FALSE(endpoint_stream_path(STREAM_TRACK, "abcdef", small, sizeof small));
    // STREAM_COUNT is one past the last valid id and must be refused instead of used as an index.
    EXPECT_FALSE(endpoint_stream_path(STREAM_COUNT, "x", small, sizeof small));
    EXPECT_STREQ(small, "");
}

// The ended session is checked first and gives null even when there is an error text, because the
// sign-out has its own message. Otherwise the error is shown, and the fallback only replaces an
// empty one. With no fallback either, the result is "" and not null, so null keeps its single
// meaning: show nothing.
TEST(ApiFailureText, SaysNothingAfterTheSessionEndedElseTheErrorOrTheFallback)
{
    struct Case {
        const char *error;
        bool ended;
        const char *fallback;
        const char *shown; // nullptr: nothing is shown
    } cases[] = {
        {"Erreur du serveur (500)", false, "Album introuvable", "Erreur du serveur (500)"},
        {"", false, "Album introuvable", "Album introuvable"},
        {"", false, nullptr, ""},
        {"Session expirée, reconnecte-toi", true, "Album introuvable", nullptr},
        {"", true, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        ApiContext context;
        ApiResponse response{nullptr, c.ended ? 401 : 500, c.error, context, c.ended};
        const char *shown = api_failure_text(response, c.fallback);
        if (c.shown == nullptr)
            EXPECT_EQ(shown, nullptr) << c.error;
        else
            EXPECT_STREQ(shown, c.shown) << c.error;
    }
}
