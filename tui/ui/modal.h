// modal: the one dialog that may cover the screen: a menu, a text prompt, a
// confirmation or the keyboard help.
//
// At most one modal is open. While it is, the frame draws it last (modal_draw) and the
// main loop gives it every key (modal_key, after Ctrl+C) and every mouse event
// (modal_mouse) before anything else sees them. A modal is opened with a handler and
// user data that it owns together with their release function:
//
//   modal_open_menu / modal_open_prompt / modal_open_confirm --> chosen:    handler(i or text, data), then
//                                                         release(data)
//                                          --> cancelled: release(data)
//
// so the release function runs exactly once per opened modal, whatever ends it.
// Opening a modal while one is open cancels the open one first. A handler may open the
// next modal. UI thread only.
#pragma once

#include <string>
#include <vector>

#include "tui/term/terminal.h"
#include "tui/ui/text_field.h"

enum ModalKind : int {
    MODAL_NONE = 0,
    MODAL_MENU = 1,
    MODAL_PROMPT = 2,
    MODAL_CONFIRM = 3,
    MODAL_HELP = 4,
    MODAL_PALETTE = 5,
};

// A menu entry or the confirmation was chosen (index 0 for a confirmation).
using ModalChooseFn = void (*)(int index, void *user_data);
// A prompt was submitted with this text.
using ModalSubmitFn = void (*)(const char *text, void *user_data);
// Releases the user data; called exactly once per opened modal.
using ModalReleaseFn = void (*)(void *user_data);
// Orders a palette's entries for a typed query: the indices to show, best first.
using ModalFilterFn = std::vector<int> (*)(const char *query, const std::vector<std::string> &labels);

// The open modal (one record, all empty while kind is MODAL_NONE). UI thread only.
struct Modal {
    int kind;                        // ModalKind
    char title[200];                 // menu or prompt title, confirmation message, help title
    std::vector<std::string> items;  // menu entries; a confirmation's button label
    int items_width;                 // menus: the widest entry's width, measured at open
                                     // (a menu may list thousands of playlists)
    int anchor_x, anchor_y;          // menu anchor cell; -1 centres on that axis
    int selection, scroll;           // menu selection and first entry shown
    ModalChooseFn on_choose;         // menus and confirmations
    ModalSubmitFn on_submit;         // prompts
    void *user_data;                 // owned by the modal
    ModalReleaseFn release;          // may be nullptr
    TextField field;                 // the prompt's and the palette's field
    std::vector<std::string> hints;  // palette: text drawn at the right of each entry
    std::vector<int> shown;          // palette: entries matching the field, best first
    ModalFilterFn filter;            // palette

    // Where the last draw put things (the mouse reads them); drawn is false before it.
    bool drawn;
    int box_x, box_y, box_width, box_height;
    int first_item_line;             // screen line of the first entry shown
    int button_line;
    int confirm_x, confirm_width;
    int cancel_x, cancel_width;
};

// A menu of count entries (copied) with title, near the anchor cell (-1: centred).
void modal_open_menu(const char *title, const char *const *items, int count, int anchor_x,
                     int anchor_y, ModalChooseFn on_choose, void *user_data,
                     ModalReleaseFn release);
// A one-line prompt filled with initial_text (cursor at its end), holding the text focus.
void modal_open_prompt(const char *title, const char *initial_text, ModalSubmitFn on_submit,
                       void *user_data, ModalReleaseFn release);
// A confirmation of message; confirm_label names the confirm button ("OK" when empty).
// on_confirm is called with index 0.
void modal_open_confirm(const char *message, const char *confirm_label, ModalChooseFn on_confirm,
                        void *user_data, ModalReleaseFn release);
// A palette: a filter field over labels (each with its hint at the right); the typed
// text orders the entries through filter. Up and Down move in the list, Enter chooses
// (on_choose gets the index in labels), Escape cancels.
void modal_open_palette(const char *title, const std::vector<std::string> &labels,
                        const std::vector<std::string> &hints, ModalFilterFn filter,
                        ModalChooseFn on_choose, void *user_data, ModalReleaseFn release);
// The keyboard help, "Raccourcis clavier".
void modal_open_help();

bool modal_is_open();
// The open modal's record (kind MODAL_NONE when none).
const Modal &modal_get();
// Cancels the open modal: nothing is chosen, the user data is released, no text field
// keeps the focus. Nothing happens when none is open.
void modal_close();

// Draws the open modal over the whole screen (the frame calls it last).
void modal_draw();
// Keys while a modal is open: every key event is consumed (true); false when none is
// open or the event is not a key.
bool modal_key(const InputEvent &event);
// Mouse events while a modal is open: every one is consumed (true); false when none is
// open or the event is not a mouse event.
bool modal_mouse(const InputEvent &event);

// The modal frame: "--bg-elevated" with a "--border" box and " title " at (x + 2, y).
void modal_draw_box(int x, int y, int width, int height, const char *title);
