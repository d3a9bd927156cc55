// config: parsing tui.conf into a Config record, and reading the file.
#include "tui/config/config.h"

#include <cerrno>
#include <cstdio>

#include "common/file.h"
#include "common/session.h"
#include "common/str.h"

namespace {
// Text without the blanks around it.
std::string_view config_trim(std::string_view text)
{
    // "\r" is among the blanks because lines are split on "\n" alone; without it, files with CRLF
    // line ends would carry it into their values.
    size_t start = text.find_first_not_of(" \t\r");
    // Nothing but blanks: substr would throw on a start of npos.
    if (start == std::string_view::npos)
        return {};
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(start, end - start + 1);
}

// "on"/"off" (also "yes"/"no", "true"/"false", "1"/"0"); false when value is neither.
bool config_switch(std::string_view value, bool *out)
{
    static const struct {
        const char *text;
        bool on;
    } WORDS[] = {{"on", true}, {"off", false}, {"yes", true}, {"no", false},
                 {"true", true}, {"false", false}, {"1", true}, {"0", false}};
    // The comparison is exact, so "On" is refused, and *out is then left as it was.
    for (const auto &word : WORDS) {
        if (value == word.text) {
            *out = word.on;
            return true;
        }
    }
    return false;
}

void config_error(Config &config, int line, const std::string &text)
{
    config.errors.push_back({line, text});
}
} // namespace

// One pass over the lines. A repeated "restore", "notifications" or "covers" overwrites the
// earlier one, while key bindings pile up in file order, duplicates included.
Config config_parse(std::string_view text)
{
    // In the order of ConfigCovers, since the index found is stored as the setting.
    static const char *const COVERS[] = {"auto", "blocks", "sixel", "kitty"};
    Config config;
    int number = 0;
    size_t position = 0;
    // "<=" allows a last empty line after a final newline, which is skipped as blank. Stepping
    // past the end then stops the loop: for "a=1\n" position goes 0, 4, 5.
    while (position <= text.size()) {
        size_t end = text.find('\n', position);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view raw = text.substr(position, end - position);
        position = end + 1;
        // Counted before any skip, so blank and comment lines keep the reported numbers true to
        // the file.
        number++;
        // A "#" starts a comment anywhere: no value needs one.
        std::string_view line = config_trim(raw.substr(0, raw.find('#')));
        if (line.empty())
            continue;
        // The first "=" splits the line, so a value may itself contain one.
        size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            config_error(config, number, "« = » manquant");
            continue;
        }
        std::string name(config_trim(line.substr(0, equals)));
        std::string value(config_trim(line.substr(equals + 1)));
        if (name.empty()) {
            config_error(config, number, "nom manquant avant « = »");
            continue;
        }
        if (value.empty()) {
            config_error(config, number, "valeur manquante pour « " + name + " »");
            continue;
        }
        bool on = false;
        if (name == "restore" || name == "notifications") {
            if (!config_switch(value, &on)) {
                config_error(config, number, "« " + name + " » attend on ou off");
                continue;
            }
            (name == "restore" ? config.restore_state : config.notifications) = on;
        } else if (name == "covers") {
            int found = -1;
            for (int i = 0; i < 4; i++) {
                if (value == COVERS[i])
                    found = i;
            }
            if (found < 0) {
                config_error(config, number, "« covers » attend auto, blocks, sixel ou kitty");
                continue;
            }
            config.covers = found;
        } else if (name.rfind("key.", 0) == 0 && name.size() > 4) {
            // Drops the four characters of "key.", so "key.settings" binds "settings"; neither the
            // action nor the keys are checked here. A bare "key." fails the length test and is
            // reported as unknown.
            config.bindings.push_back({number, name.substr(4), value});
        } else {
            config_error(config, number, "entrée inconnue « " + name + " »");
        }
    }
    return config;
}

// The path is built in a local buffer first; on failure out is set to "" rather than left with old
// content.
bool config_file_path(char *out, size_t size)
{
    char dir[SESSION_DIR_PATH_MAX + 1];
    char path[SESSION_DIR_PATH_MAX + 16];
    if (!session_dir_path(dir, sizeof dir) || !str_format(path, sizeof path, "%s/tui.conf", dir) ||
        !str_copy(out, size, path)) {
        str_copy(out, size, "");
        return false;
    }
    return true;
}

Config config_load()
{
    char path[SESSION_DIR_PATH_MAX + 16];
    if (!config_file_path(path, sizeof path))
        return Config{};
    std::string text;
    bool too_long = false;
    // Cleared because errno is read after a failure: an ENOENT left by an earlier call would make
    // a refused file look like a missing one, and no error would be shown.
    errno = 0;
    if (!file_read_private(path, CONFIG_FILE_MAX, text, &too_long)) {
        Config config;
        if (too_long)
            config_error(config, 0, "fichier trop long, ignoré");
        else if (errno != ENOENT)
            config_error(config, 0, "fichier illisible ou modifiable par d'autres, ignoré");
        return config;
    }
    return config_parse(text);
}

std::string config_errors_summary(const Config &config)
{
    if (config.errors.empty())
        return "";
    const ConfigError &first = config.errors.front();
    char text[300];
    if (first.line > 0)
        str_format(text, sizeof text, "tui.conf, ligne %d : %s", first.line, first.text.c_str());
    else
        str_format(text, sizeof text, "tui.conf : %s", first.text.c_str());
    std::string summary = text;
    size_t more = config.errors.size() - 1;
    if (more > 0) {
        str_format(text, sizeof text, " (et %zu autre%s)", more, more > 1 ? "s" : "");
        summary += text;
    }
    return summary;
}
