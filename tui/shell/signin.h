// signin: the sign-in screen shown instead of the pages while signed out.
//
// Two ways in: the password form (identifier and masked password fields, "Se
// connecter"), or "Ouvrir Tunora", which starts the desktop application and lets the
// session restore of the main loop pick up the token it writes. Focus cycles over the
// identifier (0), the password (1), "Se connecter" (2) and "Ouvrir Tunora" (3); the
// text focus follows it onto the two fields. SignInState is owned by the UI thread.
#pragma once

#include "tui/term/terminal.h"
#include "tui/ui/text_field.h"

enum SignInFocus : int {
    SIGNIN_IDENTIFIER = 0,
    SIGNIN_PASSWORD = 1,
    SIGNIN_SUBMIT = 2,
    SIGNIN_DESKTOP = 3,
};

struct SignInState {
    int focus;               // SignInFocus
    TextField identifier;
    TextField password;      // masked
    char message[256];       // shown under the form when not empty
};

extern SignInState g_signin;

// Start-up: an empty form with the text cursor in the identifier field.
void signin_init();
// Draws the screen over the whole cols x rows screen and registers its regions.
void signin_draw(int cols, int rows);
// Keys while signed out (after Ctrl+C and the modal).
void signin_key(const InputEvent &event);
// After a mouse event while signed out: the focus follows a field that took the text
// cursor.
void signin_after_mouse();
// Each main-loop turn while signed out: tells when the desktop program launched by
// "Ouvrir Tunora" ended at once, or what was wrong with the session file. True when the
// message changed.
bool signin_tick();
// Signs in with the form (the blocking call; the screen shows "Connexion…" meanwhile,
// through the function given to signin_set_show).
void signin_password();
// What shows the screen at once (the frame composed and flushed), installed by the shell
// at start-up; nullptr shows nothing before the blocking call.
void signin_set_show(bool (*show)());
// Account hooks: the form is cleared after a sign-in, and shows why after a sign-out.
void signin_on_signed_in();
void signin_on_signed_out(const char *message);
