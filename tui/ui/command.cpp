// command: the installed action table, its key bindings, key names, the palette filter
// and the palette itself.
#include "tui/ui/command.h"

#include <algorithm>
#include <cstring>

#include "common/str.h"
#include "tui/ui/modal.h"

namespace {
// Installed table and the keys each row answers to now (UI thread only).
struct CommandTable {
    // Borrowed from the caller of command_install, not copied, so the array has to stay alive as
    // long as commands are looked up.
    const Command *rows = nullptr;
    int count = 0;
    // Runs parallel to rows: keys[i] belongs to rows[i], and command_install sizes it to count. An
    // empty list means that no key reaches the row.
    std::vector<std::vector<KeySpec>> keys;  // one list per row
};

CommandTable g_commands;

// Named keys, as written in the table and the configuration file, with their labels.
const struct {
    const char *name;
    // Only "space" carries KEY_CHAR here. The other names have their own key code and leave
    // KeySpec.text empty.
    int key;
    const char *label;
} KEY_NAMES[] = {
    {"space", KEY_CHAR, "Espace"},   {"enter", KEY_ENTER, "Entrée"},
    {"escape", KEY_ESCAPE, "Échap"}, {"tab", KEY_TAB, "Tab"},
    {"backspace", KEY_BACKSPACE, "Retour"}, {"delete", KEY_DELETE, "Suppr"},
    {"up", KEY_UP, "↑"},             {"down", KEY_DOWN, "↓"},
    {"left", KEY_LEFT, "←"},         {"right", KEY_RIGHT, "→"},
    {"home", KEY_HOME, "Début"},     {"end", KEY_END, "Fin"},
    {"pageup", KEY_PAGE_UP, "PgPréc"}, {"pagedown", KEY_PAGE_DOWN, "PgSuiv"},
};

// Length of the UTF-8 sequence starting with byte c (1 for a stray byte).
size_t utf8_length(unsigned char c)
{
    // Tested from the largest lead byte down, since each test is only a lower bound. The result is
    // what the lead byte promises, not what is present, so callers must still watch for the end of
    // the string.
    if (c >= 0xF0)
        return 4;
    if (c >= 0xE0)
        return 3;
    if (c >= 0xC0)
        return 2;
    return 1;
}
} // namespace

// Strips modifier prefixes in any order, then tries the rest as a single character and after that
// as a name from KEY_NAMES. The result is built in a local KeySpec and copied out only on success.
bool command_parse_key(const char *name, KeySpec *out)
{
    if (name == nullptr || name[0] == '\0')
        return false;
    KeySpec combo{};
    const char *rest = name;
    // Modifiers, as long as something follows them ("+" alone is the plus key).
    for (;;) {
        // The test for a following byte lets the plus key take modifiers: "ctrl++" becomes Ctrl
        // with "+" left over. A bare "ctrl+" is not consumed as a modifier, matches no name and
        // fails.
        if (strncasecmp(rest, "ctrl+", 5) == 0 && rest[5] != '\0') {
            combo.ctrl = true;
            rest += 5;
        } else if (strncasecmp(rest, "alt+", 4) == 0 && rest[4] != '\0') {
            combo.alt = true;
            rest += 4;
        } else if (strncasecmp(rest, "shift+", 6) == 0 && rest[6] != '\0') {
            combo.shift = true;
            rest += 6;
        } else {
            break;
        }
    }
    size_t length = strlen(rest);
    // One whole character is recognised by its lead byte accounting for the full length: "é" is 2
    // bytes and promises 2, while "up" is 2 bytes but promises 1 and falls through to the names.
    // Space and control bytes are refused, so the space bar has to be written "space".
    if (length == utf8_length(static_cast<unsigned char>(rest[0])) && length < sizeof combo.text &&
        static_cast<unsigned char>(rest[0]) > 0x20 && rest[0] != 0x7F) {
        combo.key = KEY_CHAR;
        str_copy(combo.text, rest);
        // Ctrl+letter arrives as the lower-case letter; Shift is in the character itself.
        if (combo.ctrl && length == 1)
            combo.text[0] = static_cast<char>(tolower(static_cast<unsigned char>(combo.text[0])));
        // "shift+k" is refused because the event would carry "K", which is how that key must be
        // written.
        if (combo.shift && !combo.ctrl && !combo.alt)
            return false;
        *out = combo;
        return true;
    }
    // The comparison ignores case, so "PageUp" and "pageup" give the same key. Space is stored as
    // a KEY_CHAR with the text " " so that it compares like any typed character.
    for (const auto &named : KEY_NAMES) {
        if (strcasecmp(rest, named.name) == 0) {
            combo.key = named.key;
            if (named.key == KEY_CHAR)
                str_copy(combo.text, " ");
            *out = combo;
            return true;
        }
    }
    return false;
}

