// modal: the one open dialog, its layout, keys and mouse, and the release rule.
//
// Every way out of a modal goes through modal_finish: the record is taken and cleared
// first (so that a handler may open the next modal, and a release function that reaches
// back into the modal finds it closed), then the handler runs when something was chosen,
// then the release function. The geometry of the last draw is kept in the record for the
// mouse.
#include "tui/ui/modal.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/str.h"
#include "tui/term/screen.h"
#include "tui/term/text.h"
#include "tui/ui/theme.h"

namespace {
// Holds at most one dialog and carries it from opening to end. The opening functions start a new
// record through modal_begin and then add their items, field and handlers. modal_draw lays the
// dialog out for the current screen size and writes box, item and button positions back into the
// record, where modal_mouse compares them with the pointer. modal_key and modal_mouse change the
// selection or the field and end the dialog through modal_finish; while one is open, they report
// events of their own kind as handled even when nothing changes.
Modal g_modal{}; // UI thread only

constexpr char HELP_TITLE[] = "Raccourcis clavier";
// The outer spaces separate the words from the bottom border, over which draw_help writes them.
constexpr char HELP_FOOTER[] = " une touche pour fermer ";
constexpr char CANCEL_LABEL[] = " Annuler ";

// The keyboard help, one line per binding group.
const char *const HELP_LINES[] = {
    "Espace        lecture / pause",
    "n  p          titre suivant / précédent",
    ",  .          reculer / avancer de 10 s (aussi Maj+← →)",
    "+  -          volume",
    "s  r          aléatoire / répétition",
    "l             liker le titre choisi",
    "a             ajouter à la file d'attente",
    "m             menu du titre (aussi clic droit)",
    "/             rechercher",
    "1 à 5         Accueil, Rechercher, Radio, Podcasts, Boutique",
    "Tab           barre latérale, contenu, panneau",
    "Échap         page précédente (Alt+→ : suivante)",
    "e  y  f  w    panneau : en cours, paroles, file, amis",
    "b             réduire la barre latérale",
    "Ctrl+R        recharger la page",
    "?             cette aide",
    "q             quitter",
};
// Taken from the array, so a line added above is counted by itself; the height limit in draw_help
// is a separate number.
constexpr int HELP_LINE_COUNT = sizeof HELP_LINES / sizeof HELP_LINES[0];
} // namespace

bool modal_is_open()
{
    return g_modal.kind != MODAL_NONE;
}

const Modal &modal_get()
{
    // This is the live record, not a copy: its contents change with the next opening, key or
    // close.
    return g_modal;
}

// How a modal ends.
enum class Outcome { Cancel, Choose, Submit };

namespace {
void modal_finish(Outcome outcome, int index)
{
    // Closing when nothing is open does nothing, which lets modal_begin call modal_close without a
    // test.
    if (g_modal.kind == MODAL_NONE)
        return;
    Modal closing = std::move(g_modal);
    // Moving from the record leaves plain fields such as kind as they were, so it is this
    // assignment that marks the modal as closed.
    g_modal = Modal{};
    // Must come before the handlers: one of them may open a prompt, whose field would otherwise
    // lose the text focus again right away.
    text_field_deactivate();
    if (outcome == Outcome::Choose && closing.on_choose != nullptr) {
        closing.on_choose(index, closing.user_data);
    } else if (outcome == Outcome::Submit && closing.on_submit != nullptr) {
        // The handler receives a pointer to this local buffer, valid only until it returns; a
        // handler that needs the text longer has to copy it.
        char text[TEXT_FIELD_MAX + 1];
        str_copy(text, closing.field.text);
        closing.on_submit(text, closing.user_data);
    }
    // Runs for a cancel as well as for a choice, and after the handler, because both are given the
    // same user_data.
    if (closing.release != nullptr)
        closing.release(closing.user_data);
}
} // namespace

void modal_close()
{
    modal_finish(Outcome::Cancel, 0);
}

