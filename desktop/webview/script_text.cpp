// script_text: JSON string literals made by jansson.
#include "desktop/webview/script_text.h"

#include <jansson.h>

#include <cstdlib>

std::string script_text_literal(std::string_view text)
{
    std::string out = "null";
    // The explicit length matters because a string_view need not end in a NUL.
    json_t *s = json_stringn(text.data(), text.size());
    if (s == nullptr)
        return out;
    // Without JSON_ENCODE_ANY, jansson dumps only arrays and objects, so every text would become
    // "null".
    char *dumped = json_dumps(s, JSON_ENCODE_ANY | JSON_COMPACT);
    if (dumped != nullptr)
        out = dumped;
    free(dumped);
    json_decref(s);
    return out;
}