bool command_parse_keys(const char *text, KeySpec *out, int *count)
{
    *count = 0;
    if (text == nullptr)
        return false;
    // Keys are collected here first, so one bad word leaves out untouched even when earlier words
    // parsed. On success out needs room for up to COMMAND_KEYS_MAX entries.
    KeySpec parsed[COMMAND_KEYS_MAX];
    int found = 0;
    const char *p = text;
    while (*p != '\0') {
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p == '\0')
            break;
        const char *end = p;
        while (*end != '\0' && *end != ' ' && *end != '\t')
            end++;
        char word[32];
        // The count is checked before parsed[found] is written, which keeps a fourth key out of
        // the three-entry array. A word of 32 bytes or more fails rather than being cut, since a
        // shortened word could name another key.
        if (found == COMMAND_KEYS_MAX || static_cast<size_t>(end - p) >= sizeof word)
            return false;
        memcpy(word, p, static_cast<size_t>(end - p));
        word[end - p] = '\0';
        if (!command_parse_key(word, &parsed[found]))
            return false;
        found++;
        p = end;
    }
    if (found == 0)
        return false;
    std::copy(parsed, parsed + found, out);
    *count = found;
    return true;
}

bool command_key_matches(const KeySpec &combo, const InputEvent &event)
{
    // The event holds its modifiers as ints and the KeySpec as bools, hence the != 0 before
    // comparing.
    if (event.kind != EVENT_KEY || event.key != combo.key || (event.ctrl != 0) != combo.ctrl ||
        (event.alt != 0) != combo.alt)
        return false;
    if (combo.key == KEY_CHAR)
        return strcmp(event.text, combo.text) == 0;
    return (event.shift != 0) == combo.shift;
}

void command_key_label(const KeySpec &combo, char *out, size_t size)
{
    char name[32] = "";
    for (const auto &named : KEY_NAMES) {
        // KEY_CHAR alone is not enough to pick the "space" entry, or every character would be
        // labelled "Espace"; the text has to be a space too.
        if (named.key == combo.key && (combo.key != KEY_CHAR || strcmp(combo.text, " ") == 0)) {
            str_copy(name, named.label);
            break;
        }
    }
    // No named label was found, so the character labels itself. Ctrl+letter is stored in lower
    // case and shown as a capital: "p" with ctrl gives "Ctrl+P". The check on name[1] leaves
    // longer texts alone.
    if (name[0] == '\0') {
        str_copy(name, combo.text);
        if (combo.ctrl && name[0] >= 'a' && name[0] <= 'z' && name[1] == '\0')
            name[0] = static_cast<char>(name[0] - 'a' + 'A');
    }
    str_format(out, size, "%s%s%s%s", combo.ctrl ? "Ctrl+" : "", combo.alt ? "Alt+" : "", combo.shift ? "Maj+" : "",
               name);
}

void command_install(const Command *table, int count)
{
    g_commands.rows = table;
    g_commands.count = table != nullptr ? count : 0;
    // Starts every row with an empty list, which also discards earlier bindings. Calls to
    // command_bind therefore have to come after the install.
    g_commands.keys.assign(static_cast<size_t>(g_commands.count), {});
    for (int i = 0; i < g_commands.count; i++) {
        KeySpec specs[COMMAND_KEYS_MAX];
        int n = 0;
        // A row whose default keys are "" or do not parse keeps its empty list, and stays
        // reachable by name or from the palette.
        if (command_parse_keys(table[i].keys, specs, &n))
            g_commands.keys[static_cast<size_t>(i)].assign(specs, specs + n);
    }
}

int command_count()
{
    return g_commands.count;
}

const Command *command_at(int index)
{
    return index >= 0 && index < g_commands.count ? &g_commands.rows[index] : nullptr;
}

int command_find(const char *name)
{
    // A null name skips the loop and gives -1. If two rows shared a name, only the first could be
    // found.
    for (int i = 0; name != nullptr && i < g_commands.count; i++) {
        if (strcmp(g_commands.rows[i].name, name) == 0)
            return i;
    }
    return -1;
}