namespace {
// Cancels what is open and starts a fresh record of this kind.
void modal_begin(int kind, const char *title, void *user_data, ModalReleaseFn release)
{
    // Comes before any write to the record, since finishing the old modal resets it, and the old
    // modal's release function runs here too.
    modal_close();
    g_modal.kind = kind;
    str_copy(g_modal.title, title != nullptr ? title : "");
    // A negative anchor means centred on that axis; modal_open_menu replaces both values
    // afterwards.
    g_modal.anchor_x = -1;
    g_modal.anchor_y = -1;
    // From here on the modal holds user_data and hands it to release, when there is one, however
    // the modal ends.
    g_modal.user_data = user_data;
    g_modal.release = release;
}
} // namespace

void modal_open_menu(const char *title, const char *const *items, int count, int anchor_x,
                     int anchor_y, ModalChooseFn on_choose, void *user_data, ModalReleaseFn release)
{
    modal_begin(MODAL_MENU, title, user_data, release);
    for (int i = 0; items != nullptr && i < count; i++) {
        // The labels are copied into strings, so the caller's array need only live for the call. A
        // null array opens an empty menu and a null entry becomes an empty line.
        g_modal.items.emplace_back(items[i] != nullptr ? items[i] : "");
        // The widest label is measured once here, which spares draw_menu from measuring them all
        // on each draw.
        g_modal.items_width = std::max(g_modal.items_width, text_width(g_modal.items.back()));
    }
    g_modal.anchor_x = anchor_x;
    g_modal.anchor_y = anchor_y;
    g_modal.on_choose = on_choose;
}

void modal_open_prompt(const char *title, const char *initial_text, ModalSubmitFn on_submit,
                       void *user_data, ModalReleaseFn release)
{
    modal_begin(MODAL_PROMPT, title, user_data, release);
    g_modal.on_submit = on_submit;
    text_field_set(&g_modal.field, initial_text);
    // Activation has to follow modal_begin, whose closing of an earlier modal deactivates the text
    // field.
    text_field_activate(&g_modal.field);
}

void modal_open_confirm(const char *message, const char *confirm_label, ModalChooseFn on_confirm,
                        void *user_data, ModalReleaseFn release)
{
    // The message is stored as the title, from where draw_question wraps it into the box. The
    // confirm label becomes item 0, and the handler gets index 0.
    modal_begin(MODAL_CONFIRM, message, user_data, release);
    g_modal.items.emplace_back(confirm_label != nullptr ? confirm_label : "");
    g_modal.on_choose = on_confirm;
}

namespace {
// The palette's entries for the field's text now.
void palette_refilter()
{
    // The filter returns indices into items in the order they are to be shown; without a filter
    // nothing is listed.
    g_modal.shown = g_modal.filter != nullptr ? g_modal.filter(g_modal.field.text, g_modal.items)
                                              : std::vector<int>{};
    // An old position would point at an unrelated entry in the new result, so the list starts
    // again at its top.
    g_modal.selection = 0;
    g_modal.scroll = 0;
}
} // namespace

void modal_open_palette(const char *title, const std::vector<std::string> &labels, const std::vector<std::string> &hints,
                        ModalFilterFn filter, ModalChooseFn on_choose, void *user_data, ModalReleaseFn release)
{
    modal_begin(MODAL_PALETTE, title, user_data, release);
    g_modal.items = labels;
    g_modal.hints = hints;
    // Makes hints as long as items, with empty strings for missing ones and surplus ones dropped,
    // so that draw_palette can index both with the same entry.
    g_modal.hints.resize(labels.size());
    g_modal.filter = filter;
    g_modal.on_choose = on_choose;
    text_field_set(&g_modal.field, "");
    text_field_activate(&g_modal.field);
    // Comes last because it reads the field's text, the items and the filter, all set above; it
    // gives the list shown before anything is typed.
    palette_refilter();
}

void modal_open_help()
{
    // Help has no handler and nothing to release; any key or mouse press ends it.
    modal_begin(MODAL_HELP, HELP_TITLE, nullptr, nullptr);
}

