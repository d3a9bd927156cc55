// scripts: the page scripts of the presence, compiled in from desktop/discord/scripts/*.js.
#pragma once

// A function expression of one argument, the list of the video platform's image hosts;
// the caller appends the call.
extern const char *const SCRIPT_PRESENCE_OBSERVER;
