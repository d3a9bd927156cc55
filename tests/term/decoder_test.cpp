// Input decoder: byte sequences, delivered in one or several reads, to events.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "tui/term/terminal.h"

namespace {

// A compact, complete description of an event; any field that the kind does not use
// and that is not zero shows up, so stray values fail the comparison.
std::string describe(const InputEvent &e)
{
    // Indexed by key code, so the order must match the key constants: code 1 is "char" and code 15
    // is "delete". A key added there needs its name here and a higher limit in the range check
    // below.
    static const char *const KEY_NAMES[] = {
        "?", "char", "enter", "escape", "backspace", "tab", "backtab", "up", "down",
        "left", "right", "home", "end", "pageup", "pagedown", "delete",
    };
    static const char *const ACTIONS[] = {"press", "release", "drag", "wheelup", "wheeldown"};
    std::string s;
    if (e.kind == EVENT_KEY) {
        s = e.key >= 1 && e.key <= 15 ? KEY_NAMES[e.key] : "key" + std::to_string(e.key);
        // A character key shows its text even when that is empty, while another key shows text
        // only when it has some. An Enter that wrongly carried "x" would read "enter:x" and fail
        // the comparison.
        if (e.key == KEY_CHAR || e.text[0] != '\0')
            s += std::string(":") + e.text;
        if (e.ctrl)
            s += "+ctrl";
        if (e.alt)
            s += "+alt";
        if (e.shift)
            s += "+shift";
        if (e.action || e.button || e.column || e.row)
            s += " !mouse-fields";
    } else if (e.kind == EVENT_MOUSE) {
        // The form is action, button, then column and row counted from 0: a left press in the
        // tenth column of the fifth row reads "mouse:press:0@9,4".
        s = std::string("mouse:") + (e.action >= 0 && e.action <= 4 ? ACTIONS[e.action] : "?") +
            ":" + std::to_string(e.button) + "@" + std::to_string(e.column) + "," +
            std::to_string(e.row);
        if (e.key || e.ctrl || e.alt || e.shift || e.text[0] != '\0')
            s += " !key-fields";
    } else if (e.kind == EVENT_FOCUS) {
        s = e.action == 1 ? "focus:in" : "focus:out";
    } else if (e.kind == EVENT_REPLY) {
        static const char *const REPLIES[] = {"?", "graphics", "attributes", "cellsize", "colors"};
        // A reply reuses the key and mouse fields: key tells which reply it is, button is its yes
        // or no, and column and row hold its numbers. A cell 10 wide and 20 high reads
        // "reply:cellsize:0:10x20".
        s = std::string("reply:") + (e.key >= 1 && e.key <= 4 ? REPLIES[e.key] : "?") + ":" +
            std::to_string(e.button) + ":" + std::to_string(e.column) + "x" + std::to_string(e.row);
        if (e.ctrl || e.alt || e.shift || e.text[0] != '\0' || e.action)
            s += " !key-fields";
    } else {
        s = "kind" + std::to_string(e.kind);
    }
    return s;
}

// Feeds the chunks as successive reads, the way the event wait does: after each chunk
// every complete event is taken; a sequence left unfinished waits for the next chunk;
// after the last chunk the wait for more bytes times out (at_end).
std::vector<std::string> decode_reads(const std::vector<std::string> &chunks)
{
    std::vector<std::string> events;
    std::string buffer;
    // Runs one round more than there are chunks. That last round adds no bytes and only sets
    // at_end, so a lone ESC is partial in round 0 and becomes "escape" in round 1.
    for (size_t i = 0; i <= chunks.size(); i++) {
        bool at_end = i == chunks.size();
        if (!at_end)
            buffer += chunks[i];
        while (!buffer.empty()) {
            InputEvent e;
            InputDecodeResult r = terminal_input_decode(reinterpret_cast<const unsigned char *>(buffer.data()),
                                                        buffer.size(), at_end, &e);
            EXPECT_LE(r.used, buffer.size());
            // Done before the status is looked at, because a partial result can also report used
            // bytes: those of dropped sequences ahead of the unfinished one.
            buffer.erase(0, r.used);
            if (r.status == INPUT_EVENT)
                events.push_back(describe(e));
            else if (r.status == INPUT_PARTIAL) {
                // With no more bytes to come, the decoder has to settle what is left, as an event
                // or by discarding it.
                EXPECT_FALSE(at_end) << "partial after the wait timed out";
                break;
            } else {
                // No event and nothing partial means that the whole input was consumed, so
                // leftover bytes here would be lost keys.
                EXPECT_TRUE(buffer.empty()) << "no event but bytes left";
                break;
            }
        }
    }
    return events;
}

// One row of the table: the bytes as they arrive and the events expected from them, in order.
struct DecodeCase {
    // Becomes part of the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char *name;
    // One string per read; where a sequence is split between two strings, the decoder has to wait
    // for the second.
    std::vector<std::string> reads;
    // Written as describe() prints them; an empty list means that the input is dropped without an
    // event.
    std::vector<std::string> events;
};

// The modifier number is 1 plus shift 1, alt 2 and ctrl 4, so 5 is ctrl and 8 is all three. In
// mouse codes 32 marks a drag and 64 the wheel, and positions drop by one: "32;11;5" is a left
// drag at 10,4. In a literal a hex escape swallows the hex digits after it, which is why "\xe2"
// and "a" are written apart. Input that contains a NUL needs an explicit length, or it would end
// there.
const DecodeCase DECODE_CASES[] = {
    // Plain bytes.
    {"printable", {"aZ ~"}, {"char:a", "char:Z", "char: ", "char:~"}},
    {"enter_lf_and_cr", {"\n\r"}, {"enter", "enter"}},
    {"tab", {"\t"}, {"tab"}},
    {"backspace_del_and_bs", {"\x7f\x08"}, {"backspace", "backspace"}},
    {"ctrl_letters", {"\x01\x03\x1a"}, {"char:a+ctrl", "char:c+ctrl", "char:z+ctrl"}},
    {"dropped_controls", {std::string("\0\x1c\x1d\x1e\x1fq", 6)}, {"char:q"}},
    // ESC alone and Alt.
    {"lone_escape_completes_after_wait", {"\x1b"}, {"escape"}},
    {"alt_letter", {"\x1bx"}, {"char:x+alt"}},
    {"alt_letter_in_a_later_read", {"\x1b", "x"}, {"char:x+alt"}},
    {"alt_enter", {"\x1b\r"}, {"enter+alt"}},
    {"alt_ctrl_letter", {"\x1b\x01"}, {"char:a+ctrl+alt"}},
    {"alt_utf8", {"\x1b\xc3\xa9"}, {"char:\xc3\xa9+alt"}},
    {"double_escape_is_alt_escape", {"\x1b\x1b"}, {"escape+alt"}},
    {"alt_cursor_key", {"\x1b\x1b[A"}, {"up+alt"}},
    {"escape_then_text_in_later_read", {"\x1b", "[A"}, {"up"}},
    // CSI cursor and editing keys.
    {"cursor_keys", {"\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F"},
     {"up", "down", "right", "left", "home", "end"}},
    {"backtab", {"\x1b[Z"}, {"backtab"}},
    {"shift_left", {"\x1b[1;2D"}, {"left+shift"}},
    {"alt_right", {"\x1b[1;3C"}, {"right+alt"}},
    {"ctrl_up", {"\x1b[1;5A"}, {"up+ctrl"}},
    {"ctrl_alt_shift_end", {"\x1b[1;8F"}, {"end+ctrl+alt+shift"}},
    {"missing_modifier_means_none", {"\x1b[1;A"}, {"up"}},
    {"tilde_keys", {"\x1b[1~\x1b[7~\x1b[3~\x1b[4~\x1b[8~\x1b[5~\x1b[6~"},
     {"home", "home", "delete", "end", "end", "pageup", "pagedown"}},
    {"shift_delete", {"\x1b[3;2~"}, {"delete+shift"}},
    {"unknown_tilde_number_dropped", {"\x1b[2~x\x1b[15~y"}, {"char:x", "char:y"}},
    {"unknown_final_dropped", {"\x1b[?1;2xq\x1b[5;2tr"}, {"char:q", "char:r"}},
    {"csi_split_across_reads", {"\x1b[1;", "5A"}, {"up+ctrl"}},
    {"csi_without_final_discarded", {"\x1b[1;5"}, {}},
    {"csi_without_final_discarded_after_earlier_keys", {"q\x1b[12;"}, {"char:q"}},
    // Focus reporting; other three-byte CSI finals stay dropped.
    {"focus_in_and_out", {"\x1b[I\x1b[O"}, {"focus:in", "focus:out"}},
    {"focus_between_keys", {"a\x1b[O", "b"}, {"char:a", "focus:out", "char:b"}},
    {"focus_split_across_reads", {"\x1b[", "I"}, {"focus:in"}},
    {"other_final_not_focus", {"\x1b[Jq"}, {"char:q"}},
    // The terminal's answers to the graphics queries are replies, never keys; other
    // control strings are dropped whole, and one never finished was Alt and a key.
    {"attributes_with_sixel", {"\x1b[?62;4;22cq"}, {"reply:attributes:1:0x0", "char:q"}},
    {"attributes_without_sixel", {"\x1b[?1;2c", "\x1b[?64;44c"},
     {"reply:attributes:0:0x0", "reply:attributes:0:0x0"}},
    {"cell_size_is_height_then_width", {"\x1b[6;20;10t"}, {"reply:cellsize:0:10x20"}},
    {"cell_size_with_missing_field_dropped", {"\x1b[6;20tq"}, {"char:q"}},
    {"sixel_registers", {"\x1b[?1;0;256S"}, {"reply:colors:0:256x0"}},
    {"sixel_registers_failure_dropped", {"\x1b[?1;3;0Sq"}, {"char:q"}},
    {"graphics_accepted", {"\x1b_Gi=4207;OK\x1b\\"}, {"reply:graphics:1:0x0"}},
    {"graphics_refused", {"\x1b_Gi=4207;EINVAL:bad\x1b\\q"}, {"reply:graphics:0:0x0", "char:q"}},
    {"graphics_split_across_reads", {"\x1b_Gi=1;", "OK\x1b", "\\"}, {"reply:graphics:1:0x0"}},
    {"other_strings_dropped_whole", {"\x1bP1$r0m\x1b\\\x1b]11;rgb:0/0/0\x07\x1b_Xab\x1b\\z"}, {"char:z"}},
    {"unfinished_string_is_alt_key", {"\x1bP"}, {"char:P+alt"}},
    // SS3.
    {"ss3_keys", {"\x1bOA\x1bOB\x1bOC\x1bOD\x1bOH\x1bOF"},
     {"up", "down", "right", "left", "home", "end"}},
    {"ss3_other_dropped", {"\x1bOPk"}, {"char:k"}},
    {"ss3_split", {"\x1bO", "A"}, {"up"}},
    {"ss3_incomplete_discarded", {"\x1bO"}, {}},
    // SGR mouse.
    {"left_press", {"\x1b[<0;10;5M"}, {"mouse:press:0@9,4"}},
    {"left_release", {"\x1b[<0;10;5m"}, {"mouse:release:0@9,4"}},
    {"left_drag", {"\x1b[<32;11;5M"}, {"mouse:drag:0@10,4"}},
    {"middle_press", {"\x1b[<1;1;1M"}, {"mouse:press:1@0,0"}},
    {"right_press", {"\x1b[<2;3;4M"}, {"mouse:press:2@2,3"}},
    {"wheel_up_and_down", {"\x1b[<64;5;6M\x1b[<65;5;6M"}, {"mouse:wheelup:0@4,5", "mouse:wheeldown:0@4,5"}},
    {"modifier_bits_not_reported", {"\x1b[<16;2;2M\x1b[<68;2;2M"}, {"mouse:press:0@1,1", "mouse:wheelup:0@1,1"}},
    {"horizontal_wheel_dropped", {"\x1b[<66;5;6M\x1b[<67;5;6Mz"}, {"char:z"}},
    {"mouse_with_missing_number_dropped", {"\x1b[<0;10Mz"}, {"char:z"}},
    {"mouse_large_coordinates", {"\x1b[<0;300;200M"}, {"mouse:press:0@299,199"}},
    // Positions start at 1: a zero or negative one is no cell and is dropped.
    {"mouse_zero_or_negative_position_dropped", {"\x1b[<0;0;5M\x1b[<0;4;0M\x1b[<65;-3;2Mz"}, {"char:z"}},
    {"mouse_split_across_reads", {"\x1b[<0;1", "0;5M"}, {"mouse:press:0@9,4"}},
    // UTF-8.
    {"utf8_two_three_four_bytes", {"\xc3\xa9\xe2\x99\xab\xf0\x9f\x98\x80"},
     {"char:\xc3\xa9", "char:\xe2\x99\xab", "char:\xf0\x9f\x98\x80"}},
    {"utf8_split_across_reads", {"\xe2\x99", "\xab"}, {"char:\xe2\x99\xab"}},
    {"utf8_split_three_ways", {"\xf0", "\x9f\x98", "\x80"}, {"char:\xf0\x9f\x98\x80"}},
    {"utf8_cut_short_discarded", {"\xe2\x99"}, {}},
    {"stray_continuation_byte_alone", {"\x80\xbf"}, {"char:\x80", "char:\xbf"}},
    {"invalid_lead_byte_alone", {"\xff\xfe"}, {"char:\xff", "char:\xfe"}},
    {"broken_sequence_keeps_next_key", {"\xe2" "a"}, {"char:\xe2", "char:a"}},
    {"broken_sequence_keeps_escape_sequence", {"\xc3\x1b[A"}, {"char:\xc3", "up"}},
    // A paste arrives as characters and Enter for line breaks.
    {"paste_lines", {"ab\ncd"}, {"char:a", "char:b", "enter", "char:c", "char:d"}},
};

// Empty because the rows need no shared set-up: decode_reads() starts each one with a fresh
// buffer.
class DecodeTable : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, Events)
{
    const DecodeCase &c = GetParam();
    // Compares the complete lists, so a missing, extra or reordered event fails as well as a wrong
    // one.
    EXPECT_EQ(decode_reads(c.reads), c.events);
}

