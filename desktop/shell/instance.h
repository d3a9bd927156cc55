// instance: one running instance per user, the deep-link socket, and the page the window
// opens.
//
// The first instance holds an exclusive lock on "tunora.lock" in the user runtime
// directory and receives datagrams on "tunora-deep-link.sock" beside it; a later start
// sends its request there ("show" or a page address of the service) and exits.
// Everything runs on the main thread, except that pending_target is guarded by its own
// mutex because the updater's completion reads it.
#pragma once

#include "desktop/webview/webview.h"

#include <string>

constexpr const char *INSTANCE_LOCK_NAME = "tunora.lock";
constexpr const char *INSTANCE_SOCKET_NAME = "tunora-deep-link.sock";
// Longest socket path that fits a Unix socket address with its NUL.
constexpr size_t INSTANCE_SOCKET_PATH_MAX = 107;

enum SingleInstanceRole {
    SINGLE_INSTANCE_FIRST,     // this process runs the application
    SINGLE_INSTANCE_FORWARDED, // another instance runs; the request was handed to it
};

// Takes the lock in runtime_dir, or hands target (empty: "show") to the instance that
// holds it. The second instance prints "Tunora is already running." and must exit 0.
SingleInstanceRole instance_start(const char *runtime_dir, const std::string &target, const char *origin);
// Starts receiving requests on the socket, for window w.
void instance_watch(webview_t w);
// Stops receiving, deletes the socket file and releases the lock.
void instance_release();

// Replaces the page to open (an empty text is ignored).
void instance_pending_set(const std::string &target);
// Copy of the page to open; empty when none was set.
std::string instance_pending_copy();
// Remembers address as the page to open and navigates the window to it, unless held.
void instance_open_target(const std::string &address);
// While held (during the update splash), instance_open_target only remembers the page; the main
// window opens it when it is shown.
void instance_open_target_hold(bool hold);
// Shows the window and brings it to the front.
void instance_present_window();
