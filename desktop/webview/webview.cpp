// webview: the GTK window, its WebKit web view and the script bridge.
//
// Data flow of a bound call: the bridge script (the first user script of every document)
// keeps the page's pending promises by call id and posts a JSON text {id, name, args} to
// the "__tnBridge" script message handler. on_bridge_message finds the binding by name and
// calls its handler with the id and the arguments text. webview_return evaluates
// __tnBridge.settle(id, status, text) in the page, which parses the text and settles the
// promise. Everything here runs on the main thread except webview_dispatch, which only
// queues an idle source.
//
// Dispatched work: every job is an idle source listed, under g_dispatch_mu, with the
// view it is for. A job runs only while its view is listed as alive; webview_destroy
// takes the view out of the list and destroys the sources of its jobs that have not
// run, so no job runs after the view is gone and each job's argument is released
// exactly once (by its free function) whether the job ran or not.
#include "desktop/webview/webview.h"

#include "desktop/webview/script_text.h"

#include <gtk/gtk.h>
#include <jansson.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <mutex>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr const char *BRIDGE_HANDLER = "__tnBridge";

// Runs first in every document: the page side of bound calls. Every message carries the
// key of this web view (filled in for __TN_BRIDGE_KEY__), which only this script knows:
// frames inside the page can reach the message channel too, but not the key, so their
// messages are dropped.
constexpr const char *BRIDGE_SCRIPT = R"js((function () {
  if (window.__tnBridge) return;
  var key = __TN_BRIDGE_KEY__;
  // The address of this document, taken before any script of the page runs: every call
  // names the document it comes from, so that a call arriving after the view has moved
  // on to another page is judged by the page that made it.
  var page = String(location.href);
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.__tnBridge;
  var post = channel ? channel.postMessage.bind(channel) : null;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var random = window.crypto && crypto.getRandomValues ? crypto.getRandomValues.bind(crypto) : null;
  var pending = Object.create(null);
  var seq = 0;
  // Numbers only: nothing the page may have replaced takes part in the id.
  function nonce() {
    if (!random) return 0;
    var words = new Uint32Array(2);
    random(words);
    return words[0] * 4294967296 + words[1];
  }
  function call(name, args) {
    seq += 1;
    var id = seq + "-" + nonce();
    return new Promise(function (resolve, reject) {
      pending[id] = { resolve: resolve, reject: reject };
      try {
        post('{"key":"' + key + '","id":"' + id + '","name":"' + name + '","args":' +
             stringify(stringify(args)) + ',"page":' + stringify(page) + "}");
      } catch (e) {
        delete pending[id];
        reject(e);
      }
    });
  }
  var bridge = Object.freeze({
    bind: function (name) {
      window[name] = function () { return call(name, Array.prototype.slice.call(arguments)); };
    },
    settle: function (id, status, text) {
      var p = pending[id];
      if (!p) return;
      delete pending[id];
      var value;
      try { value = parse(text); } catch (e) { value = text; }
      if (status === 0) p.resolve(value); else p.reject(value);
    }
  });
  Object.defineProperty(window, "__tnBridge", { value: bridge });
})();)js";

constexpr const char *DEFAULT_REFUSAL = "\"Page non autorisée\"";

struct Binding {
    std::string name;
    webview_bind_fn fn;
    void *arg;
    std::string refusal; // JSON text of the rejection when the page check fails
};

struct DispatchJob {
    webview_t w;
    webview_dispatch_fn fn;
    void *arg;
    webview_free_fn free_arg;   // releases arg once the job has run or been dropped
    GSource *source = nullptr;  // own reference while listed in the view's pending jobs
};

// Protects g_live_views and every view's pending_jobs; taken by any thread that
// dispatches, by the main thread when a job runs and when a view is destroyed.
std::mutex g_dispatch_mu;
std::vector<webview_t> g_live_views;  // guarded by g_dispatch_mu

} // namespace