namespace {
// Follows the same rule as command_key_matches, but between two bindings: characters compare their
// text and ignore shift, other keys compare shift. The two must stay in step, or command_bind
// could leave a row holding a key that the same event still triggers.
bool same_key(const KeySpec &a, const KeySpec &b)
{
    return a.key == b.key && a.ctrl == b.ctrl && a.alt == b.alt && (a.key == KEY_CHAR ? strcmp(a.text, b.text) == 0
                                                                                          : a.shift == b.shift);
}
} // namespace

bool command_bind(const char *name, const char *keys, char *error, size_t size)
{
    int index = command_find(name);
    if (index < 0) {
        str_format(error, size, "action inconnue « %s »", name);
        return false;
    }
    KeySpec specs[COMMAND_KEYS_MAX];
    int n = 0;
    // Parsing comes before any list is changed, so a failed call leaves every binding as it was.
    if (!command_parse_keys(keys, specs, &n)) {
        str_format(error, size, "touche illisible « %s »", keys);
        return false;
    }
    int scope = g_commands.rows[index].scope;
    for (int i = 0; i < g_commands.count; i++) {
        // Rows of another scope keep the key, because command_for_key looks in one scope at a
        // time. The row being bound is skipped since its list is replaced as a whole below.
        if (i == index || g_commands.rows[i].scope != scope)
            continue;
        auto &list = g_commands.keys[static_cast<size_t>(i)];
        // Takes the new keys away from the other rows; without this, an earlier row in the table
        // would still win in command_for_key. A row can lose its last key this way.
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const KeySpec &k) {
                                      return std::any_of(specs, specs + n,
                                                         [&](const KeySpec &s) { return same_key(k, s); });
                                  }),
                   list.end());
    }
    g_commands.keys[static_cast<size_t>(index)].assign(specs, specs + n);
    return true;
}

int command_for_key(const InputEvent &event, int scope)
{
    // Table order decides: when two rows of a scope share a default key, the first one answers, as
    // command_install does not remove duplicates.
    for (int i = 0; i < g_commands.count; i++) {
        if (g_commands.rows[i].scope != scope)
            continue;
        for (const KeySpec &combo : g_commands.keys[static_cast<size_t>(i)]) {
            if (command_key_matches(combo, event))
                return i;
        }
    }
    return -1;
}

void command_keys_label(int index, char *out, size_t size)
{
    str_copy(out, size, "");
    if (index < 0 || index >= g_commands.count)
        return;
    for (const KeySpec &combo : g_commands.keys[static_cast<size_t>(index)]) {
        char one[48];
        command_key_label(combo, one, sizeof one);
        // The separator is added only once something is written, so two keys read ", / Maj+←" with
        // nothing before the first.
        if (out[0] != '\0')
            str_append(out, size, " / ");
        str_append(out, size, one);
    }
}

// True means that the row exists; a row without a run function also returns true and does nothing.
bool command_run(const char *name)
{
    int index = command_find(name);
    if (index < 0)
        return false;
    command_run_at(index);
    return true;
}

void command_run_at(int index)
{
    const Command *row = command_at(index);
    if (row != nullptr && row->run != nullptr)
        row->run();
}

// --- Filter -------------------------------------------------------------------------

