// Account settings answers (theme name, colour overrides, volume) and colour texts: the
// palette keeps 24-bit colours and the volume stays a percentage.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <jansson.h>

#include "tui/net/json.h"
#include "tui/ui/theme.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    uint32_t colour = 0;
    if (theme_parse_colour(text.c_str(), &colour) && colour > 0xffffff)
        std::abort();

    JsonPtr answer = json_adopt(json_loadb(text.data(), text.size(), JSON_DECODE_ANY, nullptr));
    if (!answer)
        return 0;
    ThemeSettings settings = theme_apply_settings(answer.get());
    if (settings.has_volume && (settings.volume < 0 || settings.volume > 100))
        std::abort();
    theme_apply(json_string_value(json_object_get(answer.get(), "theme")), answer.get());
    const Palette &palette = theme_palette();
    for (int slot = 0; slot < THEME_SLOT_COUNT; slot++)
        if (theme_palette_colour(palette, static_cast<ThemeSlot>(slot)) > 0xffffff)
            std::abort();
    return 0;
}
