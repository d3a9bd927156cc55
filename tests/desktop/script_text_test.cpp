// Values written into scripts: every value stays one string literal, whatever it holds.
#include "desktop/webview/script_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds a table of raw strings to script_text_literal and compares each result, byte for byte,
// with the script source expected.
struct LiteralCase {
    const char *name;
    std::string text;
    std::string literal;
};

TEST(ScriptText, ValuesBecomeStringLiterals)
{
    // The last row stops after the lead byte C3 of a two-byte character; it expects null without
    // quotes, so such text yields no string.
    const std::vector<LiteralCase> cases = {
        {"plain", "tnTestScripts", "\"tnTestScripts\""},
        {"empty", "", "\"\""},
        {"quote cannot end the literal", "a\");alert(1);(\"", "\"a\\\");alert(1);(\\\"\""},
        {"backslash", "a\\", "\"a\\\\\""},
        {"line breaks and controls", "a\nb\r\x01", "\"a\\nb\\r\\u0001\""},
        {"utf-8 kept", "caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"a JSON text stays text", "{\"ok\":true}", "\"{\\\"ok\\\":true}\""},
        {"not utf-8", "caf\xC3", "null"},
    };
    for (const LiteralCase &c : cases)
        EXPECT_EQ(script_text_literal(c.text), c.literal) << c.name;
}

} // namespace