void modal_draw_box(int x, int y, int width, int height, const char *title)
{
    const Palette &p = theme_palette();
    screen_fill(x, y, width, height, p.text, p.bg_elevated, 0);
    // A border needs two columns and two lines; anything smaller is just filled.
    if (width >= 2 && height >= 2) {
        int right = x + width - 1;
        int bottom = y + height - 1;
        for (int i = x + 1; i < right; i++) {
            screen_put_text(i, y, 1, "\u2500", p.border, p.bg_elevated, 0);
            screen_put_text(i, bottom, 1, "\u2500", p.border, p.bg_elevated, 0);
        }
        for (int j = y + 1; j < bottom; j++) {
            screen_put_text(x, j, 1, "\u2502", p.border, p.bg_elevated, 0);
            screen_put_text(right, j, 1, "\u2502", p.border, p.bg_elevated, 0);
        }
        screen_put_text(x, y, 1, "\u250c", p.border, p.bg_elevated, 0);
        screen_put_text(right, y, 1, "\u2510", p.border, p.bg_elevated, 0);
        screen_put_text(x, bottom, 1, "\u2514", p.border, p.bg_elevated, 0);
        screen_put_text(right, bottom, 1, "\u2518", p.border, p.bg_elevated, 0);
    }
    // Written after the border because it replaces part of the top line.
    if (title != nullptr && title[0] != '\0') {
        char shown[220];
        str_format(shown, sizeof shown, " %s ", title);
        screen_put_text_fit(x + 2, y, width - 4, shown, p.text, p.bg_elevated, ATTR_BOLD);
    }
    // modal_mouse takes a press outside this rectangle as a cancel, and the palette derives its
    // page size from the height, so a modal's box has to be drawn through this function.
    g_modal.box_x = x;
    g_modal.box_y = y;
    g_modal.box_width = width;
    g_modal.box_height = height;
}

