// The web view host's pure rules: presence arguments, openExternal's address, the audio
// switch and the filling of the page scripts.
#include "desktop/discord/presence.h"
#include "desktop/shell/host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One request text and the fields expected from it. Rows with valid false are compared in full as
// well, which pins the defaults left after a failed decode: empty title, playing true, both times
// 0.
struct PresenceCase {
    const char *name;
    const char *req;
    bool valid;
    std::string title;
    bool playing;
    double current_time;
    double duration;
};

TEST(PresenceArgs, CommonRule)
{
    // An absent playing field counts as true, but a present one counts only if it is the JSON
    // value true: null and the text "true" both give false. A title or time of the wrong type
    // falls back to "" or 0 without making the request invalid, and so does a first element that
    // is not an object.
    const std::vector<PresenceCase> cases = {
        {"no argument", "[]", false, "", true, 0, 0},
        {"a string", "\"Title\"", false, "", true, 0, 0},
        {"malformed", "[{\"title\":", false, "", true, 0, 0},
        {"object, not array", "{\"title\":\"T\"}", false, "", true, 0, 0},
        {"empty object", "[{}]", true, "", true, 0, 0},
        {"element is not an object", "[5]", true, "", true, 0, 0},
        {"playing absent", "[{\"title\":\"T\",\"currentTime\":12,\"duration\":180.5}]", true, "T", true, 12, 180.5},
        {"playing true", "[{\"playing\":true}]", true, "", true, 0, 0},
        {"playing false", "[{\"playing\":false}]", true, "", false, 0, 0},
        {"playing null", "[{\"playing\":null}]", true, "", false, 0, 0},
        {"playing text", "[{\"playing\":\"true\"}]", true, "", false, 0, 0},
        {"title not a string", "[{\"title\":7,\"currentTime\":\"12\"}]", true, "", true, 0, 0},
        {"extra elements ignored", "[{\"title\":\"A\"},{\"title\":\"B\"}]", true, "A", true, 0, 0},
    };
    for (const PresenceCase &c : cases) {
        PresenceArgs a = presence_args_decode(c.req);
        EXPECT_EQ(a.valid, c.valid) << c.name;
        EXPECT_EQ(a.title, c.title) << c.name;
        EXPECT_EQ(a.playing, c.playing) << c.name;
        EXPECT_DOUBLE_EQ(a.current_time, c.current_time) << c.name;
        EXPECT_DOUBLE_EQ(a.duration, c.duration) << c.name;
    }
    EXPECT_FALSE(presence_args_decode(nullptr).valid);
}

TEST(PresenceArgs, PartyFields)
{
    PresenceArgs full = presence_args_decode(
        "[{\"partyId\":\"p\",\"joinSecret\":\"s\",\"partyMax\":8,\"partySize\":2}]");
    EXPECT_TRUE(full.party_complete);
    EXPECT_EQ(full.party_id, "p");
    EXPECT_EQ(full.join_secret, "s");
    EXPECT_EQ(full.party_max, 8);
    EXPECT_EQ(full.party_size, 2);

    // 8.0 is a real number in JSON, not an integer, so it is ignored and party_max stays 0.
    PresenceArgs reals = presence_args_decode("[{\"partyId\":\"p\",\"joinSecret\":\"s\",\"partyMax\":8.0}]");
    EXPECT_EQ(reals.party_max, 0) << "party sizes are integers only";

    // A secret of the wrong type counts as missing, and a party id alone does not make the party
    // complete.
    PresenceArgs no_secret = presence_args_decode("[{\"partyId\":\"p\",\"joinSecret\":5}]");
    EXPECT_FALSE(no_secret.party_complete);
    EXPECT_EQ(no_secret.join_secret, "");
}

TEST(OpenExternal, AddressIsTheFirstArgumentDecoded)
{
    const std::vector<std::pair<const char *, std::string>> cases = {
        {"[\"https://example.org/a?b=c\"]", "https://example.org/a?b=c"},
        {"[\"mailto:someone@example.org\", \"x\"]", "mailto:someone@example.org"},
        // Escapes are decoded: a quote or a backslash is part of the address.
        {"[\"https://a\\\"b\"]", "https://a\"b"},
        {"[\"https://a\\\\b\"]", "https://a\\b"},
        {"[\"https://example.org/caf\\u00e9\"]", "https://example.org/caf\xc3\xa9"},
        // Only a string first argument names an address.
        {"[1, \"mailto:someone@example.org\"]", ""},
        {"[{\"url\": \"https://example.org/\"}]", ""},
        {"\"https://example.org/\"", ""},
        {"[]", ""},
        {"[\"unterminated]", ""},
        {"[\"\"]", ""},
    };
    for (const auto &[req, url] : cases)
        EXPECT_EQ(host_external_url(req), url) << req;
    EXPECT_EQ(host_external_url(nullptr), "");
}