struct Webview {
    // main thread only
    GtkWidget *window = nullptr;             // null once destroyed
    WebKitWebView *view = nullptr;           // child of window; null once destroyed
    WebKitUserContentManager *content = nullptr; // own reference
    std::vector<Binding> bindings;
    std::string bridge_key;                  // random; proves a message came from the bridge
    bool quit_requested = false;             // terminate before run
    // The page that bound calls come from: the address of the document last committed.
    // A navigation that has started but not committed leaves it alone, since until the
    // commit the old document is the one whose scripts run.
    std::string page_address;
    bool page_shown = false;                 // a document has committed
    uint64_t document = 0;                   // counts the documents committed
    // Calls not settled yet, by id: the document they were handled in. An answer is
    // evaluated only in that document, never in the one that replaced it.
    std::unordered_map<std::string, uint64_t> open_calls;
    webview_page_check_fn page_check = nullptr;
    void *page_check_arg = nullptr;
    std::vector<DispatchJob *> pending_jobs; // guarded by g_dispatch_mu; queued, not yet run
};

namespace {
// True when name can be a property written as window.name by a page script.
bool is_identifier(const char *name)
{
    if (name == nullptr || name[0] == '\0')
        return false;
    for (const char *p = name; *p != '\0'; p++) {
        bool letter = g_ascii_isalpha(*p) || *p == '_' || *p == '$';
        if (!letter && (p == name || !g_ascii_isdigit(*p)))
            return false;
    }
    return true;
}

// The page posted a bound call: find its binding and hand it over.
void on_bridge_message(WebKitUserContentManager *, WebKitJavascriptResult *result, gpointer data)
{
    auto *w = static_cast<webview_t>(data);
    JSCValue *value = webkit_javascript_result_get_js_value(result);
    if (value == nullptr || !jsc_value_is_string(value))
        return;
    char *text = jsc_value_to_string(value);
    json_error_t error;
    // Each member once: a page cannot add a second "page" to a message it shapes.
    json_t *msg = json_loads(text, JSON_REJECT_DUPLICATES, &error);
    g_free(text);
    if (msg == nullptr)
        return;
    const char *key = json_string_value(json_object_get(msg, "key"));
    if (key == nullptr || w->bridge_key != key) {
        json_decref(msg);
        return;
    }
    const char *id = json_string_value(json_object_get(msg, "id"));
    const char *name = json_string_value(json_object_get(msg, "name"));
    const char *args = json_string_value(json_object_get(msg, "args"));
    const char *sender = json_string_value(json_object_get(msg, "page"));
    if (id != nullptr && name != nullptr) {
        for (const Binding &b : w->bindings) {
            if (b.name != name)
                continue;
            w->open_calls[id] = w->document;
            // Both the page shown and the page that made the call must pass: a call made
            // just before a navigation may arrive after the next page has committed (from
            // the old web process, after a process swap).
            const char *page = w->page_shown ? w->page_address.c_str() : nullptr;
            bool allowed = w->page_check == nullptr ||
                           (w->page_check(page, w->page_check_arg) && w->page_check(sender, w->page_check_arg));
            if (!allowed)
                webview_return(w, id, 1, b.refusal.c_str());
            else
                b.fn(id, args != nullptr ? args : "[]", b.arg);
            break;
        }
    }
    json_decref(msg);
}

// A request for a new window (a target="_blank" link the page did not handle) opens in
// this window: the application has exactly one.
gboolean on_decide_policy(WebKitWebView *view, WebKitPolicyDecision *decision,
                          WebKitPolicyDecisionType type, gpointer)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto *nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction *action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest *request = webkit_navigation_action_get_request(action);
    const char *uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri != nullptr && uri[0] != '\0')
        webkit_web_view_load_uri(view, uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// A document was committed: from now on bound calls come from it.
void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer data)
{
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    auto *w = static_cast<webview_t>(data);
    const char *uri = webkit_web_view_get_uri(view);
    w->page_address = uri != nullptr ? uri : "";
    w->page_shown = uri != nullptr;
    w->document++;
}

// The user closed the window (or it was destroyed): forget it and end the loop.
void on_window_destroy(GtkWidget *, gpointer data)
{
    auto *w = static_cast<webview_t>(data);
    w->window = nullptr;
    w->view = nullptr;
    webview_terminate(w);
}
} // namespace