namespace {
void draw_menu(int columns, int rows)
{
    const Palette &p = theme_palette();
    int count = static_cast<int>(g_modal.items.size());
    // At least 24 columns, more for a longer title or item: a title of 10 and items of up to 30
    // columns give 36. The next test then keeps the box within columns - 2.
    int width = std::max({text_width(g_modal.title) + 6, 24, g_modal.items_width + 6});
    if (width >= columns - 1)
        width = columns - 2;
    // Leaves lines free around a long menu. On 24 rows, 18 items are all shown, while 19 or more
    // are limited to 18 and scroll.
    int shown = count >= rows - 5 ? rows - 6 : count;
    shown = std::max(shown, 1);
    int height = shown + 2;

    int x = g_modal.anchor_x >= 0 ? g_modal.anchor_x : (columns - width) / 2;
    // An anchor near the right edge moves the box left until it ends at the last column.
    if (x + width > columns)
        x = columns - width;
    int y;
    if (g_modal.anchor_y >= 0) {
        // The menu opens below its anchor when it fits there, otherwise above, leaving the anchor
        // line visible. With height 8 on 24 rows, anchor 10 gives y 11; anchor 20 gives y 12,
        // whose last line is 19.
        if (g_modal.anchor_y + height + 1 <= rows)
            y = g_modal.anchor_y + 1;
        else
            y = g_modal.anchor_y - height;
    } else {
        y = (rows - height) / 2;
        if (y + height > rows)
            y = rows - height;
    }
    // Applied last, so that on a screen too small for the box its top left corner is what stays
    // visible.
    x = std::max(x, 0);
    y = std::max(y, 0);

    // Keys and wheel change only the selection; the scroll follows here, where the number of
    // visible lines is known. With 18 lines, selection 20 moves the scroll from 0 to 3.
    if (g_modal.selection < g_modal.scroll)
        g_modal.scroll = g_modal.selection;
    if (g_modal.selection >= g_modal.scroll + shown)
        g_modal.scroll = g_modal.selection - shown + 1;

    modal_draw_box(x, y, width, height, g_modal.title);
    g_modal.first_item_line = y + 1;
    for (int i = 0; i < shown; i++) {
        int entry = g_modal.scroll + i;
        // An empty menu still has one line, which stays blank.
        if (entry >= count)
            break;
        bool selected = entry == g_modal.selection;
        uint32_t bg = selected ? screen_color_mix(p.surface_hover, p.primary, 0.2) : p.bg_elevated;
        screen_fill(x + 1, y + 1 + i, width - 2, 1, p.text, bg, 0);
        screen_put_text_fit(x + 3, y + 1 + i, width - 5, g_modal.items[entry].c_str(),
                            selected ? p.primary : p.text, bg, selected ? ATTR_BOLD : 0);
    }
}

// Splits text into lines of at most width columns, breaking at spaces; a word wider than
// a line is broken where the line ends.
std::vector<std::string> wrap_text(const std::string &text, int width)
{
    std::vector<std::string> lines;
    std::string line;
    int line_width = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(' ', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string word = text.substr(pos, end - pos);
        // Steps over the space; after the last word this lies beyond the end and stops the loop.
        pos = end + 1;
        int word_width = text_width(word);
        // The 1 is the joining space. At width 10, "acheter le" takes 7 + 1 + 2 and fits exactly,
        // so "billet" goes to the next line.
        if (line_width > 0 && line_width + 1 + word_width <= width) {
            line += " " + word;
            line_width += 1 + word_width;
            continue;
        }
        if (line_width > 0)
            lines.push_back(line);
        line.clear();
        line_width = 0;
        // A word wider than a line: whole lines of it, then the rest starts the next line.
        size_t at = 0;
        // Words of normal length are placed by this loop too. At width 4, "abcdefghij" yields
        // "abcd" and "efgh", and "ij" stays open for the next word to join.
        while (at < word.size()) {
            size_t used = 0;
            uint32_t cp = text_utf8_next(word.data() + at, word.size() - at, &used);
            int w = text_char_width(cp);
            // The second condition lets a character wider than the whole line through on an empty
            // line, instead of storing an empty line before it.
            if (line_width + w > width && line_width > 0) {
                lines.push_back(line);
                line.clear();
                line_width = 0;
            }
            line.append(word, at, used);
            line_width += w;
            at += used;
        }
    }
    // Empty text still gives one line, which keeps the line count minus one in draw_question from
    // going negative.
    if (line_width > 0 || lines.empty())
        lines.push_back(line);
    return lines;
}

// Prompts and confirmations: a centred box with its content and two buttons. A
// confirmation's message is wrapped over as many lines as it needs (within the screen),
// so that what is confirmed — a name, a price — is read whole.
void draw_question(int columns, int rows)
{
    const Palette &p = theme_palette();
    bool prompt = g_modal.kind == MODAL_PROMPT;
    // With 64 columns or more the box is 60 wide and its text 56, two columns in from either side.
    int m = std::min(columns, 64);
    int width = m - 4;
    std::vector<std::string> message;
    if (!prompt) {
        message = wrap_text(g_modal.title, m - 8);
        // A confirmation's box takes 5 lines besides its message, so 24 rows leave room for 19;
        // further lines are cut to keep the buttons on the screen.
        int room = std::max(rows - 5, 1);
        if (static_cast<int>(message.size()) > room)
            message.resize(static_cast<size_t>(room));
    }
    // The base heights below already include one message line, so three lines add 2 and make a
    // confirmation 8 high.
    int extra = prompt ? 0 : static_cast<int>(message.size()) - 1;
    int height = (prompt ? 7 : 6) + extra;
    int x = (columns - width) / 2;
    int y = (rows - height) / 2;
    // A confirmation passes no title, since its title text is the message inside the box.
    modal_draw_box(x, y, width, height, prompt ? g_modal.title : nullptr);
    if (prompt) {
        text_field_draw(&g_modal.field, x + 2, y + 2, m - 8, "", p.bg_elevated);
    } else {
        for (size_t i = 0; i < message.size(); i++)
            screen_put_text_fit(x + 2, y + 2 + static_cast<int>(i), m - 8, message[i].c_str(), p.text,
                                p.bg_elevated, 0);
    }

    char confirm[160];
    const char *label = prompt ? "Valider" : g_modal.items.empty() ? "" : g_modal.items[0].c_str();
    str_format(confirm, sizeof confirm, " %s ", label[0] != '\0' ? label : "OK");
    // In both kinds this is the line just above the bottom border.
    int line = y + (prompt ? 5 : 4) + extra;
    int cancel_width = text_width(CANCEL_LABEL);
    // The buttons are placed from the right edge inwards. On 80 columns the prompt's box starts at
    // 10 and is 60 wide, which puts the 9-column cancel button at 59 and the confirm button, also
    // 9 wide, at 48.
    int cancel_x = x + width - cancel_width - 2;
    int confirm_width = text_width(confirm);
    int confirm_x = cancel_x - confirm_width - 2;
    screen_put_text(confirm_x, line, confirm_width, confirm, p.bg, p.primary, ATTR_BOLD);
    screen_put_text(cancel_x, line, cancel_width, CANCEL_LABEL, p.text, p.surface_hover, 0);
    // modal_mouse tests presses against these values, so they must be the ones used for drawing
    // above.
    g_modal.button_line = line;
    g_modal.confirm_x = confirm_x;
    g_modal.confirm_width = confirm_width;
    g_modal.cancel_x = cancel_x;
    g_modal.cancel_width = cancel_width;
}

// The help box is as wide as its longest line needs (3 columns before the text, 2 after),
// within the screen.
void draw_help(int columns, int rows)
{
    const Palette &p = theme_palette();
    int longest = text_width(HELP_FOOTER);
    for (const char *line : HELP_LINES)
        longest = std::max(longest, text_width(line));
    int width = std::min(longest + 5, columns - 2);
    // 21 lines hold the 17 help lines plus 4 for the borders and the blank line inside each; more
    // help lines need a higher limit to be shown.
    int height = std::min(rows, 21);
    int x = (columns - width) / 2;
    int y = (rows - height) / 2;
    modal_draw_box(x, y, width, height, HELP_TITLE);
    // On a very low screen this can be negative, and the loop then draws nothing.
    int lines = std::min(height - 4, HELP_LINE_COUNT);
    for (int i = 0; i < lines; i++)
        screen_put_text_fit(x + 3, y + 2 + i, width - 5, HELP_LINES[i], p.text, p.bg_elevated, 0);
    screen_put_text(x + 3, y + height - 1, width - 3, HELP_FOOTER, p.text_muted, p.bg_elevated, 0);
}

// The palette: the field on the first line, a rule, then the matching entries with
// their keys right-aligned.
void draw_palette(int columns, int rows)
{
    const Palette &p = theme_palette();
    int width = std::min(columns - 2, 72);
    int height = std::min(rows - 2, 24);
    // Below 22 columns or 8 rows the palette is not drawn, yet it stays open and goes on taking
    // keys.
    if (width < 20 || height < 6)
        return;
    int x = (columns - width) / 2;
    // Sits above the middle, with a third of the free rows over it: 40 rows and height 24 give y
    // 5.
    int y = std::max((rows - height) / 3, 0);
    modal_draw_box(x, y, width, height, g_modal.title);
    screen_put_text(x + 2, y + 1, 2, "\u203a", p.primary, p.bg_elevated, ATTR_BOLD);
    text_field_draw(&g_modal.field, x + 4, y + 1, width - 6, "Tapez pour filtrer les actions…", p.bg_elevated);
    for (int i = x + 1; i < x + width - 1; i++)
        screen_put_text(i, y + 2, 1, "\u2500", p.border, p.bg_elevated, 0);
    // Four lines go to the two borders, the field and the rule, so a height of 24 shows 20
    // entries.
    int shown = height - 4;
    int count = static_cast<int>(g_modal.shown.size());
    if (g_modal.selection < g_modal.scroll)
        g_modal.scroll = g_modal.selection;
    if (g_modal.selection >= g_modal.scroll + shown)
        g_modal.scroll = g_modal.selection - shown + 1;
    g_modal.first_item_line = y + 3;
    if (count == 0)
        screen_put_text_fit(x + 3, y + 3, width - 5, "Aucune action ne correspond.", p.text_muted, p.bg_elevated, 0);
    for (int i = 0; i < shown && g_modal.scroll + i < count; i++) {
        int position = g_modal.scroll + i;
        // Selection and scroll count positions in the filtered list; this turns a position into
        // the index shared by items and hints.
        int entry = g_modal.shown[static_cast<size_t>(position)];
        bool selected = position == g_modal.selection;
        uint32_t bg = selected ? screen_color_mix(p.surface_hover, p.primary, 0.2) : p.bg_elevated;
        screen_fill(x + 1, y + 3 + i, width - 2, 1, p.text, bg, 0);
        const std::string &hint = g_modal.hints[static_cast<size_t>(entry)];
        // A hint gets at most a third of the box, 24 of 72 columns, so that a long one cannot
        // crowd out the label. Two blank columns remain between them.
        int hint_width = std::min(text_width(hint.c_str()), width / 3);
        screen_put_text_fit(x + 3, y + 3 + i, width - 7 - hint_width, g_modal.items[static_cast<size_t>(entry)].c_str(),
                            selected ? p.primary : p.text, bg, selected ? ATTR_BOLD : 0);
        screen_put_text_fit(x + width - 2 - hint_width, y + 3 + i, hint_width, hint.c_str(), p.text_secondary, bg, 0);
    }
}
} // namespace

