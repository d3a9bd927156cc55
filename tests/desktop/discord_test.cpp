// The Discord presence without a socket or a window: the frame stream, the payloads,
// the activity object byte for byte and the pacing of sends on a simulated clock.
#include "desktop/discord/discord.h"
#include "desktop/discord/presence.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// Exercises the presence code in both directions with no real connection or clock. Incoming bytes
// go through discord_receive, which keeps unfinished frames in a buffer owned by the caller and
// appends events to a list; describe turns that list into one string to compare. Outgoing,
// presence_activity builds the JSON object, discord_command_payload and discord_frame wrap
// commands into bytes, and PresenceSender decides when an activity may go out. The buffer and the
// sender carry state from call to call, so each case starts with new ones.
std::string frame(uint32_t opcode, const std::string &payload)
{
    return discord_frame(opcode, payload);
}

// A frame whose header declares length but carries no payload yet.
std::string header(uint32_t opcode, uint32_t length)
{
    std::string out;
    // Eight bytes: the opcode, then the length, each with its lowest byte first whatever the byte
    // order of the machine. A length of 0x0102 comes out as 02 01 00 00.
    for (uint32_t v : {opcode, length})
        for (int i = 0; i < 4; i++)
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return out;
}

// The data member matters: a READY without one gives no event, as the Events test shows.
const std::string READY = R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1},"nonce":null})";
const std::string JOIN = R"({"cmd":"DISPATCH","evt":"ACTIVITY_JOIN","data":{"secret":"s-1"}})";

// Events as short texts, to compare a whole stream at once.
std::string describe(const std::vector<DiscordEvent> &events)
{
    std::string out;
    for (const DiscordEvent &e : events) {
        // The space goes before each event but the first, so an empty list gives an empty string.
        if (!out.empty())
            out += " ";
        // A dash stands for a missing secret or user id, which keeps it apart from one that is
        // present but empty. The user name has no such flag, so a request with no user at all
        // prints as "REQUEST:-/".
        switch (e.kind) {
        case DISCORD_EVENT_READY:
            out += "READY";
            break;
        case DISCORD_EVENT_JOIN:
            out += "JOIN:" + (e.has_secret ? e.secret : std::string("-"));
            break;
        case DISCORD_EVENT_JOIN_REQUEST:
            out += "REQUEST:" + (e.has_user_id ? e.user_id : std::string("-")) + "/" + e.user_name;
            break;
        }
    }
    return out;
}

// One connection from start to end. reads and results run in parallel, with one result per read,
// while events and left are checked once, after the last read.
struct StreamCase {
    const char *name;
    std::vector<std::string> reads;   // what each read of the socket returned
    std::vector<DiscordReceive> results; // result after each read
    std::string events;               // every event taken, in order
    size_t left;                      // bytes waiting in the buffer at the end
};

