// auth: the blocking authentication calls and the signed-in user's record.
//
// Sign-in sends the typed identifier and password without any bearer token and returns
// the new token; the current-user call checks a token; sign-out tells the service. The
// HTTP status of the last of these calls is remembered so that the session code can tell
// an expired token (401) from a network failure (0). UI thread only.
#pragma once

#include <cstddef>

#include "tui/net/json.h"

// The signed-in user, from the "user" object of the authentication answers.
struct UserRecord {
    char username[128] = ""; // "username", "" when missing
    char id[128] = "";       // "id": a string as is, an integer in decimal
};

// Fills user from a "user" object (missing or ill-typed members read as "").
void auth_parse_user(const json_t *user_object, UserRecord &user);

// POST /api/auth/token without a bearer token. On success writes the new token into
// token (token_size bytes; the caller wipes it after use) and fills user.
bool auth_sign_in(const char *identifier, const char *password, char *token, size_t token_size,
                  UserRecord &user, char *error, size_t error_size);
// GET /api/auth/me with the current token; fills user.
bool auth_current_user(UserRecord &user, char *error, size_t error_size);
// POST /api/auth/logout; true when the service accepted it.
bool auth_sign_out();
// HTTP status of the last authentication call (0 for a transport failure).
int auth_last_status();