// Names each test after its row, for example Decoder/DecodeTable.Events/shift_left, so that one
// row can be run alone with a filter.
INSTANTIATE_TEST_SUITE_P(Decoder, DecodeTable, testing::ValuesIn(DECODE_CASES),
                         [](const testing::TestParamInfo<DecodeCase> &info) { return info.param.name; });

// What one call reports: the caller keeps the bytes after `used`; dropped sequences
// before an unfinished one count as used, the unfinished one does not.
TEST(Decoder, ReportsWhatItUsed)
{
    const struct {
        std::string bytes;
        bool at_end;
        InputDecodeStatus status;
        // In the first row only the 3 bytes of the cursor key count, although a whole mouse event
        // follows. In the third the dropped 4-byte sequence counts and the unfinished one does
        // not; with at_end set, as in the fourth, both are given up, 4 + 4 = 8.
        size_t used;
        int kind;
    } cases[] = {
        {"\x1b[A\x1b[<0;1;1Mq", false, INPUT_EVENT, 3, EVENT_KEY},
        {"\x1b[<0;1;1Mq", false, INPUT_EVENT, 9, EVENT_MOUSE},
        {"\x1b[2~\x1b[1;", false, INPUT_PARTIAL, 4, EVENT_NONE},
        {"\x1b[2~\x1b[1;", true, INPUT_NONE, 8, EVENT_NONE},
        {"\x1b[2~\x1b[99~", false, INPUT_NONE, 9, EVENT_NONE},
        {"", true, INPUT_NONE, 0, EVENT_NONE},
    };
    // The index goes into each message because the rows have no names.
    for (size_t i = 0; i < std::size(cases); i++) {
        const auto &c = cases[i];
        InputEvent e;
        e.kind = EVENT_QUIT; // must be cleared when no event results
        InputDecodeResult r = terminal_input_decode(reinterpret_cast<const unsigned char *>(c.bytes.data()),
                                                    c.bytes.size(), c.at_end, &e);
        EXPECT_EQ(r.status, c.status) << "case " << i << ": " << describe(e);
        EXPECT_EQ(r.used, c.used) << "case " << i;
        EXPECT_EQ(e.kind, c.kind) << "case " << i;
    }
    InputEvent e;
    e.kind = EVENT_QUIT;
    // A null pointer with length 0 is valid input: it gives no event, uses nothing and still
    // clears the event.
    InputDecodeResult r = terminal_input_decode(nullptr, 0, true, &e);
    EXPECT_EQ(r.status, INPUT_NONE);
    EXPECT_EQ(r.used, 0u);
    EXPECT_EQ(e.kind, EVENT_NONE);
}

