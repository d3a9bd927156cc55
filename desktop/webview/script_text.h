// script_text: values written into the text of a script.
//
// The web view and the program build small scripts around values that come from the page
// or from settings (call ids, results, host names, key names). Each value goes in as a
// JSON string literal, so that no value can end the literal and add code of its own.
#pragma once

#include <string>
#include <string_view>

// One-off script that reloads the current page.
constexpr const char *SCRIPT_TEXT_RELOAD = "location.reload();";

// text as a JSON string literal ("null" when text is not UTF-8).
std::string script_text_literal(std::string_view text);