TEST(OpenExternal, OnlyWebAndMailAddressesReachTheOpener)
{
    // Schemes match in any letter case, a mailto without a recipient is refused, and a line break
    // refuses even a web address. The attachment rule looks at the parameter name after decoding
    // and trimming: "%61ttach" reads as "attach", and " attach " is caught too. It applies to mail
    // only, so the https row with attach=x is allowed.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://example.org/", true},
        {"http://example.org/x", true},
        {"HTTPS://EXAMPLE.ORG/", true},
        {"mailto:someone@example.org", true},
        {"mailto:", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"tunora://track/abc", false},
        {"smb://server/share", false},
        {"--help", false},
        {"/etc/passwd", false},
        {"", false},
        {"https://example.org/\nrm", false},
        // A mail address may not ask the mail program to attach a file.
        {"mailto:someone@example.org?subject=Hi&body=x", true},
        {"mailto:someone@example.org?attach=/home/me/.ssh/id_rsa", false},
        {"mailto:someone@example.org?subject=Hi&Attachment=file:///etc/passwd", false},
        {"MAILTO:someone@example.org?ATTACH=x", false},
        {"mailto:someone@example.org?%61ttach=x", false},
        {"mailto:someone@example.org?subject=Hi& attach =x", false},
        {"https://example.org/?attach=x", true},
    };
    for (const auto &[url, allowed] : cases)
        EXPECT_EQ(host_external_allowed(url), allowed) << url;
}

TEST(AudioSwitch, OnUnlessSetToSomethingOtherThanZero)
{
    // The value switches the effects off, so true here means they stay on. The comparison is by
    // text, not by number: "0" keeps them on, but "00" does not.
    const std::vector<std::pair<const char *, bool>> cases = {
        {nullptr, true}, {"", true}, {"0", true}, {"1", false}, {"yes", false}, {"00", false}, {"false", false},
    };
    for (const auto &[value, enabled] : cases)
        EXPECT_EQ(host_audio_fx_enabled(value), enabled) << (value != nullptr ? value : "(unset)");
}

TEST(Scripts, ServiceHostOfTheOrigin)
{
    EXPECT_EQ(host_service_host("https://tunora.example"), "tunora.example");
    EXPECT_EQ(host_service_host("http://127.0.0.1:20000"), "127.0.0.1");
    EXPECT_EQ(host_service_host("not an origin"), "");
    EXPECT_EQ(host_service_host(nullptr), "");
}

TEST(Scripts, ValuesAreFilledInAsJsonLiterals)
{
    // The searched text includes the quotes, because the filled-in value brings its own; a
    // remaining "__TUNORA_" would mean that a placeholder was not replaced.
    std::string links = host_external_links_script("tunora.example");
    EXPECT_NE(links.find("String(\"tunora.example\")"), std::string::npos);
    EXPECT_EQ(links.find("__TUNORA_"), std::string::npos);

    // The value a"b has to appear in the script as "a\"b", with the inner quote escaped.
    std::string hostile = host_external_links_script("a\"b");
    EXPECT_NE(hostile.find("\"a\\\"b\""), std::string::npos) << "a quote cannot end the literal";

    for (const std::string &script : {host_boot_splash_script("https://fonts.example"),
                                      host_player_bar_script("https://fonts.example")}) {
        EXPECT_NE(script.find("\"https://fonts.example\""), std::string::npos);
        EXPECT_EQ(script.find("__TUNORA_"), std::string::npos);
    }
    // tnAudioEnhanced is the flag whose setting the probe in hooks.cpp records as "audio-chain".
    EXPECT_NE(host_audio_chain_script().find("tnAudioEnhanced"), std::string::npos);
}

TEST(Scripts, MediaKeyTemplate)
{
    // The whole assignment is searched for, so the quoting around the key is checked together with
    // its name.
    for (const char *key : {HOST_KEY_PLAY_PAUSE, HOST_KEY_NEXT, HOST_KEY_PREVIOUS}) {
        std::string script = host_media_key_script(key);
        EXPECT_NE(script.find("var key = \"" + std::string(key) + "\";"), std::string::npos) << key;
        EXPECT_EQ(script.find("__TUNORA_"), std::string::npos) << key;
    }
    // Keys must match exactly, including letter case. Other text gives an empty script rather than
    // an escaped one, and on_media_key in hooks.cpp relies on that to report an unknown key.
    for (const char *other : {"Enter", "", "Space\"); alert(1); (\"", "space"})
        EXPECT_EQ(host_media_key_script(other), "") << other;
    // Null can really arrive: on_media_key passes it when the page's argument is not a string.
    EXPECT_EQ(host_media_key_script(nullptr), "");
}

} // namespace
