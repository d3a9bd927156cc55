// Plug-in names from the page and from the folder: a name the page may install is one
// the folder lists, and neither rule lets a name leave the plug-in folder.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/plugins/plugin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view name(reinterpret_cast<const char *>(data), size);
    bool listable = plugin_name_listable(name);
    bool installable = plugin_name_installable(name);
    if (installable && !listable)
        std::abort();
    if (listable && (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos ||
                     name == "." || name == ".." || name.empty()))
        std::abort();
    return 0;
}
