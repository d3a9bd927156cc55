// Deep links from the command line and messages from the deep-link socket: a page
// address built from a link is one the socket side accepts, on the same origin.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/shell/deeplink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string origin = "https://tunora.example";
    std::string text(reinterpret_cast<const char *>(data), size);
    std::string page = deeplink_parse(text.c_str(), origin);
    if (!page.empty()) {
        if (page.compare(0, origin.size() + 2, origin + "/?") != 0)
            std::abort();
        if (page.size() <= DEEPLINK_MESSAGE_MAX && !deeplink_is_page_address(page, origin))
            std::abort();
        if (page.find_first_of(" \"'<>\\\r\n") != std::string::npos)
            std::abort();
    }
    deeplink_is_page_address(text, origin);
    return 0;
}
