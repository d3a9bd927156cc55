// webview: one top-level GTK window holding one WebKit web view, and the bridge between
// the page's scripts and native code.
//
// The window, the web view and every binding belong to the main thread (the thread that
// called webview_create and runs webview_run). Other threads only call webview_dispatch,
// which queues a function for the main loop. A page calls a bound function; the bridge
// script posts {id, name, args} to the native side, the binding's handler runs on the
// main thread and later settles the call with webview_return, which resolves or rejects
// the page's promise.
#pragma once

struct Webview;
typedef Webview *webview_t;

// How webview_set_size applies a width and height.
enum webview_hint_t {
    WEBVIEW_HINT_NONE, // resize the window
    WEBVIEW_HINT_MIN,  // smallest size the user may give the window
};

// What webview_get_native_handle returns.
enum webview_native_handle_kind_t {
    WEBVIEW_NATIVE_HANDLE_KIND_UI_WINDOW, // the GtkWindow
};

// Handler of a bound function: id names the call (pass it to webview_return), req is the
// JSON array of the arguments, arg is the binding's user data. id and req live only
// during the call: a handler that settles later keeps a copy of id.
typedef void (*webview_bind_fn)(const char *id, const char *req, void *arg);
// Work queued with webview_dispatch.
typedef void (*webview_dispatch_fn)(webview_t w, void *arg);
// Releases the argument of dispatched work.
typedef void (*webview_free_fn)(void *arg);

// Creates the window and its web view; null when GTK cannot start. debug != 0 turns on the
// developer tools and console output to standard output. window is a GtkWindow to use
// instead of a new one, or null.
webview_t webview_create(int debug, void *window);
// Destroys the window (if the user has not already closed it) and frees the instance.
void webview_destroy(webview_t w);
// Runs the GTK main loop until webview_terminate or until the window is destroyed.
void webview_run(webview_t w);
// Makes webview_run return.
void webview_terminate(webview_t w);
// Queues fn(w, arg) to run later on the main thread; callable from any thread. Work
// never runs after webview_destroy: what is still queued then is dropped, and work
// queued for a destroyed view is dropped at once. free_arg (may be null) is called
// exactly once for every call, after fn has run or when the work is dropped (on the
// thread that drops it), so arg can be handed over whatever becomes of the work.
void webview_dispatch_full(webview_t w, webview_dispatch_fn fn, void *arg, webview_free_fn free_arg);
// Same, for an argument that needs no releasing (arg stays the caller's).
void webview_dispatch(webview_t w, webview_dispatch_fn fn, void *arg);
// The native object of the given kind, or null (after the window was destroyed).
void *webview_get_native_handle(webview_t w, webview_native_handle_kind_t kind);
void webview_set_title(webview_t w, const char *title);
void webview_set_size(webview_t w, int width, int height, webview_hint_t hint);
// Loads an address.
void webview_navigate(webview_t w, const char *url);
// Shows an HTML text as the page (no network needed).
void webview_set_html(webview_t w, const char *html);
// Adds a script run at document start in the top frame of every later document, after
// the scripts added before it.
void webview_init(webview_t w, const char *js);
// Runs a script in the current page; its result is not read.
void webview_eval(webview_t w, const char *js);
// Makes name a promise-returning function of the page's global object, handled by fn.
// Returns false when the name is empty, not an identifier, or already bound.
bool webview_bind(webview_t w, const char *name, webview_bind_fn fn, void *arg);
// Decides whether the page shown at address may reach native code. address is the
// address of the document the view has committed to showing, null before the first one.
typedef bool (*webview_page_check_fn)(const char *address, void *arg);
// Puts every bound call, before its handler runs, to check with the address of the page
// shown and with the address of the document that made the call (taken by the bridge
// before the page's own scripts run); both must pass. A call made just before a
// navigation may arrive after the next page has committed: it is still judged by its
// own page. A refused call never reaches its handler and is rejected with its binding's
// refusal. Without a check every call is handled.
void webview_set_page_check(webview_t w, webview_page_check_fn check, void *arg);
// The JSON text a refused call of the bound function name is rejected with; the JSON
// string "Page non autorisée" unless set. False when name is not bound.
bool webview_set_refusal(webview_t w, const char *name, const char *result);
// Settles the call id: status 0 resolves the page's promise with the parsed JSON result,
// another status rejects it with the parsed result. A result that is not JSON settles
// with the text itself. The answer is dropped when the view has committed another
// document since the call was handled, so it never reaches a page it was not meant for.
void webview_return(webview_t w, const char *id, int status, const char *result);
