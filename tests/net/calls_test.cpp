// The authentication calls, the lyrics call and the endpoint catalogue against the
// local service.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/net/net_fixture.h"
#include "tui/net/api.h"
#include "tui/net/auth.h"
#include "tui/net/endpoint.h"
#include "tui/net/lyrics.h"
#include "tui/net/track.h"

namespace {

// Drives the client's authentication, lyrics and catalogue calls against a service on this
// machine, then checks both sides: the status, text and records the client reports, and the
// requests the service logged. Origin and token are state the calls share, so the api_set_origin
// or api_set_token before a call decides what it tests. Two helpers turn a run-time argument list
// into a catalogue call, which lets one table walk the routes. Most calls return their answer
// directly; the lyrics test instead starts the pool, queues a request and pumps until a callback
// has filled the record.
class CallsTest : public ServiceSuite {
protected:
    void SetUp() override
    {
        ServiceSuite::SetUp();
        // The origin is set again for each test because CurrentUserTellsExpiryFromNetworkFailure
        // leaves it on a host that does not resolve. The base set-up comes first, as service_ is
        // used here.
        api_set_origin(service_->url());
        api_set_token("");
    }
    void TearDown() override
    {
        // Runs after tests that never started a pool as well; only the lyrics test calls
        // api_pool_start.
        api_pool_stop();
        api_set_token("");
    }
};

TEST_F(CallsTest, SignInSendsNoTokenAndReturnsANewOne)
{
    // A recognisable old token has to be in effect before the sign-in: if the call sent it, the
    // log would show an authorization header, and if the call replaced it, the copy below would
    // differ.
    api_set_token("previous-token");
    char token[256] = "";
    UserRecord user;
    char error[200] = "";
    ASSERT_TRUE(auth_sign_in("demo", "demo", token, sizeof token, user, error, sizeof error)) << error;
    EXPECT_NE(token[0], '\0');
    EXPECT_STREQ(user.username, "demo");
    EXPECT_NE(user.id[0], '\0');
    EXPECT_EQ(auth_last_status(), 200);
    // The token in effect is untouched, and it did not travel with the sign-in.
    char current[256];
    api_copy_token(current, sizeof current);
    EXPECT_STREQ(current, "previous-token");
    JsonPtr log = service_->requests();
    // Entry 0 counts on the sign-in being the first request in the log. The entry is borrowed from
    // log, so it may be used only while log lives.
    json_t *sign_in = json_array_get(log.get(), 0);
    EXPECT_STREQ(json_get_text(sign_in, "path"), "/api/auth/token");
    // Jansson also returns NULL when the object itself is missing, so this check means something
    // only because the path check above has shown that the entry is there.
    EXPECT_EQ(json_object_get(json_object_get(sign_in, "headers"), "authorization"), nullptr);
    // The log keeps the body as text, so it is parsed a second time; json_loads returns a new
    // reference, which JsonPtr takes over.
    JsonPtr sent = json_adopt(json_loads(json_get_text(sign_in, "body"), 0, nullptr));
    EXPECT_STREQ(json_get_text(sent.get(), "identifier"), "demo");
    // (The service masks the password in its log.)
    EXPECT_NE(json_object_get(sent.get(), "password"), nullptr);

    // The new token works for the current user.
    api_set_token(token);
    // A second record, so that the id from the current-user call can be compared with the one the
    // sign-in returned.
    UserRecord me;
    ASSERT_TRUE(auth_current_user(me, error, sizeof error)) << error;
    EXPECT_STREQ(me.username, "demo");
    EXPECT_STREQ(me.id, user.id);
    EXPECT_TRUE(auth_sign_out());
}

TEST_F(CallsTest, SignInFailuresCarryTheirTexts)
{
    // An empty rule leaves the service to judge the wrong password itself; status -1 then stands
    // for any code from 400 up. Both 500 rows expect the same sentence, so the service's own "x"
    // must not reach the user. The two 200 rows show that a good status is not enough: without a
    // usable body the sign-in fails while auth_last_status stays 200.
    struct Case {
        const char *rule;
        const char *password;
        int status;
        const char *error; // nullptr: the service's own text, not empty
    } cases[] = {
        {"", "wrong", -1, nullptr},
        {R"({"path":"/api/auth/token","status":500})", "demo", 500,
         "Ce compte n'a pas de mot de passe : connecte-toi dans l'application"},
        {R"({"path":"/api/auth/token","status":500,"error":"x"})", "demo", 500,
         "Ce compte n'a pas de mot de passe : connecte-toi dans l'application"},
        {R"({"path":"/api/auth/token","status":200})", "demo", 200, "Réponse inattendue du serveur"},
        {R"({"path":"/api/auth/token","body_bytes":40})", "demo", 200, "Réponse inattendue du serveur"},
        {R"({"path":"/api/auth/token","status":503})", "demo", 503, "Erreur du serveur (503)"},
    };
    for (const Case &c : cases) {
        // The faults are given as a JSON array, so the empty rule of the first case becomes "[]".
        service_->faults(std::string("[") + c.rule + "]");
        // Filled beforehand so that the check for an empty string proves that a failed sign-in
        // clears the caller's buffer, instead of leaving an older token in it.
        char token[256] = "stale";
        UserRecord user;
        char error[200] = "";
        EXPECT_FALSE(auth_sign_in("demo", c.password, token, sizeof token, user, error, sizeof error)) << c.rule;
        EXPECT_STREQ(token, "") << c.rule;
        if (c.status >= 0)
            EXPECT_EQ(auth_last_status(), c.status) << c.rule;
        else
            EXPECT_GE(auth_last_status(), 400);
        if (c.error != nullptr)
            EXPECT_STREQ(error, c.error) << c.rule;
        else
            EXPECT_STRNE(error, "");
    }
}

TEST_F(CallsTest, CurrentUserTellsExpiryFromNetworkFailure)
{
    char error[200] = "";
    UserRecord user;
    // Three causes are told apart by status: a token the service rejects gives 401, an answer that
    // holds no user is also reported as 401, and no answer at all gives 0.
    api_set_token("not-a-token");
    EXPECT_FALSE(auth_current_user(user, error, sizeof error));
    EXPECT_EQ(auth_last_status(), 401);

    api_set_token(service_->token());
    // The token is valid and the service is told to answer 200, so the 401 expected below is set
    // by the client: it treats a success it cannot read a user from as an ended session.
    service_->faults(R"([{"path":"/api/auth/me","status":200}])");
    EXPECT_FALSE(auth_current_user(user, error, sizeof error));
    EXPECT_EQ(auth_last_status(), 401);
    EXPECT_STREQ(error, "Session expirée, reconnecte-toi");

    // The top-level domain .invalid is reserved and does not resolve, so the call fails before any
    // HTTP status exists.
    api_set_origin("http://tunora-test.invalid");
    EXPECT_FALSE(auth_current_user(user, error, sizeof error));
    EXPECT_EQ(auth_last_status(), 0);
    EXPECT_STREQ(error, "Pas de connexion à Internet");
}

// Issues call id with a run-time list of arguments.
JsonPtr call_row(EndpointId id, const std::vector<std::string> &a, const json_t *body, int &status, char *error,
                 size_t size)
{
    // A braced list has its length fixed in the source, so each argument count needs a branch of
    // its own.
    switch (a.size()) {
    case 0:
        return endpoint_call_sync(id, {}, body, status, error, size);
    case 1:
        return endpoint_call_sync(id, {a[0]}, body, status, error, size);
    case 2:
        return endpoint_call_sync(id, {a[0], a[1]}, body, status, error, size);
    case 3:
        return endpoint_call_sync(id, {a[0], a[1], a[2]}, body, status, error, size);
    // Reads a[0] to a[3], so the list must hold at least four entries, and a fifth would be
    // dropped. The longest row used here is EP_LYRICS, with exactly four.
    default:
        return endpoint_call_sync(id, {a[0], a[1], a[2], a[3]}, body, status, error, size);
    }
}

// Runs one call that must succeed and returns its answer.
JsonPtr must_answer(EndpointId id, const std::vector<std::string> &args, const json_t *body = nullptr)
{
    int status = 0;
    char error[200] = "";
    JsonPtr answer = call_row(id, args, body, status, error, sizeof error);
    // ASSERT macros can return from void functions only, so a failure is recorded here and the
    // empty answer still goes back. Callers that cannot go on without it need an ASSERT of their
    // own, as for the track and the playlist id.
    EXPECT_TRUE(answer) << ENDPOINT_TABLE[id].path << ": " << status << " " << error;
    return answer;
}

TEST_F(CallsTest, EveryCatalogueCallReachesItsRoute)
{
    char token[256];
    UserRecord me;
    char error[200] = "";
    ASSERT_TRUE(auth_sign_in("demo", "demo", token, sizeof token, me, error, sizeof error)) << error;
    api_set_token(token);

    // Identifiers of the demo world, found the way the pages find them.
    JsonPtr songs = must_answer(EP_SEARCH, {"songs", "e"});
    // Borrowed from songs, which must therefore outlive the step table: the rows read the track's
    // texts and make deep copies of it for their bodies.
    json_t *track = json_array_get(songs.get(), 0);
    ASSERT_TRUE(json_is_object(track));
    std::string track_id = json_get_text(track, "id");
    JsonPtr name = json_adopt(json_pack("{s:s}", "name", "Essai é/ü"));
    // This playlist is the one the steps later rename, fill, empty and delete, so those rows
    // depend on its id and on their order.
    JsonPtr created = must_answer(EP_PLAYLIST_CREATE, {}, name.get());
    std::string playlist_id = json_get_text(created.get(), "id");
    ASSERT_FALSE(playlist_id.empty());
    JsonPtr users = must_answer(EP_USER_SEARCH, {"a"});
    json_t *other = json_array_get(json_object_get(users.get(), "users"), 0);
    // Falls back to the signed-in user when the search finds nobody, so the user routes still get
    // an id that exists.
    std::string user_id = other != nullptr ? json_get_text(other, "id") : me.id;
    JsonPtr countries = must_answer(EP_RADIO_COUNTRIES, {});
    std::string country = json_get_text(json_array_get(countries.get(), 0), "code");
    JsonPtr podcasts = must_answer(EP_PODCASTS_POPULAR, {});
    std::string feed = json_get_text(json_array_get(podcasts.get(), 0), "feedUrl");
    JsonPtr start = json_adopt(json_pack("{s:{s:s}}", "track", "id", track_id.c_str()));
    // The ticket in this answer goes back to the service in the EP_STATS_PLAY step, so the start
    // has to be reported first.
    JsonPtr ticket_answer = must_answer(EP_STATS_PLAY_START, {}, start.get());
    std::string ticket = json_get_text(ticket_answer.get(), "ticket");

    // The rows run in order and build on each other: a like is added before it is removed, and the
    // playlist is deleted after its other steps. EP_AUTH_LOGOUT stands last because the loop
    // accepts no 401, and a row after it would use a token that has been signed out.
    struct Step {
        EndpointId id;
        std::vector<std::string> args;
        json_t *body;      // taken over by the step
        bool must_succeed; // false: the world's state may refuse it (balance, level)
    } steps[] = {
        {EP_AUTH_ME, {}, nullptr, true},
        {EP_SETTINGS, {}, nullptr, true},
        {EP_SETTINGS_UPDATE, {}, json_pack("{s:b}", "discoverable", 1), true},
        {EP_ECONOMY_ME, {}, nullptr, true},
        {EP_RELEASES, {}, nullptr, true},
        {EP_RELEASES_READ, {}, nullptr, true},
        {EP_FRIENDS_ACTIVITY, {}, nullptr, true},
        {EP_LIKED, {}, nullptr, true},
        {EP_LIKED_ADD, {}, json_deep_copy(track), true},
        {EP_LIKED_REMOVE, {track_id}, nullptr, true},
        {EP_PLAYLISTS, {}, nullptr, true},
        {EP_PLAYLIST_RENAME, {playlist_id}, json_pack("{s:s}", "name", "Autre nom"), true},
        {EP_PLAYLIST_ADD_TRACK, {playlist_id}, json_deep_copy(track), true},
        {EP_PLAYLIST_REMOVE_TRACK, {playlist_id, track_id}, nullptr, true},
        {EP_PLAYLIST_DELETE, {playlist_id}, nullptr, true},
        {EP_PLAYLISTS_COLLABORATIVE, {}, nullptr, true},
        {EP_PLAYLISTS_FOLLOWED, {}, nullptr, true},
        {EP_LIKED_ALBUMS, {}, nullptr, true},
        {EP_LIKED_ALBUM_ADD, {},
         json_pack("{s:s, s:s, s:s, s:s, s:i}", "albumId", json_get_text(track, "albumId"), "name", "Album", "artist",
                   json_get_text(track, "artist"), "thumbnail", json_get_text(track, "thumbnail"), "year", 2001),
         true},
        {EP_LIKED_ALBUM_REMOVE, {json_get_text(track, "albumId")}, nullptr, true},
        {EP_PINNED_ARTISTS, {}, nullptr, true},
        {EP_PINNED_ARTIST_ADD, {},
         json_pack("{s:s, s:s, s:s}", "artistId", json_get_text(track, "artistId"), "name", "Artiste", "thumbnail", ""),
         true},
        {EP_PINNED_ARTIST_REMOVE, {json_get_text(track, "artistId")}, nullptr, true},
        {EP_ALBUM, {json_get_text(track, "albumId")}, nullptr, true},
        {EP_ARTIST, {json_get_text(track, "artistId")}, nullptr, true},
        {EP_USER, {user_id}, nullptr, true},
        {EP_USER_PLAYLISTS, {user_id}, nullptr, true},
        {EP_USER_PLAYLIST, {user_id, "no-such-playlist"}, nullptr, false},
        {EP_SEARCH, {"artists", "e"}, nullptr, true},
        {EP_RECENT, {}, nullptr, true},
        {EP_RADIO_FOR_YOU, {}, nullptr, true},
        {EP_RADIO_MEMORIES, {}, nullptr, true},
        {EP_CHARTS_TOP50, {}, nullptr, true},
        {EP_RADIO_DAILY_MIXES, {}, nullptr, true},
        {EP_RADIO_DISCOVER, {}, nullptr, true},
        {EP_RADIO_TRACK, {track_id}, nullptr, true},
        {EP_RADIO_ARTIST, {json_get_text(track, "artistId")}, nullptr, true},
        {EP_RADIO_AUTOPLAY, {},
         json_pack("{s:[s], s:[], s:i}", "seeds", track_id.c_str(), "exclude", "limit", 20), true},
        {EP_STATS_PLAY, {},
         json_pack("{s:{s:s, s:s, s:s, s:s, s:i}, s:i, s:s}", "track", "id", track_id.c_str(), "title",
                   json_get_text(track, "title"), "artist", json_get_text(track, "artist"), "thumbnail",
                   json_get_text(track, "thumbnail"), "durationMs", 200000, "listenedMs", 30000, "ticket",
                   ticket.c_str()),
         false},
        {EP_NOW_PLAYING, {},
         json_pack("{s:{s:s, s:s, s:s, s:s, s:i}, s:i, s:b}", "track", "id", track_id.c_str(), "title", "t", "artist",
                   "a", "thumbnail", "", "durationMs", 1000, "positionMs", 10, "playing", 1),
         true},
        {EP_LYRICS, {track_id, json_get_text(track, "title"), json_get_text(track, "artist"), "200"}, nullptr, true},
        {EP_PODCASTS_SEARCH, {"a"}, nullptr, true},
        {EP_PODCASTS_EPISODES, {"itunes", feed}, nullptr, true},
        {EP_RADIO_STATIONS, {country}, nullptr, true},
        {EP_SHOP, {}, nullptr, true},
        {EP_BATTLEPASS, {}, nullptr, true},
        {EP_LEADERBOARD, {}, nullptr, true},
        {EP_DAILY, {}, json_object(), false},
        {EP_BUY, {}, json_pack("{s:s}", "itemId", "no-such-item"), false},
        {EP_BATTLEPASS_BUY, {}, json_object(), false},
        {EP_BATTLEPASS_CLAIM, {}, json_pack("{s:i}", "level", 1), false},
        {EP_EQUIP, {}, json_pack("{s:s, s:n}", "type", "badge", "itemId"), false},
        {EP_STATS, {"all"}, nullptr, true},
        {EP_AUTH_LOGOUT, {}, nullptr, true},
    };
    bool issued[EP_COUNT] = {};
    // Marks the calls already made above while the identifiers were gathered, the sign-in among
    // them; they need no row in the table.
    issued[EP_AUTH_TOKEN] = issued[EP_SEARCH] = issued[EP_PLAYLIST_CREATE] = issued[EP_USER_SEARCH] = true;
    issued[EP_RADIO_COUNTRIES] = issued[EP_PODCASTS_POPULAR] = issued[EP_STATS_PLAY_START] = true;
    for (Step &step : steps) {
        // Adopting the body here frees it at the end of the turn; rows without a body pass a null
        // pointer through.
        JsonPtr body = json_adopt(step.body);
        // The id serves as the index, so ENDPOINT_TABLE has to keep the order of the enum.
        const Endpoint &row = ENDPOINT_TABLE[step.id];
        int status = 0;
        char text[200] = "";
        JsonPtr answer = call_row(step.id, step.args, body.get(), status, text, sizeof text);
        // Records that the call was made, whatever came of it; success is judged separately below.
        issued[step.id] = true;
        // The route exists for this method, and the call was signed in.
        EXPECT_NE(status, 0) << row.path << ": " << text;
        EXPECT_NE(status, 401) << row.path;
        EXPECT_NE(status, 405) << row.method << " " << row.path;
        // A 404 by itself is allowed, since rows with made-up ids such as "no-such-playlist" may
        // earn one. Only together with the text "Introuvable" does it count as a route the service
        // does not know.
        EXPECT_FALSE(status == 404 && strcmp(text, "Introuvable") == 0) << row.method << " " << row.path;
        if (step.must_succeed) {
            EXPECT_TRUE(answer) << row.path << ": " << status << " " << text;
            if (row.answer != ANSWER_IGNORED) {
                EXPECT_TRUE(endpoint_answer_fits(step.id, answer.get())) << row.path;
            }
        }
    }
    // Makes the table complete by force: an endpoint added to the enum without a call in this test
    // fails here with its path.
    for (int id = 0; id < EP_COUNT; id++)
        EXPECT_TRUE(issued[id]) << ENDPOINT_TABLE[id].path;
}

LyricsRecord *g_lyrics_target = nullptr; // the record the lyrics call in flight fills

void keep_lyrics(const ApiResponse &response)
{
    // The target is a local of the test's loop, set just before the request, so this must run
    // before that turn of the loop ends.
    LyricsRecord *record = g_lyrics_target;
    EXPECT_EQ(response.status, 200) << response.error;
    EXPECT_TRUE(lyrics_parse(response.answer, *record));
}

TEST_F(CallsTest, LyricsOfACatalogueTrack)
{
    api_set_token(service_->token());
    ASSERT_GT(api_pool_start(4), 0);
    int status = 0;
    char error[200];
    JsonPtr songs = api_call_sync("GET", "/api/search?type=songs&q=e", nullptr, status, error, sizeof error);
    ASSERT_TRUE(json_array_size(songs.get()) > 0) << error;
    // Some track of the catalogue has lyrics; every answer parses.
    size_t with_lyrics = 0;
    for (size_t i = 0; i < json_array_size(songs.get()); i++) {
        TrackRecord track;
        ASSERT_TRUE(track_parse(json_array_get(songs.get(), i), track));
        LyricsRecord record;
        // A marker the parser has to overwrite. It shows that the callback ran and parsed, even
        // for a track whose lyrics turn out to be empty.
        record.plain = "unset";
        g_lyrics_target = &record;
        ASSERT_TRUE(lyrics_request(track, keep_lyrics, ApiContext{}));
        // One request is in flight per turn, so the first pump that reports an answer reports this
        // track's.
        ASSERT_TRUE(wait_for([&] { return api_pump() > 0; }));
        EXPECT_NE(record.plain, "unset");
        if (!record.lines.empty() || !record.plain.empty())
            with_lyrics++;
        // Starts at 1 to compare neighbours, so lists of no or one line pass untested; equal times
        // are allowed.
        for (size_t k = 1; k < record.lines.size(); k++)
            EXPECT_LE(record.lines[k - 1].time, record.lines[k].time);
    }
    EXPECT_GT(with_lyrics, 0u);
    JsonPtr log = service_->requests();
    // Index 2 counts on two requests being logged before the first lyrics call, the search being
    // one of them. A further call added above would shift it.
    std::string path = json_get_text(json_array_get(log.get(), 2), "path");
    EXPECT_EQ(path.rfind("/api/lyrics/", 0), 0u) << path;
    EXPECT_NE(path.find("&duration="), std::string::npos) << path;
}

} // namespace