void modal_draw()
{
    if (g_modal.kind == MODAL_NONE)
        return;
    // A clip set while drawing the page would otherwise cut the modal, which is laid out over the
    // whole screen.
    screen_reset_clip();
    int columns = screen_width();
    int rows = screen_height();
    switch (g_modal.kind) {
    case MODAL_MENU: draw_menu(columns, rows); break;
    case MODAL_PROMPT:
    case MODAL_CONFIRM: draw_question(columns, rows); break;
    case MODAL_HELP: draw_help(columns, rows); break;
    case MODAL_PALETTE: draw_palette(columns, rows); break;
    default: break;
    }
    // From now on modal_mouse may compare presses with the stored geometry.
    g_modal.drawn = true;
}

namespace {
bool is_plain_char(const InputEvent &event, const char *text)
{
    // The comparison is exact, so a capital letter does not match, nor does the letter with Ctrl
    // or Alt.
    return event.key == KEY_CHAR && !event.ctrl && !event.alt && strcmp(event.text, text) == 0;
}
} // namespace

bool modal_key(const InputEvent &event)
{
    if (g_modal.kind == MODAL_NONE || event.kind != EVENT_KEY)
        return false;
    // Handled ahead of the kinds, so Escape cancels a prompt or palette instead of reaching its
    // text field.
    if (event.key == KEY_ESCAPE) {
        modal_close();
        return true;
    }
    int count = static_cast<int>(g_modal.items.size());
    switch (g_modal.kind) {
    case MODAL_HELP:
        modal_close();
        break;
    case MODAL_MENU:
        // With no items there is nothing to choose or move to; Escape or a press outside still
        // closes the menu.
        if (count == 0)
            break;
        switch (event.key) {
        // After modal_finish the record is empty or belongs to a modal opened by the handler, so
        // nothing may be read from it as the old one.
        case KEY_ENTER: modal_finish(Outcome::Choose, g_modal.selection); break;
        // A menu's selection wraps round at both ends, while the palette's stops there.
        case KEY_UP: g_modal.selection = g_modal.selection > 0 ? g_modal.selection - 1 : count - 1; break;
        case KEY_DOWN: g_modal.selection = g_modal.selection < count - 1 ? g_modal.selection + 1 : 0; break;
        case KEY_HOME: g_modal.selection = 0; break;
        case KEY_END: g_modal.selection = count - 1; break;
        default: break;
        }
        break;
    case MODAL_PALETTE: {
        int shown = static_cast<int>(g_modal.shown.size());
        // One less than the entries shown, 19 for a height of 24, so that a page step keeps one
        // entry in view.
        int page = std::max(g_modal.box_height - 5, 1);
        switch (event.key) {
        case KEY_ENTER:
            // The handler receives the entry's index in items, not its position in the filtered
            // list. With no match Enter does nothing and the palette stays open.
            if (shown > 0)
                modal_finish(Outcome::Choose, g_modal.shown[static_cast<size_t>(g_modal.selection)]);
            break;
        case KEY_UP: g_modal.selection = std::max(g_modal.selection - 1, 0); break;
        // The inner max keeps the selection at 0 when nothing matches, where shown - 1 would be
        // -1.
        case KEY_DOWN: g_modal.selection = std::min(g_modal.selection + 1, std::max(shown - 1, 0)); break;
        case KEY_PAGE_UP: g_modal.selection = std::max(g_modal.selection - page, 0); break;
        case KEY_PAGE_DOWN: g_modal.selection = std::min(g_modal.selection + page, std::max(shown - 1, 0)); break;
        default:
            // Keys not taken by the list, Home and End among them, go to the field, and the list
            // is rebuilt when the edit returns true.
            if (text_field_edit(&g_modal.field, event))
                palette_refilter();
            break;
        }
        break;
    }
    case MODAL_PROMPT:
        if (event.key == KEY_ENTER)
            modal_finish(Outcome::Submit, 0);
        else
            text_field_edit(&g_modal.field, event);
        break;
    case MODAL_CONFIRM:
        // Other keys are consumed without effect, so a stray one neither confirms nor cancels.
        if (event.key == KEY_ENTER || is_plain_char(event, "o") || is_plain_char(event, "y"))
            modal_finish(Outcome::Choose, 0);
        else if (is_plain_char(event, "n"))
            modal_close();
        break;
    default:
        break;
    }
    return true;
}