webview_t webview_create(int debug, void *window)
{
    // A display is checked as well: the toolkit may have been started earlier (WebKit's
    // default context does so) and stay without one.
    if (!gtk_init_check(nullptr, nullptr) || gdk_display_get_default() == nullptr)
        return nullptr;
    auto *w = new Webview;
    w->window = window != nullptr ? GTK_WIDGET(window) : gtk_window_new(GTK_WINDOW_TOPLEVEL);
    w->content = webkit_user_content_manager_new();
    w->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(w->content));

    WebKitSettings *settings = webkit_web_view_get_settings(w->view);
    webkit_settings_set_enable_developer_extras(settings, debug != 0);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, debug != 0);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);

    g_signal_connect(w->content, "script-message-received::__tnBridge", G_CALLBACK(on_bridge_message), w);
    webkit_user_content_manager_register_script_message_handler(w->content, BRIDGE_HANDLER);
    char *key = g_uuid_string_random();
    w->bridge_key = key;
    g_free(key);
    std::string bridge = BRIDGE_SCRIPT;
    const std::string placeholder = "__TN_BRIDGE_KEY__";
    bridge.replace(bridge.find(placeholder), placeholder.size(), script_text_literal(w->bridge_key));
    webview_init(w, bridge.c_str());

    g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w);
    g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w);
    g_signal_connect(w->window, "destroy", G_CALLBACK(on_window_destroy), w);
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    gtk_widget_show_all(w->window);
    gtk_widget_grab_focus(GTK_WIDGET(w->view));
    std::lock_guard<std::mutex> lock(g_dispatch_mu);
    g_live_views.push_back(w);
    return w;
}

void webview_destroy(webview_t w)
{
    if (w == nullptr)
        return;
    // Jobs that have not run never will: their sources are destroyed, which releases
    // their arguments. Destroying is done outside the lock, since it calls the free
    // functions.
    std::vector<DispatchJob *> dropped;
    {
        std::lock_guard<std::mutex> lock(g_dispatch_mu);
        g_live_views.erase(std::remove(g_live_views.begin(), g_live_views.end(), w), g_live_views.end());
        dropped.swap(w->pending_jobs);
    }
    for (DispatchJob *job : dropped) {
        GSource *source = job->source;
        g_source_destroy(source);
        g_source_unref(source);
    }
    if (w->window != nullptr) {
        g_signal_handlers_disconnect_by_data(w->window, w);
        gtk_widget_destroy(w->window);
    }
    if (w->content != nullptr) {
        g_signal_handlers_disconnect_by_data(w->content, w);
        g_object_unref(w->content);
    }
    delete w;
}

void webview_run(webview_t w)
{
    if (w == nullptr || w->quit_requested || w->window == nullptr)
        return;
    gtk_main();
}

void webview_terminate(webview_t w)
{
    if (w == nullptr)
        return;
    if (gtk_main_level() > 0)
        gtk_main_quit();
    else
        w->quit_requested = true;
}

namespace {
// Idle source of webview_dispatch: runs one job on the main thread, unless its view has
// been destroyed since.
gboolean run_dispatch_job(gpointer data)
{
    auto *job = static_cast<DispatchJob *>(data);
    GSource *listed = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_dispatch_mu);
        std::vector<DispatchJob *> &pending = job->w->pending_jobs;
        auto at = std::find(pending.begin(), pending.end(), job);
        if (at != pending.end()) {
            pending.erase(at);
            listed = job->source;
        }
    }
    // Not listed: webview_destroy has taken the job and is destroying its source.
    if (listed == nullptr)
        return G_SOURCE_REMOVE;
    job->fn(job->w, job->arg);
    g_source_unref(listed);
    return G_SOURCE_REMOVE;
}

// Destroy notify of a job's source: the job's end, whether it ran or not.
void free_dispatch_job(gpointer data)
{
    auto *job = static_cast<DispatchJob *>(data);
    if (job->free_arg != nullptr)
        job->free_arg(job->arg);
    delete job;
}
} // namespace

void webview_dispatch_full(webview_t w, webview_dispatch_fn fn, void *arg, webview_free_fn free_arg)
{
    if (fn == nullptr) {
        if (free_arg != nullptr)
            free_arg(arg);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_dispatch_mu);
        // Only the address is compared: a destroyed view is never dereferenced.
        if (w != nullptr && std::find(g_live_views.begin(), g_live_views.end(), w) != g_live_views.end()) {
            auto *job = new DispatchJob{w, fn, arg, free_arg};
            job->source = g_idle_source_new();
            g_source_set_priority(job->source, G_PRIORITY_HIGH_IDLE);
            g_source_set_callback(job->source, run_dispatch_job, job, free_dispatch_job);
            w->pending_jobs.push_back(job);
            // Attached last: from here on the main thread may run the job.
            g_source_attach(job->source, nullptr);
            return;
        }
    }
    if (free_arg != nullptr)
        free_arg(arg);
}

