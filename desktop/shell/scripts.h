// scripts: the texts of the scripts the program adds to pages, compiled in from
// desktop/shell/scripts/*.js. Words in capitals between double underscores are filled in
// by host.cpp before use.
#pragma once

extern const char *const SCRIPT_EXTERNAL_LINKS; // __TUNORA_SERVICE_HOST__
extern const char *const SCRIPT_AUDIO_CHAIN;
extern const char *const SCRIPT_BOOT_SPLASH;    // __TUNORA_FONT_ORIGIN__
extern const char *const SCRIPT_PLAYER_BAR;     // __TUNORA_FONT_ORIGIN__
extern const char *const SCRIPT_MEDIA_KEY;      // __TUNORA_KEY__
extern const char *const SCRIPT_TUI_LINK;       // __TUNORA_APP_ORIGIN__
extern const char *const SCRIPT_UPDATE_SPLASH;  // the update splash page (HTML)
