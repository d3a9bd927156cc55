// environment: the graphics work-around for NVIDIA under Wayland and the program's
// identity towards the desktop and the sound server.
#include "desktop/shell/environment.h"

#include <gdk/gdk.h>
#include <glib.h>

#include <cstdlib>
#include <cstring>

// Identity of the program towards the desktop.
constexpr const char *PROGRAM_ID = "com.tunora.Tunora";
constexpr const char *APPLICATION_NAME = "Tunora";

namespace {
// Sound-server properties set when not already set, in this order.
struct PulseProperty {
    const char *key;
    const char *value;
};
const PulseProperty PULSE_PROPERTIES[] = {
    {"application.name", "Tunora"},
    {"application.id", "com.tunora.Tunora"},
    {"application.icon_name", "com.tunora"},
    {"media.role", "music"},
};

// True when the variable is set to a non-empty value other than "0".
bool is_switched_on(const char *value)
{
    return value != nullptr && value[0] != '\0' && strcmp(value, "0") != 0;
}
} // namespace

EnvironmentPlan environment_plan(const char *nvidia_version_file, EnvironmentLookup lookup, void *ctx)
{
    EnvironmentPlan plan;
    bool nvidia = nvidia_version_file != nullptr && g_file_test(nvidia_version_file, G_FILE_TEST_EXISTS);
    if (nvidia && lookup("WAYLAND_DISPLAY", ctx) != nullptr && lookup("GDK_BACKEND", ctx) == nullptr &&
        lookup("WEBKIT_DISABLE_DMABUF_RENDERER", ctx) == nullptr) {
        if (is_switched_on(lookup("TUNORA_NATIVE_WAYLAND", ctx)) || lookup("DISPLAY", ctx) == nullptr) {
            plan.settings.push_back({"WEBKIT_DISABLE_DMABUF_RENDERER", "1"});
            plan.log_lines.push_back("[Graphics] NVIDIA driver on Wayland: WebKit DMA-BUF renderer disabled.");
        } else {
            plan.settings.push_back({"GDK_BACKEND", "x11"});
            plan.log_lines.push_back("[Graphics] NVIDIA driver on Wayland: using XWayland.");
        }
    }
    for (const PulseProperty &p : PULSE_PROPERTIES) {
        for (const char *prefix : {"PULSE_PROP_", "PULSE_PROP_OVERRIDE_"}) {
            std::string name = std::string(prefix) + p.key;
            if (lookup(name.c_str(), ctx) == nullptr)
                plan.settings.push_back({name, p.value});
        }
    }
    return plan;
}

namespace {
// Lookup over the process environment.
const char *lookup_process_environment(const char *name, void *)
{
    return getenv(name);
}
} // namespace

void environment_prepare()
{
    EnvironmentPlan plan = environment_plan(ENVIRONMENT_NVIDIA_VERSION_FILE, lookup_process_environment, nullptr);
    for (const EnvironmentSetting &s : plan.settings)
        g_setenv(s.name.c_str(), s.value.c_str(), TRUE);
    for (const std::string &line : plan.log_lines)
        g_message("%s", line.c_str());
    g_set_prgname(PROGRAM_ID);
    gdk_set_program_class(PROGRAM_ID);
    g_set_application_name(APPLICATION_NAME);
}

void environment_restore_program_class()
{
    gdk_set_program_class(PROGRAM_ID);
}