void webview_dispatch(webview_t w, webview_dispatch_fn fn, void *arg)
{
    webview_dispatch_full(w, fn, arg, nullptr);
}

void *webview_get_native_handle(webview_t w, webview_native_handle_kind_t kind)
{
    if (w == nullptr)
        return nullptr;
    return kind == WEBVIEW_NATIVE_HANDLE_KIND_UI_WINDOW ? w->window : nullptr;
}

void webview_set_title(webview_t w, const char *title)
{
    if (w == nullptr || w->window == nullptr || title == nullptr)
        return;
    gtk_window_set_title(GTK_WINDOW(w->window), title);
}

void webview_set_size(webview_t w, int width, int height, webview_hint_t hint)
{
    if (w == nullptr || w->window == nullptr || width < 0 || height < 0)
        return;
    GtkWindow *win = GTK_WINDOW(w->window);
    if (hint == WEBVIEW_HINT_MIN) {
        GdkGeometry geometry{};
        geometry.min_width = width;
        geometry.min_height = height;
        gtk_window_set_geometry_hints(win, nullptr, &geometry, GDK_HINT_MIN_SIZE);
        return;
    }
    gtk_window_resize(win, width > 0 ? width : 1, height > 0 ? height : 1);
}

void webview_navigate(webview_t w, const char *url)
{
    if (w == nullptr || w->view == nullptr || url == nullptr)
        return;
    webkit_web_view_load_uri(w->view, url);
}

void webview_set_html(webview_t w, const char *html)
{
    if (w == nullptr || w->view == nullptr || html == nullptr)
        return;
    webkit_web_view_load_html(w->view, html, nullptr);
}

void webview_init(webview_t w, const char *js)
{
    if (w == nullptr || w->content == nullptr || js == nullptr)
        return;
    WebKitUserScript *script = webkit_user_script_new(js, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                      nullptr, nullptr);
    webkit_user_content_manager_add_script(w->content, script);
    webkit_user_script_unref(script);
}

void webview_eval(webview_t w, const char *js)
{
    if (w == nullptr || w->view == nullptr || js == nullptr)
        return;
    webkit_web_view_evaluate_javascript(w->view, js, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

bool webview_bind(webview_t w, const char *name, webview_bind_fn fn, void *arg)
{
    if (w == nullptr || fn == nullptr || !is_identifier(name))
        return false;
    for (const Binding &b : w->bindings)
        if (b.name == name)
            return false;
    w->bindings.push_back(Binding{name, fn, arg, DEFAULT_REFUSAL});
    std::string js = "window.__tnBridge && window.__tnBridge.bind(" + script_text_literal(name) + ");";
    webview_init(w, js.c_str());
    webview_eval(w, js.c_str());
    return true;
}

void webview_set_page_check(webview_t w, webview_page_check_fn check, void *arg)
{
    if (w == nullptr)
        return;
    w->page_check = check;
    w->page_check_arg = arg;
}

bool webview_set_refusal(webview_t w, const char *name, const char *result)
{
    if (w == nullptr || name == nullptr || result == nullptr)
        return false;
    for (Binding &b : w->bindings) {
        if (b.name == name) {
            b.refusal = result;
            return true;
        }
    }
    return false;
}

void webview_return(webview_t w, const char *id, int status, const char *result)
{
    if (w == nullptr || id == nullptr)
        return;
    // An answer goes only to the document whose call it settles: once the view has moved
    // on, it is dropped (the new page could otherwise be handed an answer meant for the
    // old one, or the reverse).
    auto open = w->open_calls.find(id);
    if (open != w->open_calls.end()) {
        bool same_document = open->second == w->document;
        w->open_calls.erase(open);
        if (!same_document)
            return;
    }
    std::string js = "window.__tnBridge && window.__tnBridge.settle(" + script_text_literal(id) + ", " +
                     std::to_string(status) + ", " + script_text_literal(result != nullptr ? result : "null") + ");";
    webview_eval(w, js.c_str());
}
