// signin: the sign-in screen's layout, keys and the password sign-in around the
// blocking call.
#include "tui/shell/signin.h"

#include <cstring>

#include "common/str.h"
#include "tui/model/account.h"
#include "tui/model/launch.h"
#include "tui/term/screen.h"
#include "tui/term/text.h"
#include "tui/ui/draw.h"
#include "tui/ui/modal.h"
#include "tui/ui/region.h"
#include "tui/ui/theme.h"

// Holds the sign-in form's state and turns keys, clicks and per-turn polling into changes of it,
// which signin_draw reads afresh on each call. The focus number leads: the handlers change it,
// then signin_sync_text_focus gives the text cursor to the matching field; signin_after_mouse goes
// the other way when a click has activated a field. Enter and the submit button both end in
// signin_password, which blocks while it signs in. signin_init has to run first, since it masks
// the password field.
SignInState g_signin; // UI thread only
namespace {
bool (*g_show)() = nullptr; // UI thread only: signin_set_show's function

constexpr char SIGNIN_CONNECTING[] = "Connexion…";
} // namespace

void signin_init()
{
    // The reset overwrites both fields, so the mask and the text cursor come after it. It also
    // leaves focus at 0, SIGNIN_IDENTIFIER, which matches the field activated below.
    g_signin = SignInState{};
    g_signin.password.masked = true;
    text_field_activate(&g_signin.identifier);
}

namespace {
// The text cursor follows the focus: on a field while it has the focus, nowhere on a
// button.
void signin_sync_text_focus()
{
    if (g_signin.focus == SIGNIN_IDENTIFIER)
        text_field_activate(&g_signin.identifier);
    else if (g_signin.focus == SIGNIN_PASSWORD)
        text_field_activate(&g_signin.password);
    else
        text_field_deactivate();
}

void signin_set_message(const char *text)
{
    str_copy(g_signin.message, text != nullptr ? text : "");
}
} // namespace

void signin_set_show(bool (*show)())
{
    g_show = show;
}

void signin_password()
{
    if (g_signin.identifier.text[0] == '\0' || g_signin.password.text[0] == '\0') {
        signin_set_message("Entre ton identifiant et ton mot de passe.");
        return;
    }
    // The call below blocks: show why the screen stands still before it starts.
    signin_set_message(SIGNIN_CONNECTING);
    if (g_show != nullptr)
        g_show();
    // Starts empty so that a failure that writes no reason gives an empty message, not stray
    // bytes.
    char error[200] = "";
    bool signed_in = account_password_sign_in(g_signin.identifier.text, g_signin.password.text, error, sizeof error);
    if (!signed_in) {
        signin_set_message(error);
        return;
    }
    // Reached only on success. The waiting message is still set here; signin_on_signed_in is what
    // empties it.
    account_bootstrap();
}

// Doubles as a marker: signin_tick recognises the launch message by comparing with this text, so
// it must fit whole in message (256 bytes) or the comparison would fail.
constexpr const char *SIGNIN_LAUNCHED = "Connecte-toi dans la fenêtre : le terminal suivra.";

bool signin_tick()
{
    LaunchOutcome outcome = launch_poll();
    // Only the message of the launch is replaced: a sign-in started meanwhile keeps its own.
    if ((outcome == LAUNCH_NOT_FOUND || outcome == LAUNCH_FAILED) && strcmp(g_signin.message, SIGNIN_LAUNCHED) == 0) {
        signin_set_message(outcome == LAUNCH_NOT_FOUND ? "Tunora est introuvable sur cet ordinateur."
                                                       : "Tunora s'est arrêté au lancement (pas d'affichage ?).");
        return true;
    }
    const char *note = account_session_note();
    // The note only fills an empty message, so it cannot hide an error. Once copied it makes the
    // message non-empty, and later turns return false instead of reporting a change again.
    if (g_signin.message[0] == '\0' && note[0] != '\0') {
        signin_set_message(note);
        return true;
    }
    return false;
}

namespace {
// "Ouvrir Tunora".
void signin_open_desktop()
{
    if (launch_desktop_app())
        signin_set_message(SIGNIN_LAUNCHED);
    else
        signin_set_message("Impossible de lancer Tunora.");
}

void signin_desktop_clicked(const ClickRegion &, const InputEvent &event, bool)
{
    if (event.button != MOUSE_LEFT)
        return;
    g_signin.focus = SIGNIN_DESKTOP;
    signin_sync_text_focus();
    signin_open_desktop();
}

void signin_submit_clicked(const ClickRegion &, const InputEvent &event, bool)
{
    if (event.button != MOUSE_LEFT)
        return;
    // Focus and text cursor are settled before signin_password, because that call shows a frame
    // and then blocks: the button is already highlighted while the user waits.
    g_signin.focus = SIGNIN_SUBMIT;
    signin_sync_text_focus();
    signin_password();
}

// A button " label " centred on row, coloured by focus, with its click region.
void signin_button(int cols, int row, const char *label, bool focused, RegionClickFn on_click)
{
    const Palette &palette = theme_palette();
    int width = text_width(label);
    // " Ouvrir Tunora " is 15 columns with its spaces, so at 80 columns it starts at 32; the
    // spaces are coloured and clickable too.
    int x = (cols - width) / 2;
    uint32_t fg = focused ? palette.bg : palette.text;
    uint32_t bg = focused ? palette.primary : palette.surface;
    screen_put_text(x, row, width, label, fg, bg, ATTR_BOLD);
    region_add_click(x, row, width, 1, on_click, 0, 0, nullptr);
}
} // namespace