TEST(DiscordStream, Frames)
{
    const std::string ready = frame(1, READY);
    const std::string join = frame(1, JOIN);
    // The header is 8 bytes, so a cut at 3 splits it, while cuts at 20 and 30 fall inside the
    // payload. A whole frame followed by 11 bytes of the next gives one event and leaves those 11
    // waiting. A complete frame is used up even when its opcode or JSON is of no interest. A
    // length over DISCORD_PAYLOAD_MAX is refused from the header alone, without waiting for the
    // payload; this empties the buffer but keeps the events taken before it.
    const std::vector<StreamCase> cases = {
        {"whole frame", {ready}, {DISCORD_RECEIVE_OK}, "READY", 0},
        {"split header", {ready.substr(0, 3), ready.substr(3)}, {DISCORD_RECEIVE_OK, DISCORD_RECEIVE_OK}, "READY", 0},
        {"split payload", {ready.substr(0, 20), ready.substr(20, 10), ready.substr(30)},
         {DISCORD_RECEIVE_OK, DISCORD_RECEIVE_OK, DISCORD_RECEIVE_OK}, "READY", 0},
        {"two frames in one read", {ready + join}, {DISCORD_RECEIVE_OK}, "READY JOIN:s-1", 0},
        {"a frame and a half", {ready + join.substr(0, 11), join.substr(11)},
         {DISCORD_RECEIVE_OK, DISCORD_RECEIVE_OK}, "READY JOIN:s-1", 0},
        {"partial frame waits", {ready + join.substr(0, 11)}, {DISCORD_RECEIVE_OK}, "READY", 11},
        {"zero-length frame of another opcode is skipped", {header(3, 0) + ready}, {DISCORD_RECEIVE_OK}, "READY", 0},
        // A well-framed command frame that is not a JSON object is skipped: the frames
        // after it in the same read, and the connection, go on.
        {"zero-length command frame", {header(1, 0) + ready}, {DISCORD_RECEIVE_OK}, "READY", 0},
        {"other opcodes are not answered", {frame(0, READY) + frame(2, JOIN) + frame(3, "x")},
         {DISCORD_RECEIVE_OK}, "", 0},
        {"declared length over the bound", {header(1, DISCORD_PAYLOAD_MAX + 1)}, {DISCORD_RECEIVE_TOO_LONG}, "", 0},
        {"largest length waits for its payload", {header(1, DISCORD_PAYLOAD_MAX) + "{"}, {DISCORD_RECEIVE_OK}, "",
         DISCORD_HEADER_SIZE + 1},
        {"huge length after a good frame", {ready + header(1, 0xffffffffu)}, {DISCORD_RECEIVE_TOO_LONG}, "READY", 0},
        {"junk JSON", {frame(1, "{\"cmd\":") + ready}, {DISCORD_RECEIVE_OK}, "READY", 0},
        {"array payload", {frame(1, "[1,2]") + join}, {DISCORD_RECEIVE_OK}, "JOIN:s-1", 0},
        {"scalar payloads", {frame(1, "\"READY\"") + frame(1, "null") + frame(1, "42") + ready}, {DISCORD_RECEIVE_OK},
         "READY", 0},
        {"junk after a good frame", {ready, frame(1, "not json") + join}, {DISCORD_RECEIVE_OK, DISCORD_RECEIVE_OK},
         "READY JOIN:s-1", 0},
        {"junk then an over-long header still ends the stream", {frame(1, "[]") + header(1, DISCORD_PAYLOAD_MAX + 1)},
         {DISCORD_RECEIVE_TOO_LONG}, "", 0},
    };
    for (const StreamCase &c : cases) {
        // Both live through the whole case: the buffer carries a partial frame to the next read,
        // and events collects across reads.
        std::string buffer;
        std::vector<DiscordEvent> events;
        // The loop indexes results by read number, so a shorter list would be read past its end.
        ASSERT_EQ(c.reads.size(), c.results.size()) << c.name;
        for (size_t i = 0; i < c.reads.size(); i++)
            EXPECT_EQ(discord_receive(buffer, c.reads[i], events), c.results[i]) << c.name << ", read " << i;
        EXPECT_EQ(describe(events), c.events) << c.name;
        EXPECT_EQ(buffer.size(), c.left) << c.name;
    }
}

TEST(DiscordStream, BufferStaysBoundedOnAFloodOfBytes)
{
    // A peer that declares the largest payload and sends it in reads of 4 KiB holds at
    // most one frame; the next header over the bound ends the stream.
    std::string buffer;
    std::vector<DiscordEvent> events;
    // The JSON around the padding takes 8 + 2 = 10 bytes, so the payload is exactly
    // DISCORD_PAYLOAD_MAX long, the largest length accepted.
    std::string payload = "{\"pad\":\"" + std::string(DISCORD_PAYLOAD_MAX - 10, 'x') + "\"}";
    std::string stream = frame(1, payload) + header(1, DISCORD_PAYLOAD_MAX + 1) + std::string(8192, 'y');
    DiscordReceive result = DISCORD_RECEIVE_OK;
    size_t largest = 0;
    // substr shortens the last piece by itself, so the end of the stream needs no special case.
    // The loop stops at the first refusal, as nothing after it can be read as a frame.
    for (size_t at = 0; at < stream.size() && result == DISCORD_RECEIVE_OK; at += 4096) {
        result = discord_receive(buffer, std::string_view(stream).substr(at, 4096), events);
        largest = std::max(largest, buffer.size());
    }
    EXPECT_EQ(result, DISCORD_RECEIVE_TOO_LONG);
    // largest is sampled after each call and so measures what is held between reads. The bound
    // leaves room for one whole frame plus one read.
    EXPECT_LE(largest, DISCORD_HEADER_SIZE + DISCORD_PAYLOAD_MAX + 4096);
    // Refusing a length also drops the bytes already held.
    EXPECT_TRUE(buffer.empty());
}

