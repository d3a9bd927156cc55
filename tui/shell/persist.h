// persist: the configuration file and the saved state, applied to the running client.
//
//   start-up    persist_start: tui.conf read once (key bindings into the action table)
//   sign-in     persist_signed_in: the account's saved state brought back, paused; the
//               configuration's errors shown once
//   each turn   persist_tick: the state saved when it changed, at most every
//               PERSIST_SAVE_INTERVAL_MS (so every few seconds while playing)
//   exit        persist_exit: saved a last time
//   sign-out    persist_forget: the account's saved state deleted
//
// UI thread only.
#pragma once

#include <cstdint>

#include "tui/config/config.h"

// Shortest time between two saves of the state (ms).
constexpr int64_t PERSIST_SAVE_INTERVAL_MS = 5000;

// Reads tui.conf and applies its key bindings.
void persist_start();
// The configuration as read at start-up (defaults before persist_start).
const Config &persist_config();
// After the account bootstrap began: restores the account's state when the
// configuration allows it, and says once what was wrong in the configuration file.
void persist_signed_in();
// Saves the state when it changed and the last save is old enough.
void persist_tick(int64_t now_ms);
// When the next save is due (0 when nothing waits to be saved).
int64_t persist_due_ms();
// Saves the state of the signed-in account now.
void persist_exit();
// Deletes the signed-in account's saved state and saves nothing more for it.
void persist_forget();