// A long CSI (more than the 63 bytes kept aside) is still consumed whole.
TEST(Decoder, LongCsiIsConsumedWhole)
{
    // The modifier comes after 100 digits, 105 bytes in all, and must still reach the event as
    // ctrl. The "k" behind it shows that decoding resumes right after the final letter, with no
    // digit leaking out as a typed character.
    std::string seq = "\x1b[" + std::string(100, '1') + ";5A";
    EXPECT_EQ(decode_reads({seq + "k"}), (std::vector<std::string>{"up+ctrl", "char:k"}));
}

// A megabyte of pasted text decodes to one event per character without losing any.
TEST(Decoder, LargePasteKeepsEveryCharacter)
{
    std::string paste;
    // Each round adds 10 bytes that make 7 events: five one-byte keys including Enter, one
    // character of two bytes and one of three. The total is 500000 bytes and 350000 events.
    for (int i = 0; i < 50000; i++)
        paste += "caf\xc3\xa9 \xe2\x99\xab\n";
    std::string rebuilt;
    size_t pos = 0;
    int enters = 0;
    while (pos < paste.size()) {
        InputEvent e;
        // Moves an offset instead of erasing from the front as decode_reads() does, which would
        // shift the remaining bytes for every event. at_end can stay false because the text ends
        // on a complete character.
        InputDecodeResult r = terminal_input_decode(reinterpret_cast<const unsigned char *>(paste.data()) + pos,
                                                    paste.size() - pos, false, &e);
        ASSERT_EQ(r.status, INPUT_EVENT);
        // Without progress the loop would never end, so the test stops here instead of hanging.
        ASSERT_GT(r.used, 0u);
        pos += r.used;
        if (e.key == KEY_ENTER) {
            enters++;
            // An Enter event carries no text, so its newline is put back by hand to make the
            // rebuilt text comparable.
            rebuilt += '\n';
        } else {
            ASSERT_EQ(e.key, KEY_CHAR);
            rebuilt += e.text;
        }
    }
    EXPECT_EQ(enters, 50000);
    // Comparing the text as well as the count catches characters that were swapped, altered or
    // cut, not just lost.
    EXPECT_EQ(rebuilt, paste);
}

} // namespace