TEST(DiscordStream, Events)
{
    // An event needs cmd DISPATCH, a handled evt and a data member. Gaps inside data do not cancel
    // it: a secret that is absent, or is the number 5, still gives a JOIN, with has_secret false.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {JOIN, "JOIN:s-1"},
        {R"({"cmd":"DISPATCH","evt":"ACTIVITY_JOIN","data":{}})", "JOIN:-"},
        {R"({"cmd":"DISPATCH","evt":"ACTIVITY_JOIN","data":{"secret":5}})", "JOIN:-"},
        {R"({"cmd":"DISPATCH","evt":"ACTIVITY_JOIN_REQUEST","data":{"user":{"id":"42","username":"ami"}}})",
         "REQUEST:42/ami"},
        {R"({"cmd":"DISPATCH","evt":"ACTIVITY_JOIN_REQUEST","data":{"user":{"username":"ami"}}})", "REQUEST:-/ami"},
        {R"({"cmd":"DISPATCH","evt":"ACTIVITY_JOIN_REQUEST","data":{}})", "REQUEST:-/"},
        {R"({"cmd":"DISPATCH","evt":"READY"})", ""},                       // no data
        {R"({"cmd":"SUBSCRIBE","evt":"READY","data":{}})", ""},             // not a dispatch
        {R"({"cmd":"DISPATCH","evt":"ACTIVITY_SPECTATE","data":{}})", ""}, // not handled
        {R"({"cmd":"DISPATCH","evt":7,"data":{}})", ""},
    };
    for (const auto &[payload, expected] : cases) {
        std::string buffer;
        std::vector<DiscordEvent> events;
        // A payload that gives no event is still a good frame, so the result stays OK.
        EXPECT_EQ(discord_receive(buffer, frame(1, payload), events), DISCORD_RECEIVE_OK) << payload;
        EXPECT_EQ(describe(events), expected) << payload;
    }
}

TEST(DiscordWire, FramesAndPayloads)
{
    // 0x0102 is 258 bytes. Its two low bytes differ, so the test would notice a swapped byte
    // order. The explicit size 8 is needed because a literal would otherwise end at its first NUL.
    EXPECT_EQ(discord_frame(1, std::string(0x0102, 'a')).substr(0, 8), std::string("\x01\0\0\0\x02\x01\0\0", 8));
    // Eight header bytes and the two of the payload make 10.
    EXPECT_EQ(discord_frame(0, "{}"), std::string("\0\0\0\0\x02\0\0\0{}", 10));
    EXPECT_EQ(discord_handshake_payload("1234567890123456789"), R"({"v":1,"client_id":"1234567890123456789"})");
    // discord_command_payload leaves this reference with the caller, so the test releases it
    // itself below.
    json_t *args = json_pack("{s:s}", "evt", "ACTIVITY_JOIN");
    EXPECT_EQ(discord_command_payload("SUBSCRIBE", args, "3f1c0a52-9a7e-4c1b-8d35-0e1f2a3b4c5d"),
              R"({"cmd":"SUBSCRIBE","args":{"evt":"ACTIVITY_JOIN"},"nonce":"3f1c0a52-9a7e-4c1b-8d35-0e1f2a3b4c5d"})");
    json_decref(args);
}

TEST(DiscordWire, LoggedCommandsHideSecrets)
{
    // Only the join secret is replaced; everything else keeps its text and order, and a command
    // without secrets or without an activity comes back unchanged. The expected text uses the
    // delimiter j because "(hidden)" contains the two characters that would close a plain raw
    // string.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"cmd":"SET_ACTIVITY","args":{"activity":{"type":0,"secrets":{"join":"j-1"}},"pid":7},"nonce":"n"})",
         R"j({"cmd":"SET_ACTIVITY","args":{"activity":{"type":0,"secrets":{"join":"(hidden)"}},"pid":7},"nonce":"n"})j"},
        {R"({"cmd":"SET_ACTIVITY","args":{"activity":{"type":2},"pid":7},"nonce":"n"})",
         R"({"cmd":"SET_ACTIVITY","args":{"activity":{"type":2},"pid":7},"nonce":"n"})"},
        {R"({"cmd":"SET_ACTIVITY","args":{"pid":7},"nonce":"n"})", R"({"cmd":"SET_ACTIVITY","args":{"pid":7},"nonce":"n"})"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(discord_loggable(in), out) << in;
}

