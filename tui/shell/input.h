// input: where a key or mouse event goes once the loop has taken Ctrl+C.
//
//   modal open    -> the modal takes every key and mouse event
//   signed out    -> the sign-in screen's keys; presses through the regions
//   signed in     -> keys: the active text field, then the page, then the focus zone
//                    (sidebar keys), then the common keys; mouse: the regions of the
//                    last frame (presses, double clicks, right clicks, the wheel)
//
// The double-click memory is this module's own state (UI thread only).
#pragma once

#include "tui/term/terminal.h"

// Installs what the lower layers call back into: the page table, the text focus on page
// changes, the sign-in screen's account hooks and the widgets' hooks; then the empty
// sign-in form with its text cursor.
void input_install();
// Routes one key or mouse event (not Ctrl+C).
void input_route(const InputEvent &event);
// The common keys of the signed-in client (after the field, the page and the zone).
bool input_common_key(const InputEvent &event);