namespace {
bool inside(int x, int y, int left, int top, int width, int height)
{
    // The right and bottom edges are exclusive: left 10 with width 5 covers columns 10 to 14.
    return x >= left && x < left + width && y >= top && y < top + height;
}
} // namespace

bool modal_mouse(const InputEvent &event)
{
    if (g_modal.kind == MODAL_NONE || event.kind != EVENT_MOUSE)
        return false;
    int count = static_cast<int>(g_modal.items.size());
    // The wheel moves the selection wherever the pointer is, stopping at the ends, and the next
    // draw scrolls it into view.
    if (event.action == MOUSE_WHEEL_UP || event.action == MOUSE_WHEEL_DOWN) {
        int step = event.action == MOUSE_WHEEL_UP ? -1 : 1;
        if (g_modal.kind == MODAL_MENU && count > 0)
            g_modal.selection = std::clamp(g_modal.selection + step, 0, count - 1);
        int shown = static_cast<int>(g_modal.shown.size());
        if (g_modal.kind == MODAL_PALETTE && shown > 0)
            g_modal.selection = std::clamp(g_modal.selection + step, 0, shown - 1);
        return true;
    }
    // A press before the first draw has nothing to land on.
    if (event.action != MOUSE_PRESS || !g_modal.drawn)
        return true;
    int cx = event.column;
    int cy = event.row;
    if (!inside(cx, cy, g_modal.box_x, g_modal.box_y, g_modal.box_width, g_modal.box_height)) {
        // The press that dismisses the modal is reported as handled, so it does not also count as
        // a press on what lies below.
        modal_close();
        return true;
    }
    switch (g_modal.kind) {
    case MODAL_HELP:
        modal_close();
        break;
    case MODAL_MENU: {
        int last_line = g_modal.box_y + g_modal.box_height - 2;
        int entry = cy - g_modal.first_item_line + g_modal.scroll;
        if (cy >= g_modal.first_item_line && cy <= last_line && entry >= 0 && entry < count) {
            g_modal.selection = entry;
            modal_finish(Outcome::Choose, entry);
        }
        break;
    }
    case MODAL_PALETTE: {
        int position = cy - g_modal.first_item_line + g_modal.scroll;
        // The bottom border is excluded, and so are blank lines after the last match.
        if (cy >= g_modal.first_item_line && cy < g_modal.box_y + g_modal.box_height - 1 && position >= 0 &&
            position < static_cast<int>(g_modal.shown.size()))
            modal_finish(Outcome::Choose, g_modal.shown[static_cast<size_t>(position)]);
        break;
    }
    case MODAL_PROMPT:
    case MODAL_CONFIRM:
        // The call is given cy as its own top, so it tests just the columns; the line is compared
        // separately. A press elsewhere in a prompt's box returns the text focus to its field, and
        // in a confirmation it does nothing.
        if (cy == g_modal.button_line && inside(cx, cy, g_modal.confirm_x, cy, g_modal.confirm_width, 1))
            modal_finish(g_modal.kind == MODAL_PROMPT ? Outcome::Submit : Outcome::Choose, 0);
        else if (cy == g_modal.button_line && inside(cx, cy, g_modal.cancel_x, cy, g_modal.cancel_width, 1))
            modal_close();
        else if (g_modal.kind == MODAL_PROMPT)
            text_field_activate(&g_modal.field);
        break;
    default:
        break;
    }
    return true;
}