namespace {
// The text folded for matching: ASCII lower case, the accented letters of French as
// their base letter, spaces dropped; each folded character remembers whether a word
// starts there.
void fold_text(const char *text, std::string &folded, std::vector<bool> &word_start)
{
    // Capitals are listed as well because tolower is applied only to ASCII bytes below.
    static const struct {
        const char *from;
        char to;
    } ACCENTS[] = {
        {"à", 'a'}, {"â", 'a'}, {"ä", 'a'}, {"ç", 'c'}, {"é", 'e'}, {"è", 'e'}, {"ê", 'e'}, {"ë", 'e'},
        {"î", 'i'}, {"ï", 'i'}, {"ô", 'o'}, {"ö", 'o'}, {"ù", 'u'}, {"û", 'u'}, {"ü", 'u'}, {"ÿ", 'y'},
        {"À", 'a'}, {"Â", 'a'}, {"Ç", 'c'}, {"É", 'e'}, {"È", 'e'}, {"Ê", 'e'}, {"Î", 'i'}, {"Ô", 'o'},
        {"Ù", 'u'}, {"Û", 'u'}, {"œ", 'o'},
    };
    folded.clear();
    word_start.clear();
    bool boundary = true;
    for (const char *p = text; *p != '\0';) {
        unsigned char c = static_cast<unsigned char>(*p);
        size_t length = utf8_length(c);
        char out = 0;
        if (c < 0x80) {
            out = static_cast<char>(tolower(c));
        } else {
            for (const auto &accent : ACCENTS) {
                size_t n = strlen(accent.from);
                if (strncmp(p, accent.from, n) == 0) {
                    out = accent.to;
                    break;
                }
            }
        }
        bool alnum = (out >= 'a' && out <= 'z') || (out >= '0' && out <= '9');
        // A space is left out of the folded text but still ends the word, as boundary is updated
        // after this step. Characters with no folding here are dropped in the same way.
        if (out != 0 && out != ' ') {
            folded.push_back(out);
            word_start.push_back(boundary);
        }
        // An apostrophe does not open a new word: "File d'attente" folds to "filed'attente" with
        // word starts at "f" and "d" only, not at the "a".
        boundary = !alnum && out != '\'';
        // Steps over the whole sequence but stops at the NUL, so a label ending in a cut-short
        // sequence is not read past its end.
        for (size_t i = 0; i < length && *p != '\0'; i++)
            p++;
    }
}

// Score of query in label (greedy, earliest match): -1 when it is not a subsequence.
int filter_score(const std::string &query, const char *label)
{
    std::string text;
    std::vector<bool> starts;
    fold_text(label, text, starts);
    // Each matched character earns 1, plus 8 at a word start, 5 right after the previous match and
    // 10 at the front of the label. For "pa" in "Pause", "p" gives 19 and "a" gives 6, so 25; the
    // result is 25 * 256 - 5 = 6395. The length taken off is at most 255, so it never outweighs
    // one point, and a match of a non-empty query stays above 0.
    int score = 0;
    size_t at = 0;
    size_t previous = std::string::npos;
    for (char q : query) {
        // Prefer the next word start holding the character, else its next occurrence.
        size_t found = std::string::npos;
        for (size_t i = at; i < text.size(); i++) {
            if (text[i] != q)
                continue;
            if (found == std::string::npos)
                found = i;
            // A word start or a direct continuation ends the search at once; otherwise the first
            // occurrence stands. In "Pause suivante", "s" takes the start of the second word
            // rather than the "s" inside the first.
            if (starts[i] || i == previous + 1) {
                found = i;
                break;
            }
        }
        if (found == std::string::npos)
            return -1;
        score += 1;
        if (starts[found])
            score += 8;
        if (previous != std::string::npos && found == previous + 1)
            score += 5;
        if (found == 0)
            score += 10;
        previous = found;
        at = found + 1;
    }
    // Shorter labels first among equals: less left unmatched.
    return score * 256 - std::min<int>(static_cast<int>(text.size()), 255);
}
} // namespace

std::vector<int> command_filter(const char *query, const std::vector<std::string> &labels)
{
    std::string folded;
    std::vector<bool> unused;
    fold_text(query != nullptr ? query : "", folded, unused);
    std::vector<std::pair<int, int>> scored;
    for (size_t i = 0; i < labels.size(); i++) {
        // An empty query must not reach filter_score, which would return minus the label length
        // and make every row look like a failed match.
        int score = folded.empty() ? 0 : filter_score(folded, labels[i].c_str());
        if (score >= 0 || folded.empty())
            scored.emplace_back(folded.empty() ? 0 : score, static_cast<int>(i));
    }
    // The stable sort is what keeps table order among equal scores, including the empty query
    // where every score is 0.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    std::vector<int> order;
    order.reserve(scored.size());
    for (const auto &entry : scored)
        order.push_back(entry.second);
    return order;
}

// --- Palette ------------------------------------------------------------------------

namespace {
// Treats index as a table row, which relies on command_open_palette adding one label per row in
// table order.
void palette_chosen(int index, void *)
{
    command_run_at(index);
}
} // namespace

void command_open_palette()
{
    std::vector<std::string> labels;
    std::vector<std::string> hints;
    for (int i = 0; i < g_commands.count; i++) {
        // Builds a std::string from the label, so a row's label must not be null.
        labels.emplace_back(g_commands.rows[i].label);
        char keys[160];
        command_keys_label(i, keys, sizeof keys);
        hints.emplace_back(keys);
    }
    modal_open_palette("Commandes", labels, hints, command_filter, palette_chosen, nullptr, nullptr);
}