void signin_draw(int cols, int rows)
{
    const Palette &palette = theme_palette();
    screen_fill(0, 0, cols, rows, palette.text, palette.bg, 0);
    // The form runs 20 rows, from top to the message at top + 19. With 40 rows it starts at 9,
    // with 24 or fewer at 1.
    int half = rows / 2;
    int top = half < 12 ? 1 : half - 11;
    // A narrow screen keeps four columns free, up to a cap of 64: 60 columns give 56 from column
    // 2, 80 give 64 from column 8.
    int width = cols < 69 ? cols - 4 : 64;
    int left = (cols - width) / 2;

    draw_text_centered(0, cols, top, "♫ Tunora", palette.primary, palette.bg, ATTR_BOLD);
    draw_text_centered(0, cols, top + 2, "Connecte-toi pour écouter ta musique.", palette.text, palette.bg, ATTR_BOLD);
    screen_put_text(left, top + 4, width, "Ouvre Tunora et connecte-toi : la connexion arrive ici toute",
                    palette.text_secondary, palette.bg, 0);
    screen_put_text(left, top + 5, width, "seule (Google, Discord et les autres aussi).", palette.text_secondary,
                    palette.bg, 0);
    signin_button(cols, top + 7, " Ouvrir Tunora ", g_signin.focus == SIGNIN_DESKTOP, signin_desktop_clicked);
    draw_text_centered(0, cols, top + 9, "─────  ou  ─────", palette.border, palette.bg, 0);
    screen_put_text(left, top + 11, width, "Email ou nom d'utilisateur", palette.text_secondary, palette.bg, 0);
    text_field_draw(&g_signin.identifier, left, top + 12, width, "", palette.bg);
    screen_put_text(left, top + 14, width, "Mot de passe", palette.text_secondary, palette.bg, 0);
    text_field_draw(&g_signin.password, left, top + 15, width, "", palette.bg);
    signin_button(cols, top + 17, " Se connecter ", g_signin.focus == SIGNIN_SUBMIT, signin_submit_clicked);
    if (g_signin.message[0] != '\0') {
        bool connecting = strcmp(g_signin.message, SIGNIN_CONNECTING) == 0;
        draw_text_centered(0, cols, top + 19, g_signin.message, connecting ? palette.text_secondary : palette.primary,
                           palette.bg, 0);
    }
    draw_text_centered(0, cols, rows - 1, "Tab champ suivant · Entrée valider · Ctrl+C quitter", palette.text_muted,
                       palette.bg, 0);
}

void signin_key(const InputEvent &event)
{
    if (event.kind != EVENT_KEY)
        return;
    switch (event.key) {
    case KEY_ENTER:
        if (g_signin.focus == SIGNIN_IDENTIFIER)
            g_signin.focus = SIGNIN_PASSWORD;
        else if (g_signin.focus == SIGNIN_DESKTOP)
            signin_open_desktop();
        else
            signin_password();
        break;
    case KEY_TAB:
    case KEY_DOWN:
        g_signin.focus = (g_signin.focus + 1) % 4;
        break;
    case KEY_BACKTAB:
    case KEY_UP:
        // Adding 3 modulo 4 steps back one without going negative: 0 goes to 3, 2 goes to 1. The 4
        // is the number of SignInFocus values.
        g_signin.focus = (g_signin.focus + 3) % 4;
        break;
    default:
        if (g_signin.focus == SIGNIN_IDENTIFIER)
            text_field_edit(&g_signin.identifier, event);
        else if (g_signin.focus == SIGNIN_PASSWORD)
            text_field_edit(&g_signin.password, event);
        break;
    }
    // A successful sign-in leaves no field with the text cursor.
    if (!account_signed_in())
        signin_sync_text_focus();
}

void signin_after_mouse()
{
    // A click on the submit button may just have signed the user in; the focus is then left alone.
    if (account_signed_in())
        return;
    TextField *active = text_field_active();
    if (active == &g_signin.identifier)
        g_signin.focus = SIGNIN_IDENTIFIER;
    else if (active == &g_signin.password)
        g_signin.focus = SIGNIN_PASSWORD;
}

void signin_on_signed_in()
{
    text_field_set(&g_signin.password, "");
    // Wipes the whole buffer, bytes beyond the new terminator included; unlike a plain memset,
    // explicit_bzero may not be removed by the compiler as a dead store.
    explicit_bzero(g_signin.password.text, sizeof g_signin.password.text);
    signin_set_message("");
    text_field_deactivate();
}

void signin_on_signed_out(const char *message)
{
    modal_close();
    g_signin.focus = SIGNIN_IDENTIFIER;
    signin_sync_text_focus();
    signin_set_message(message);
}