TEST(DiscordWire, CandidateFolders)
{
    // Only the first argument is expanded with application subfolders: /run/user/7 gives eight
    // entries, /var/tmp/me just itself. The empty and the null argument are skipped, and /tmp
    // comes last without being passed. The vectors are compared whole, so the order of the folders
    // counts too.
    std::vector<std::string> dirs = discord_candidate_dirs("/run/user/7", "/var/tmp/me", "", nullptr);
    const std::vector<std::string> expected = {
        "/run/user/7", "/run/user/7/app/com.discordapp.Discord", "/run/user/7/app/com.discordapp.DiscordCanary",
        "/run/user/7/app/com.discordapp.DiscordPTB", "/run/user/7/app/dev.vencord.Vesktop",
        "/run/user/7/app/xyz.armcord.ArmCord", "/run/user/7/snap.discord", "/run/user/7/snap.discord-canary",
        "/var/tmp/me", "/tmp",
    };
    EXPECT_EQ(dirs, expected);
    // With a null first argument nothing is expanded, and the others keep their order.
    EXPECT_EQ(discord_candidate_dirs(nullptr, "a", "b", "c"), (std::vector<std::string>{"a", "b", "c", "/tmp"}));
}

TEST(PresenceText, Clamp)
{
    const std::string a125(125, 'a');
    // Both limits count bytes. Text under 2 bytes is padded with spaces. Text over 128 is cut to
    // at most 125 bytes plus three dots, so 129 letters become 125 + 3 = 128. The cut never splits
    // a character: after 124 letters a two-byte one would end at 126 and is dropped, leaving 124 +
    // 3 = 127. After 122 letters a three-byte one ends exactly at 125 and stays.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "  "},
        {"x", "x "},
        {"\xc3\xa9", "\xc3\xa9"}, // one character of two bytes is long enough
        {"ab", "ab"},
        {std::string(128, 'a'), std::string(128, 'a')},
        {std::string(129, 'a'), a125 + "..."},
        {std::string(200, 'a'), a125 + "..."},
        // A character across the cut is left out whole.
        {std::string(124, 'a') + "\xc3\xa9" + std::string(10, 'b'), std::string(124, 'a') + "..."},
        {std::string(123, 'a') + "\xe2\x82\xac" + std::string(10, 'b'), std::string(123, 'a') + "..."},
        {std::string(122, 'a') + "\xe2\x82\xac" + std::string(10, 'b'), std::string(122, 'a') + "\xe2\x82\xac..."},
    };
    for (const auto &[in, out] : cases) {
        EXPECT_EQ(presence_clamp_text(in), out) << in;
        EXPECT_LE(presence_clamp_text(in).size(), PRESENCE_TEXT_MAX);
    }
}

TEST(PresenceActivity, CoverImage)
{
    const char *origin = "https://thumbs.example";
    // Without a thumbnail, the activity names the logo image instead of an address.
    EXPECT_EQ(presence_cover_image("", origin), "tunora_logo");
    // The identifier after /vi/ or /vi_webp/ is moved to an address under the given origin with a
    // fixed file name, so the original host, file name and query are lost.
    EXPECT_EQ(presence_cover_image("https://img.example/vi_webp/abc123/maxres.webp", origin),
              "https://thumbs.example/vi/abc123/hqdefault.jpg");
    EXPECT_EQ(presence_cover_image("https://img.example/vi/x-Y_9/0.jpg?t=1", origin),
              "https://thumbs.example/vi/x-Y_9/hqdefault.jpg");
    // Having /vi/abc somewhere in the path is not enough; this address comes back unchanged.
    EXPECT_EQ(presence_cover_image("https://cdn.example/covers/vi/abc", origin), "https://cdn.example/covers/vi/abc");
    EXPECT_EQ(presence_cover_image("http://localhost:8080/covers/album-1.png", origin),
              "http://localhost:8080/covers/album-1.png");
}

// presence_activity returns a new reference and json_dumps an allocated string, so both are
// released here once the text has been copied. The object is dumped without sorting, so the
// comparisons also fix the order of the keys.
std::string activity_text(const PresenceTrack &track, const PresenceParty &party)
{
    json_t *activity = presence_activity(track, party, "https://thumbs.example");
    char *text = json_dumps(activity, JSON_COMPACT);
    std::string out = text;
    free(text);
    json_decref(activity);
    return out;
}

