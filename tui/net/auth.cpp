// auth: sign-in, current user and sign-out over api_call_sync.
#include "tui/net/auth.h"

#include <cstring>

#include "common/str.h"
#include "tui/net/api.h"
#include "tui/net/endpoint.h"

namespace {
// The three calls below overwrite this on success and on failure, so auth_last_status describes
// the latest call and not the latest error.
int g_last_status = 0; // UI thread only
} // namespace

void auth_parse_user(const json_t *user_object, UserRecord &user)
{
    str_copy(user.username, json_get_text(user_object, "username"));
    const json_t *id = json_object_get(user_object, "id");
    // An integer 42 becomes "42", so callers compare and store ids as text whichever JSON type the
    // service used.
    if (json_is_integer(id))
        str_format(user.id, sizeof user.id, "%lld", static_cast<long long>(json_integer_value(id)));
    else
        str_copy(user.id, json_get_text(user_object, "id"));
}

bool auth_sign_in(const char *identifier, const char *password, char *token, size_t token_size,
                  UserRecord &user, char *error, size_t error_size)
{
    // Cleared first, so every failure path below leaves an empty token and not one from an earlier
    // sign-in.
    str_copy(token, token_size, "");
    JsonPtr body = json_adopt(json_pack("{s:s, s:s}", "identifier", identifier != nullptr ? identifier : "",
                                        "password", password != nullptr ? password : ""));
    // json_pack gives null when a string is not valid UTF-8 or memory runs out. Nothing was sent,
    // so the status goes back to 0 and does not keep an earlier call's value.
    if (!body) {
        str_copy(error, error_size, "Requête invalide");
        g_last_status = 0;
        return false;
    }
    int status = 0;
    JsonPtr answer = endpoint_call_sync(EP_AUTH_TOKEN, {}, body.get(), status, error, error_size);
    // The password lives in the body's string; wipe it before the body goes.
    json_t *sent = json_object_get(body.get(), "password");
    if (json_is_string(sent))
        explicit_bzero(const_cast<char *>(json_string_value(sent)), json_string_length(sent));
    g_last_status = status;
    if (!answer) {
        if (status == 500)
            str_copy(error, error_size, "Ce compte n'a pas de mot de passe : connecte-toi dans l'application");
        return false;
    }
    const char *issued = json_string_value(json_object_get(answer.get(), "token"));
    // A token that does not fit would be unusable; treat it as a bad answer.
    bool fits = issued != nullptr && issued[0] != '\0' && token != nullptr && strlen(issued) < token_size;
    // The size test is strict to leave room for the terminator: a 64-byte buffer takes at most 63
    // characters. The copy must come before the wipe below, because issued points into answer.
    if (fits)
        str_copy(token, token_size, issued);
    // The caller's buffer is now the only copy of the token.
    if (issued != nullptr)
        explicit_bzero(const_cast<char *>(issued), strlen(issued));
    if (!fits) {
        str_copy(error, error_size, "Réponse inattendue du serveur");
        return false;
    }
    auth_parse_user(json_object_get(answer.get(), "user"), user);
    return true;
}

bool auth_current_user(UserRecord &user, char *error, size_t error_size)
{
    int status = 0;
    JsonPtr answer = endpoint_call_sync(EP_AUTH_ME, {}, nullptr, status, error, error_size);
    g_last_status = status;
    if (!answer)
        return false;
    const json_t *user_object = json_object_get(answer.get(), "user");
    if (!json_is_object(user_object)) {
        // An answer without a user object is reported as 401, whatever status came back, so the
        // session code handles it like an expired token.
        g_last_status = 401;
        str_copy(error, error_size, "Session expirée, reconnecte-toi");
        return false;
    }
    auth_parse_user(user_object, user);
    return true;
}

bool auth_sign_out()
{
    // The text is dropped on return; a caller that needs the reason for a false result reads
    // auth_last_status.
    char error[128];
    int status = 0;
    JsonPtr answer = endpoint_call_sync(EP_AUTH_LOGOUT, {}, nullptr, status, error, sizeof error);
    g_last_status = status;
    return static_cast<bool>(answer);
}

int auth_last_status()
{
    return g_last_status;
}
