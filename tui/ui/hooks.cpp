// hooks: the one table of upward calls, copied in by the shell at start-up.
#include "tui/ui/hooks.h"

namespace {
WidgetHooks g_hooks{}; // UI thread only; all entries empty until installed
} // namespace

void hooks_install(const WidgetHooks *hooks)
{
    g_hooks = hooks != nullptr ? *hooks : WidgetHooks{};
}

const WidgetHooks &hooks_get()
{
    return g_hooks;
}
