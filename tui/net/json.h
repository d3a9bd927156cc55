// json: owners for service JSON values and the tolerant member accessors.
//
// Service answers stay jansson values; JsonPtr owns one reference and drops it when it
// goes away. json_adopt takes over a reference the caller already owns (a fresh value);
// json_hold takes a new one on a borrowed value (a member, a completion's answer).
// The accessors never fail: a missing or ill-typed member reads as "" or 0.
#pragma once

#include <cstdint>
#include <jansson.h>

#include "common/owned.h"

// Drops one reference (the deleter of JsonPtr).
void json_release(json_t *value);

using JsonPtr = OwnedPtr<json_t, json_release>;

// Takes over a reference the caller owns (nullptr gives an empty owner).
JsonPtr json_adopt(json_t *value);
// Takes a new reference on a borrowed value (nullptr gives an empty owner).
JsonPtr json_hold(json_t *value);

// The string member key of object, or "" when it is missing or not a string, or when
// object is missing or not an object. Borrowed from object.
const char *json_get_text(const json_t *object, const char *key);

// The member key of object as an integer: a string's leading decimal integer, an integer
// as is, a real truncated toward zero; 0 for anything else.
int64_t json_get_int(const json_t *object, const char *key);
