// json: owners for service JSON values and the tolerant member accessors.
//
// Service answers stay jansson values; JsonPtr owns one reference and drops it when it
// goes away. json_adopt takes over a reference the caller already owns (a fresh value);
// json_hold takes a new one on a borrowed value (a member, a completion's answer).
// The accessors never fail: a missing or ill-typed member reads as "" or 0.
//
// A large list the UI thread gives up goes to json_release_later: a background thread
// drops it and gives the freed memory back to the system, so that the UI thread never
// walks a tree of 100,000 objects to free it. Reference counts are atomic (jansson built
// with atomic builtins), so members the UI thread still holds elsewhere (the queue's
// tracks) simply survive the drop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

// Arrays of at least this many elements are dropped by the background thread.
constexpr size_t JSON_RELEASE_LATER_MIN = 1024;

// Drops value: at once when it is small (or the thread cannot start), else on the
// background thread, which then returns free memory to the system (malloc_trim).
void json_release_later(JsonPtr value);
// The same for any other large value (the index of a list): the last reference is
// dropped on the background thread, followed by malloc_trim.
void json_release_later_shared(std::shared_ptr<void> value);
// Waits until every value handed over so far has been dropped (tests and exit).
void json_release_wait();
