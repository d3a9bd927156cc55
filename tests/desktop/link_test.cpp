// The terminal link's rules: which page may call native code, which tokens are stored,
// how the save call's arguments are read, and the origin written into the sync script.
#include "desktop/shell/link.h"

#include <gtest/gtest.h>

namespace {

TEST(LinkPages, OnlyTheAppOriginPasses)
{
    // The origin is held without a trailing slash. In the table an address passes when it ends
    // there or goes on with "/", "?" or "#". A further host part, or ":8443", makes it another
    // origin, and capitals in the host fail because the comparison is exact.
    const std::string app = "https://tunora.example";
    struct Case {
        const char *address;
        bool allowed;
    };
    const Case cases[] = {
        {"https://tunora.example", true},
        {"https://tunora.example/", true},
        {"https://tunora.example/?play=abc", true},
        {"https://tunora.example?x=1", true},
        {"https://tunora.example#top", true},
        {"https://tunora.example.evil.example/", false},
        {"https://evil.example/?https://tunora.example", false},
        {"https://tunora.example:8443/", false},
        {"http://tunora.example/", false},
        {"https://TUNORA.example/", false},
        {"about:blank", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(link_page_allowed(c.address, app), c.allowed) << (c.address ? c.address : "(none)");
    // An empty app origin matches nothing, not even an empty address.
    EXPECT_FALSE(link_page_allowed("https://tunora.example/", ""));
    EXPECT_FALSE(link_page_allowed("", ""));
}

TEST(LinkPages, OriginForm)
{
    // The slashes of "://" do not end the origin; the first "/", "?" or "#" after them does.
    EXPECT_EQ(link_origin_of("http://localhost:4321/a/b?c#d"), "http://localhost:4321");
    EXPECT_EQ(link_origin_of("https://h.example?x/y"), "https://h.example");
    // With no "://" the text comes back whole, slash included.
    EXPECT_EQ(link_origin_of("no-scheme/path"), "no-scheme/path");
    // The address is cut to 255 bytes before its origin is taken.
    std::string host(300, 'a');
    // 8 bytes of scheme and 300 of host make 308, so the cut leaves 247 letters and "/x" is gone.
    EXPECT_EQ(link_origin_of("https://" + host + "/x"), ("https://" + host).substr(0, 255));
}

TEST(LinkTokens, LengthAndDigits)
{
    // Both bounds are inclusive, 32 and 200, and hex digits of either case pass.
    const std::pair<std::string, bool> cases[] = {
        {std::string(31, 'a'), false},
        {std::string(32, 'a'), true},
        {std::string(200, 'F'), true},
        {std::string(201, '0'), false},
        {std::string(31, 'a') + "g", false},
        {"0123456789abcdefABCDEF0123456789", true},
        {std::string(31, 'a') + " ", false},
        {"", false},
    };
    for (const auto &[token, ok] : cases)
        EXPECT_EQ(link_token_acceptable(token), ok) << token.size() << " " << token.substr(28);
}

TEST(LinkSave, Arguments)
{
    LinkSaveArgs a = link_save_args(R"(["abc", "u1", "Ana"])");
    EXPECT_TRUE(a.token_present && a.user_id_present);
    EXPECT_EQ(a.token + "|" + a.user_id + "|" + a.user_name, "abc|u1|Ana");
    link_save_args_clear(a);
    EXPECT_EQ(a.token + a.user_id + a.user_name, "");
    EXPECT_FALSE(a.token_present || a.user_id_present);

    // A number is not converted to text: 7 counts as no user id, while the token beside it still
    // stands. A null name reads as empty.
    a = link_save_args(R"(["abc", 7, null])");
    EXPECT_TRUE(a.token_present);
    EXPECT_FALSE(a.user_id_present);
    EXPECT_EQ(a.user_name, "");

    // Only a JSON array supplies arguments. A token holding an escaped NUL counts as absent and is
    // not shortened to "a".
    for (const char *req : {R"({"0": "abc"})", "\"abc\"", "not json", "", R"(["a\u0000b", "u"])"}) {
        a = link_save_args(req);
        EXPECT_FALSE(a.token_present) << req;
    }
    EXPECT_FALSE(link_save_args(nullptr).token_present);
}

TEST(LinkScript, OriginIsAJsonStringConstant)
{
    // The quotes inside the origin must come out as \", so that the whole text stays one string
    // constant.
    std::string script = link_sync_script("https://a.example\"+alert(1)+\"");
    EXPECT_NE(script.find("var APP_ORIGIN = \"https://a.example\\\"+alert(1)+\\\"\";"), std::string::npos);
    EXPECT_EQ(script.find("__TUNORA_APP_ORIGIN__"), std::string::npos);
}

} // namespace