TEST(PresenceActivity, ByteForByte)
{
    PresenceTrack playing;
    playing.known = true;
    playing.title = "Lumière d'automne";
    playing.artist = "Les Ondes";
    playing.thumbnail = "http://localhost:8080/covers/album-1.png";
    playing.playing = true;
    // Times are cut to whole milliseconds, not rounded. 187.9999 s counts as 187999 ms, so the end
    // is 1699999987655 + 187999 = 1700000175654.
    playing.duration = 187.9999;
    // The start is the present time less the position: 12.3456 s gives 12345 ms, and 1700000000000
    // - 12345 = 1699999987655.
    playing.start = presence_start_ms(1700000000000, 12.3456);
    EXPECT_EQ(playing.start, 1699999987655);

    // Start and duration are copied along, so the empty timestamps of this case come from the
    // playing flag alone.
    PresenceTrack paused = playing;
    paused.playing = false;
    // A duration of 0 means the length is unknown. The track still shows as playing, but with no
    // start and no end.
    PresenceTrack unknown_length = playing;
    unknown_length.duration = 0;
    // The title stays empty and is padded to two spaces. With a start of 5 and a duration of 10 s,
    // the end is 5 + 10000 = 10005.
    PresenceTrack bare;
    bare.known = true;
    bare.artist = "X";
    bare.playing = true;
    bare.duration = 10;
    bare.start = 5;

    // known stays false, which selects the idle activity.
    PresenceTrack nothing;
    PresenceParty none;
    // size and max are left at their defaults, which come out as [1,99] in the JSON.
    PresenceParty party_defaults;
    party_defaults.set = true;
    party_defaults.id = "p-1";
    party_defaults.secret = "j-1";
    PresenceParty party_sized = party_defaults;
    party_sized.size = 3;
    party_sized.max = 8;

    const std::string idle =
        R"({"type":2,"details":"En attente...","state":"Aucune musique","assets":{"large_image":"tunora_logo",)"
        R"("large_text":"Tunora","small_image":"pause","small_text":"Paused"},"timestamps":{}})";
    // The assets object is left open here, because the small image that follows depends on whether
    // the track plays.
    const std::string head = R"({"type":2,"details":"Lumière d'automne","state":"Les Ondes","assets":{)"
                             R"("large_image":"http://localhost:8080/covers/album-1.png","large_text":"Lumière d'automne",)";
    // track and party are references to the locals above, so those must outlive the table.
    struct Case {
        const char *name;
        const PresenceTrack &track;
        const PresenceParty &party;
        std::string json;
    };
    // A set party changes type from 2 to 0 and adds the party and its join secret. head.substr(9)
    // drops the nine characters that open the object and give type 2, so that 0 can take their
    // place. With an unknown track the party is left out and type stays 2.
    const std::vector<Case> cases = {
        {"idle", nothing, none, idle},
        {"idle keeps no party", nothing, party_defaults, idle},
        {"playing with timestamps", playing, none,
         head + R"("small_image":"play","small_text":"Playing"},"timestamps":{"start":1699999987655,"end":1700000175654}})"},
        {"paused", paused, none, head + R"("small_image":"pause","small_text":"Paused"},"timestamps":{}})"},
        {"playing without a duration", unknown_length, none,
         head + R"("small_image":"play","small_text":"Playing"},"timestamps":{}})"},
        {"party with default sizes", paused, party_defaults,
         R"({"type":0)" + head.substr(9) +
             R"("small_image":"pause","small_text":"Paused"},"timestamps":{},"party":{"id":"p-1","size":[1,99]},)"
             R"("secrets":{"join":"j-1"}})"},
        {"party with sizes", paused, party_sized,
         R"({"type":0)" + head.substr(9) +
             R"("small_image":"pause","small_text":"Paused"},"timestamps":{},"party":{"id":"p-1","size":[3,8]},)"
             R"("secrets":{"join":"j-1"}})"},
        {"empty title, one-letter artist, no thumbnail", bare, none,
         R"({"type":2,"details":"  ","state":"X ","assets":{"large_image":"tunora_logo","large_text":"  ",)"
         R"("small_image":"play","small_text":"Playing"},"timestamps":{"start":5,"end":10005}})"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(activity_text(c.track, c.party), c.json) << c.name;
}

TEST(PresenceActivity, AbsurdPositionsStayInRange)
{
    // The result stays within 1000000000000 ms of the given time in both directions. 1e300 fits in
    // no int64_t, and converting such a value is undefined in C++, so the limit has to apply
    // before the conversion.
    EXPECT_EQ(presence_start_ms(1000, 1e300), 1000 - 1000000000000LL);
    EXPECT_EQ(presence_start_ms(1000, -1e300), 1000 + 1000000000000LL);
    // 0.0009 s is 0.9 ms, which is cut to 0.
    EXPECT_EQ(presence_start_ms(1000, 0.0009), 1000);
}

// The send pacing on a simulated main loop: one timer at most, fired when the clock
// reaches it.
struct FakeLoop {
    PresenceSender sender;
    // Milliseconds. run_until moves this clock, so no test waits for real time.
    int64_t now = 100000;
    // The moment the timer is due, not its delay; empty while no timer is armed.
    std::optional<int64_t> timer;
    bool ready = true;
    // Each activity that went out, with the time at which it did.
    std::vector<std::pair<int64_t, std::string>> sent;

    void queue(const std::string &activity)
    {
        // A delay of 0 or more asks the caller to arm a timer, and 0 means a send that is due now.
        // A negative value asks for none: the timer already running will take the newest activity
        // when it fires.
        int64_t delay = presence_sender_queue(sender, activity, now);
        if (delay >= 0) {
            ASSERT_FALSE(timer.has_value()) << "a second send timer";
            timer = now + delay;
        }
    }
    void run_until(int64_t t)
    {
        while (timer && *timer <= t) {
            // The clock stops at the due time and not at t, so sent records the moment a real
            // timer would have fired. The timer is cleared first because it fires once.
            now = *timer;
            timer.reset();
            std::string out;
            // False means nothing went out, either because the connection is not ready or because
            // nothing was waiting. out is then left unused.
            if (presence_sender_fire(sender, ready, now, out))
                sent.emplace_back(now, out);
        }
        // The clock reaches t even when no timer was due, so a later queue call counts its delay
        // from there.
        now = t;
    }
};

using Sends = std::vector<std::pair<int64_t, std::string>>;

TEST(PresenceSend, BurstGoesOutAtOnceThenNewestAfterTheInterval)
{
    FakeLoop loop;
    // a0 goes out at 100000. a1 arrives at 100100 and arms a timer for the remaining 1400 ms, up
    // to 101500. a2 to a9 arrive by 100900 and each replaces the waiting text, so a9 is the one
    // sent.
    for (int i = 0; i < 10; i++) {
        loop.queue("a" + std::to_string(i));
        loop.run_until(loop.now + 100);
    }
    loop.run_until(110000);
    EXPECT_EQ(loop.sent, (Sends{{100000, "a0"}, {101500, "a9"}}));

    // Long after the last send, a change goes out at once.
    loop.queue("b");
    // Running up to the present moment is enough to fire a timer with a delay of 0.
    loop.run_until(loop.now);
    EXPECT_EQ(loop.sent.back(), (std::pair<int64_t, std::string>{110000, "b"}));
}

TEST(PresenceSend, DelayCountsFromTheLastSend)
{
    // The 1500 ms count from the last send and not from the change: a change at 700 waits 800 ms,
    // while one at 1501 goes out at once.
    const std::vector<std::pair<int64_t, int64_t>> cases = {
        // time of the next change after a send at 0 → when it goes out
        {1, 1500}, {700, 1500}, {1499, 1500}, {1500, 1500}, {1501, 1501}, {60000, 60000},
    };
    for (const auto &[at, out] : cases) {
        FakeLoop loop;
        loop.now = 0;
        loop.queue("first");
        // Sends the first activity at 0, the moment from which the interval counts.
        loop.run_until(0);
        // No timer is armed here, so this just moves the clock to the time of the second change.
        loop.run_until(at);
        loop.queue("second");
        loop.run_until(at + 5000);
        // The element sent[1] is read next, so the test stops here if the second send is missing.
        ASSERT_EQ(loop.sent.size(), 2u) << at;
        EXPECT_EQ(loop.sent[1], (std::pair<int64_t, std::string>{out, "second"})) << at;
    }
}

TEST(PresenceSend, NotReadyKeepsTheNewestForLater)
{
    FakeLoop loop;
    loop.ready = false;
    loop.queue("idle");
    // The timer fires at 100000 without a ready connection. Nothing is sent, the activity stays in
    // pending, and no timer remains armed.
    loop.run_until(loop.now + 5000);
    EXPECT_TRUE(loop.sent.empty());
    EXPECT_EQ(loop.sender.pending, "idle");
    loop.ready = true;
    // Replaces the waiting "idle", which therefore never goes out. The clock is at 105000, more
    // than the interval past the failed attempt, so the new timer is due at once.
    loop.queue("track");
    loop.run_until(loop.now);
    EXPECT_EQ(loop.sent, (Sends{{105000, "track"}}));
    // A timer with nothing waiting sends nothing.
    std::string out;
    // The send at 105000 used up the pending activity, so firing again returns false even with the
    // connection ready.
    EXPECT_FALSE(presence_sender_fire(loop.sender, true, loop.now, out));
}

} // namespace
