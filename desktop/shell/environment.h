// environment: what the process environment must hold before the toolkit starts.
//
// environment_plan is a pure decision over a lookup of variables and the NVIDIA driver
// file: it returns the variables to set and the log lines to write. environment_prepare
// applies the plan to the real environment and sets the program's identity.
#pragma once

#include <string>
#include <vector>

// Driver file whose presence tells that the NVIDIA driver is loaded.
constexpr const char *ENVIRONMENT_NVIDIA_VERSION_FILE = "/proc/driver/nvidia/version";

struct EnvironmentSetting {
    std::string name;
    std::string value;
};

struct EnvironmentPlan {
    std::vector<EnvironmentSetting> settings; // in order; each overwrites
    std::vector<std::string> log_lines;       // written at message level
};

// Reads one variable; null when unset.
typedef const char *(*EnvironmentLookup)(const char *name, void *ctx);

// Decides the graphics work-around and the sound-server identity for an environment
// read through lookup, with nvidia_version_file standing for the driver file.
EnvironmentPlan environment_plan(const char *nvidia_version_file, EnvironmentLookup lookup, void *ctx);

// Applies the plan for the real environment and driver file, then sets the program's
// name, class and application name.
void environment_prepare();
// Sets the program class again: starting the toolkit (which WebKit's default context
// does) replaces it with the capitalised program name. Called before the window exists.
void environment_restore_program_class();
