// Links of the "tunora" scheme, the deep-link messages a running instance accepts, and
// the command line.
#include "desktop/shell/deeplink.h"
#include "desktop/shell/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs three pieces of text handling through tables. deeplink_parse turns a tunora link into a
// page address under a given origin, deeplink_is_page_address decides whether a received message
// is such an address, and options_parse reads the command line. They meet in the address form:
// startup_target holds what deeplink_parse gives for the chosen link. The link and option tables
// keep just the part after ORIGIN, and their loops put ORIGIN back before comparing.
const std::string ORIGIN = "https://tunora.example";

struct LinkCase {
    const char *name;
    std::string text;
    std::string expected; // page address after the origin, "" when not a link
};

TEST(ParseDeepLink, TableOfLinks)
{
    // The limit of 256 bytes counts the decoded identifier: 256 times %41 is 768 characters in the
    // link but 256 letters A, so it passes, and one more %41 is refused.
    const std::string id256(256, 'a');
    std::string encoded256, encoded257;
    for (int i = 0; i < 256; i++)
        encoded256 += "%41";
    encoded257 = encoded256 + "%41";
    // The identifier is the first non-empty path segment, decoded once and encoded again for the
    // query. So %26 and %3D stay encoded and cannot split the query, a%2520b comes back as
    // a%2520b, and a raw space becomes %20. The path is split before decoding, which keeps %2F
    // inside the identifier: a%2Fb/c gives a%2Fb. Scheme and host ignore case, while the
    // identifier keeps its own.
    const std::vector<LinkCase> cases = {
        {"track", "tunora://track/abc", "/?play=abc"},
        {"playlist", "tunora://playlist/p1", "/?share=p1"},
        {"case and extra slashes", "TUNORA://Playlist//x%20y/more", "/?share=x%20y"},
        {"host case", "tunora://TRACK/A", "/?play=A"},
        {"later segments ignored", "tunora://track/a/b/c", "/?play=a"},
        {"query ignored", "tunora://track/abc?x=1#f", "/?play=abc"},
        {"reserved characters encoded", "tunora://track/a%26b%3Dc", "/?play=a%26b%3Dc"},
        {"utf-8 encoded", "tunora://track/caf%C3%A9", "/?play=caf%C3%A9"},
        {"256 bytes", "tunora://track/" + id256, "/?play=" + id256},
        {"257 bytes", "tunora://track/" + id256 + "a", ""},
        {"256 bytes once decoded", "tunora://track/" + encoded256, "/?play=" + std::string(256, 'A')},
        {"257 bytes once decoded", "tunora://track/" + encoded257, ""},
        {"other host", "tunora://album/1", ""},
        {"empty identifier", "tunora://playlist/", ""},
        {"only slashes", "tunora://track///", ""},
        {"no path", "tunora://track", ""},
        {"no host", "tunora:track/x", ""},
        {"other scheme", "https://tunora.example/?play=abc", ""},
        {"not a uri", "::::", ""},
        {"empty", "", ""},
        {"nul byte", "tunora://track/%00", ""},
        {"encoded slash stays in the identifier", "tunora://track/a%2Fb/c", "/?play=a%2Fb"},
        {"decoded only once", "tunora://track/a%2520b", "/?play=a%2520b"},
        {"encoded percent sign", "tunora://playlist/50%25", "/?share=50%25"},
        {"raw space", "tunora://track/a b", "/?play=a%20b"},
        {"bad escape", "tunora://track/a%zz", ""},
        {"not utf-8 once decoded", "tunora://track/caf%C3", ""},
    };
    for (const LinkCase &c : cases) {
        // A refused link gives an empty string and not the bare origin, so ORIGIN is added only to
        // non-empty expectations. A NUL byte, a broken escape, or bytes that are not UTF-8 once
        // decoded refuse the whole link.
        std::string expected = c.expected.empty() ? "" : ORIGIN + c.expected;
        EXPECT_EQ(deeplink_parse(c.text.c_str(), ORIGIN), expected) << c.name;
    }
    // A null pointer is valid input and counts as no link.
    EXPECT_EQ(deeplink_parse(nullptr, ORIGIN), "");
}

TEST(ParseDeepLink, UsesTheGivenOrigin)
{
    // The origin goes in as given, port included, and need not be https.
    EXPECT_EQ(deeplink_parse("tunora://track/abc", "http://127.0.0.1:20000"), "http://127.0.0.1:20000/?play=abc");
}

// text is a std::string and not a C string, so one case can hold a NUL byte in its middle. origin
// varies per case because the shortest accepted message needs a shorter one than ORIGIN.
struct MessageCase {
    const char *name;
    std::string origin;
    std::string text;
    bool accepted;
};

