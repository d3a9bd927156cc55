// config: the terminal client's configuration file, tui.conf, for what a user sets once.
//
// The file lives beside the session file ($XDG_CONFIG_HOME/tunora/tui.conf when that
// variable is an absolute path, else ~/.config/tunora/tui.conf). It is optional, and so
// is every entry in it:
//
//   # comment
//   restore = on                 # bring back volume, modes, queue and position
//   notifications = off          # a desktop notification for each new track
//   covers = auto                # auto | blocks | sixel | kitty
//   key.settings = 7 ctrl+o      # keys of an action of the palette (replaces its own)
//
// config_parse turns the text into a Config record without touching anything else; a
// malformed line becomes a (line, text) error and is skipped, an unknown entry too, and
// the rest applies. The shell applies the record and shows the errors once. The reader
// treats the file as untrusted input (size limit, owner and mode checked).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The file is not read past this size (bytes); a longer file is reported and ignored.
constexpr size_t CONFIG_FILE_MAX = 64 * 1024;

enum ConfigCovers : int {
    CONFIG_COVERS_AUTO = 0,   // the best the terminal can show
    CONFIG_COVERS_BLOCKS = 1, // coloured half blocks
    CONFIG_COVERS_SIXEL = 2,
    CONFIG_COVERS_KITTY = 3,
};

// "key.<action> = <keys>": the keys an action of the palette answers to.
struct ConfigBinding {
    int line;            // 1-based line of the entry
    std::string action;  // the row's name ("settings")
    std::string keys;    // key names as tui/ui/command.h reads them
};

// A line that was skipped, and why (French).
struct ConfigError {
    int line;            // 1-based; 0 for the file as a whole
    std::string text;
};

// The configuration as read. Plain record: whoever holds one owns it.
struct Config {
    bool restore_state = true;            // "restore"
    bool notifications = false;           // "notifications": off unless asked for
    int covers = CONFIG_COVERS_AUTO;      // "covers" (ConfigCovers)
    std::vector<ConfigBinding> bindings;  // in file order
    std::vector<ConfigError> errors;      // malformed lines and unknown entries
};

// Parses the text of a configuration file. Pure.
Config config_parse(std::string_view text);

// The file's path into out (size bytes); false when there is no configuration directory.
bool config_file_path(char *out, size_t size);
// Reads and parses the file. A missing file gives the defaults and no error; a file that
// cannot be trusted or read (another owner, writable by others, too long) gives the
// defaults and one error of line 0.
Config config_load();

// One line for the status bar about the errors ("" without any): the first error with
// its line, and how many more there are.
std::string config_errors_summary(const Config &config);
