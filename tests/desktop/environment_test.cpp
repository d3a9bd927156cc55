// The environment prepared before the toolkit starts: the NVIDIA work-around under
// Wayland and the sound-server identity.
#include "desktop/shell/environment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Env = std::map<std::string, std::string>;

// Takes the place of the process environment: ctx carries the Env map that a test passes to
// environment_plan. A missing name gives null, while a name stored with an empty value gives "",
// so the cases can tell unset from empty. The returned pointer belongs to the map entry and lasts
// only as long as that entry is unchanged.
const char *lookup(const char *name, void *ctx)
{
    auto *env = static_cast<Env *>(ctx);
    auto it = env->find(name);
    return it == env->end() ? nullptr : it->second.c_str();
}

// A stand-in for the driver's version file that exists while the test runs.
class NvidiaFile {
public:
    NvidiaFile()
    {
        // mkstemp writes the chosen name over the X characters, so this has to be a writable
        // array, and path_ is taken from it only after the call.
        char pattern[] = "/tmp/tunora-nvidia-XXXXXX";
        int fd = mkstemp(pattern);
        EXPECT_GE(fd, 0);
        // Only the path is used from here on. The file stays empty, so the driver cases rest on
        // its being there, not on a version text inside it.
        close(fd);
        path_ = pattern;
    }
    ~NvidiaFile() { unlink(path_.c_str()); }
    const char *path() const { return path_.c_str(); }

private:
    std::string path_;
};

// The order matters: the tests compare whole vectors, and the values in SoundServerIdentityInOrder
// pair with these names by index.
const std::vector<std::string> PULSE_NAMES = {
    "PULSE_PROP_application.name",      "PULSE_PROP_OVERRIDE_application.name",
    "PULSE_PROP_application.id",        "PULSE_PROP_OVERRIDE_application.id",
    "PULSE_PROP_application.icon_name", "PULSE_PROP_OVERRIDE_application.icon_name",
    "PULSE_PROP_media.role",            "PULSE_PROP_OVERRIDE_media.role",
};

// The graphics settings of a plan (everything that is not a PULSE_ variable).
std::vector<std::string> graphics_settings(const EnvironmentPlan &plan)
{
    std::vector<std::string> out;
    // rfind with position 0 can match only at the start of the name, which makes it a prefix test.
    for (const EnvironmentSetting &s : plan.settings)
        if (s.name.rfind("PULSE_", 0) != 0)
            out.push_back(s.name + "=" + s.value);
    return out;
}

// One row of the table. driver selects an existing or a missing version file; settings holds the
// expected "NAME=value" texts in plan order.
struct GraphicsCase {
    const char *name;
    bool driver;
    Env env;
    std::vector<std::string> settings;
    std::vector<std::string> log;
};

TEST(EnvironmentPlan, NvidiaUnderWayland)
{
    const std::string xwayland = "[Graphics] NVIDIA driver on Wayland: using XWayland.";
    const std::string dmabuf = "[Graphics] NVIDIA driver on Wayland: WebKit DMA-BUF renderer disabled.";
    // With the driver and WAYLAND_DISPLAY present, DISPLAY decides: set, the plan selects x11;
    // unset, it turns the DMA-BUF renderer off instead. TUNORA_NATIVE_WAYLAND set to "1" forces
    // the second outcome even with DISPLAY, but "0" and "" do not.
    const std::vector<GraphicsCase> cases = {
        {"no driver", false, {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, {}, {}},
        {"xwayland", true, {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, {"GDK_BACKEND=x11"}, {xwayland}},
        {"no x server", true, {{"WAYLAND_DISPLAY", "wayland-0"}}, {"WEBKIT_DISABLE_DMABUF_RENDERER=1"}, {dmabuf}},
        {"native wayland asked", true,
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"TUNORA_NATIVE_WAYLAND", "1"}},
         {"WEBKIT_DISABLE_DMABUF_RENDERER=1"}, {dmabuf}},
        {"native wayland 0", true,
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"TUNORA_NATIVE_WAYLAND", "0"}},
         {"GDK_BACKEND=x11"}, {xwayland}},
        {"native wayland empty", true,
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"TUNORA_NATIVE_WAYLAND", ""}},
         {"GDK_BACKEND=x11"}, {xwayland}},
        {"backend already chosen", true,
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"GDK_BACKEND", "wayland"}}, {}, {}},
        {"renderer already chosen", true,
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}}, {}, {}},
        {"no wayland", true, {{"DISPLAY", ":0"}}, {}, {}},
        {"empty wayland display counts as set", true, {{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":0"}},
         {"GDK_BACKEND=x11"}, {xwayland}},
    };
    NvidiaFile driver;
    // Each case is copied because the lookup context is a non-const pointer, and the table is
    // const.
    for (GraphicsCase c : cases) {
        const char *file = c.driver ? driver.path() : "/nonexistent/tunora/nvidia/version";
        EnvironmentPlan plan = environment_plan(file, lookup, &c.env);
        EXPECT_EQ(graphics_settings(plan), c.settings) << c.name;
        EXPECT_EQ(plan.log_lines, c.log) << c.name;
    }
}

TEST(EnvironmentPlan, SoundServerIdentityInOrder)
{
    Env env;
    // A null driver path with an empty environment must leave the sound-server names alone in the
    // plan, since the comparison covers every setting.
    EnvironmentPlan plan = environment_plan(nullptr, lookup, &env);
    std::vector<std::string> names;
    for (const EnvironmentSetting &s : plan.settings)
        names.push_back(s.name);
    EXPECT_EQ(names, PULSE_NAMES);
    const std::vector<std::string> values = {"Tunora", "Tunora", "com.tunora.Tunora", "com.tunora.Tunora",
                                             "com.tunora", "com.tunora", "music", "music"};
    // Both bounds are needed: a failed EXPECT_EQ on the names does not end the test, so the lists
    // may differ in length here.
    for (size_t i = 0; i < plan.settings.size() && i < values.size(); i++)
        EXPECT_EQ(plan.settings[i].value, values[i]) << names[i];
}

TEST(EnvironmentPlan, SoundServerVariablesAlreadySetAreKept)
{
    // The two names belong to different properties, which shows that each variable is held back on
    // its own: with PULSE_PROP_media.role set, PULSE_PROP_OVERRIDE_media.role is still expected.
    Env env = {{"PULSE_PROP_media.role", "video"}, {"PULSE_PROP_OVERRIDE_application.name", "Other"}};
    EnvironmentPlan plan = environment_plan(nullptr, lookup, &env);
    std::vector<std::string> names;
    for (const EnvironmentSetting &s : plan.settings)
        names.push_back(s.name);
    // Built by filtering PULSE_NAMES, so six of the eight names remain, in their original order.
    std::vector<std::string> expected;
    for (const std::string &n : PULSE_NAMES)
        if (env.count(n) == 0)
            expected.push_back(n);
    EXPECT_EQ(names, expected);
}

} // namespace
