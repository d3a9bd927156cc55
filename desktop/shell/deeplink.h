// deeplink: "tunora" scheme links and the page addresses they stand for.
//
// Pure text functions: a link from the command line becomes a page address of the
// service (deeplink_parse), and a message received on the deep-link socket is accepted
// as a page address only when it names a page of the service (deeplink_is_page_address).
#pragma once

#include <string>
#include <string_view>

// Longest message of the deep-link socket, in bytes.
constexpr size_t DEEPLINK_MESSAGE_MAX = 2047;

// The service page that text (tunora://track/ID or tunora://playlist/ID) opens:
// origin + "/?play=ID" or origin + "/?share=ID", the identifier (the first path segment,
// percent-decoded once, UTF-8, 1 to 256 bytes) percent-encoded again.
// Empty when text is not such a link.
std::string deeplink_parse(const char *text, std::string_view origin);

// True when text is a page address of origin as deeplink_parse builds them:
// at least 22 bytes, at most DEEPLINK_MESSAGE_MAX, beginning with origin + "/?".
bool deeplink_is_page_address(std::string_view text, std::string_view origin);