TEST(DeepLinkMessage, OnlyPagesOfTheService)
{
    const std::string page = ORIGIN + "/?play=abc";
    std::string longest = ORIGIN + "/?play=";
    // size() is read before the append, so prefix and padding add up to exactly
    // DEEPLINK_MESSAGE_MAX bytes and one more x goes over.
    longest += std::string(DEEPLINK_MESSAGE_MAX - longest.size(), 'x');
    const std::vector<MessageCase> cases = {
        {"page", ORIGIN, page, true},
        {"bare query", ORIGIN, ORIGIN + "/?", true},
        {"longest", ORIGIN, longest, true},
        {"one byte too long", ORIGIN, longest + "x", false},
        {"show", ORIGIN, "show", false},
        {"show with more bytes", ORIGIN, "show please", false},
        {"no query", ORIGIN, ORIGIN + "/play", false},
        {"other host sharing the prefix", ORIGIN, "https://tunora.example.evil.test/?play=abc", false},
        {"other origin", ORIGIN, "https://elsewhere.example/?play=abc", false},
        {"embedded nul", ORIGIN, std::string(ORIGIN + "/?play=a") + '\0' + "b", false},
        {"shorter than 22 bytes", "http://a.b", "http://a.b/?play=1", false},
        {"22 bytes", "http://a.b", "http://a.b/?play=12345", true},
    };
    for (const MessageCase &c : cases)
        EXPECT_EQ(deeplink_is_page_address(c.text, c.origin), c.accepted) << c.name;
}

struct OptionsCase {
    const char *name;
    std::vector<const char *> args;
    bool safe_mode;
    bool no_audio_fx;
    std::string target;
};

TEST(Options, ReadInOrder)
{
    const std::vector<OptionsCase> cases = {
        {"nothing", {}, false, false, ""},
        {"safe mode and link", {"--safe-mode", "tunora://track/abc"}, true, false, "/?play=abc"},
        {"no audio fx", {"--no-audio-fx"}, false, true, ""},
        {"first link wins", {"tunora://track/first", "tunora://playlist/second"}, false, false, "/?play=first"},
        {"bad link skipped", {"tunora://album/1", "--verbose", "tunora://playlist/p"}, false, false, "/?share=p"},
        {"options after links", {"tunora://track/a", "--no-audio-fx", "--safe-mode"}, true, true, "/?play=a"},
        {"options are exact", {"--safe-mode=1", "--NO-AUDIO-FX"}, false, false, ""},
    };
    for (const OptionsCase &c : cases) {
        // Slot 0 holds the program name, as in a real argv. No null pointer closes this array, so
        // only the count passed to options_parse bounds the reads.
        std::vector<const char *> argv = {"tunora"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Options o = options_parse(static_cast<int>(argv.size()), argv.data(), ORIGIN);
        EXPECT_EQ(o.safe_mode, c.safe_mode) << c.name;
        EXPECT_EQ(o.no_audio_fx, c.no_audio_fx) << c.name;
        EXPECT_EQ(o.startup_target, c.target.empty() ? "" : ORIGIN + c.target) << c.name;
    }
}

// --help, --version and unknown options: the first of them in argument order decides,
// and the other arguments are still read as before.
TEST(Options, HelpVersionAndUnknownOptions)
{
    struct Case {
        const char *name;
        std::vector<const char *> args;
        OptionsAction action;
        std::string bad_option;
    };
    // An option here is a dash with more text after it, so a lone "-" and an address that contains
    // a dash leave the action at Run. bad_option is filled only for Usage: "-x" before --help
    // gives Usage with "-x", while --help before --bogus gives Help and an empty bad_option.
    const std::vector<Case> cases = {
        {"plain run", {"tunora://track/a", "--safe-mode"}, OptionsAction::Run, ""},
        {"long help", {"--help"}, OptionsAction::Help, ""},
        {"short help after a link", {"tunora://track/a", "-h"}, OptionsAction::Help, ""},
        {"version", {"--version"}, OptionsAction::Version, ""},
        {"short version", {"-V"}, OptionsAction::Version, ""},
        {"unknown long option", {"--verbose"}, OptionsAction::Usage, "--verbose"},
        {"unknown short option", {"-x", "--help"}, OptionsAction::Usage, "-x"},
        {"option with a value is not ours", {"--safe-mode=1"}, OptionsAction::Usage, "--safe-mode=1"},
        {"help before an unknown option", {"--help", "--bogus"}, OptionsAction::Help, ""},
        {"version before help", {"--version", "--help"}, OptionsAction::Version, ""},
        {"a lone dash is an argument", {"-"}, OptionsAction::Run, ""},
        {"addresses are arguments", {"https://example.org/-x"}, OptionsAction::Run, ""},
    };
    for (const Case &c : cases) {
        std::vector<const char *> argv = {"tunora"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Options o = options_parse(static_cast<int>(argv.size()), argv.data(), ORIGIN);
        EXPECT_EQ(o.action, c.action) << c.name;
        EXPECT_EQ(o.bad_option, c.bad_option) << c.name;
    }
    std::string help = options_help_text(ORIGIN);
    // A prefix test: the help begins with the usage text.
    EXPECT_EQ(help.rfind(OPTIONS_USAGE, 0), 0u);
    for (const char *word : {"--safe-mode", "--no-audio-fx", "tunora://track/", "TUNORA_NO_AUDIO_FX",
                             "TUNORA_NATIVE_WAYLAND", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
    // The origin is a parameter of the help text, so it has to appear in it.
    EXPECT_NE(help.find(ORIGIN), std::string::npos);
}

} // namespace
