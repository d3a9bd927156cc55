// hooks: the test build's window hooks (tests/desktop/hooks.cpp), linked into the desktop
// program built for the tests only (TUNORA_TEST_HOOKS).
#pragma once

#include "desktop/webview/webview.h"

// Test builds only: installs the probe script and the bound functions through which the
// tests observe and drive the window. Main thread, once the window exists.
void test_hooks_install(webview_t w, const char *origin, const char *fonts);
