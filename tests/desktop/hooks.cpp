// Test build of the desktop application: a probe that records what the page scripts do,
// and bound functions through which the tests drive the window.
//
// The probe is the first script of every document, so it sees the program's scripts run
// in their order: it notes when the link script replaces window.open, when the audio
// chain sets its flag, when the splash and the player bar look for their elements, and
// when the presence observer announces itself. It also records the audio graph that the
// chain connects.
#include "tests/desktop/hooks.h"

#include "desktop/discord/presence.h"
#include "desktop/plugins/plugin.h"
#include "desktop/shell/host.h"
#include "desktop/shell/link.h"
#include "desktop/shell/tray.h"
#include "desktop/webview/webview.h"

#include <gtk/gtk.h>
#include <jansson.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {
webview_t hooks_view = nullptr;
std::thread::id hooks_main_thread;
std::string hooks_origin;
std::string hooks_fonts;

const char *PROBE_SCRIPT = R"js((function () {
  if (window.__tnProbe) return;
  var probe = { events: [], console: [], audioContexts: 0 };
  Object.defineProperty(window, "__tnProbe", { value: probe });
  function note(what) { probe.events.push(what); }

  var open = window.open;
  Object.defineProperty(window, "open", {
    configurable: true,
    get: function () { return open; },
    set: function (value) { note("external-links"); open = value; }
  });
  var enhanced;
  Object.defineProperty(window, "tnAudioEnhanced", {
    configurable: true,
    get: function () { return enhanced; },
    set: function (value) { note("audio-chain"); enhanced = value; }
  });
  var linked;
  Object.defineProperty(window, "__tnTuiLink", {
    configurable: true,
    get: function () { return linked; },
    set: function (value) { note("tui-link"); linked = value; }
  });
  var byId = Document.prototype.getElementById;
  Document.prototype.getElementById = function (id) {
    if (id === "tn-splash") note("boot-splash");
    if (id === "tn-custom-bar") note("player-bar");
    return byId.call(this, id);
  };
  ["log", "warn", "error"].forEach(function (level) {
    var original = console[level];
    console[level] = function () {
      var line = Array.prototype.map.call(arguments, String).join(" ");
      if (line === "[Tunora] Discord RPC observer initialized") note("presence-observer");
      probe.console.push(line);
      return original.apply(console, arguments);
    };
  });
  // Every connection made in the audio graph, described once the page asks (chain()).
  var links = [];
  if (window.AudioNode) {
    var connect = AudioNode.prototype.connect;
    AudioNode.prototype.connect = function (target) {
      links.push([this, target]);
      return connect.apply(this, arguments);
    };
  }
  function value(param) { return Math.round(param.value * 10000) / 10000; }
  function describe(node) {
    if (node instanceof BiquadFilterNode)
      return [node.type, value(node.frequency), value(node.Q), value(node.gain)].join(" ");
    if (node instanceof DynamicsCompressorNode)
      return ["compressor", value(node.threshold), value(node.knee), value(node.ratio), value(node.attack),
              value(node.release)].join(" ");
    if (node instanceof MediaElementAudioSourceNode) return "media";
    if (node instanceof AudioDestinationNode) return "output";
    return String(node);
  }
  probe.chain = function () {
    return links.map(function (l) { return describe(l[0]) + " -> " + describe(l[1]); });
  };
  var RealAudioContext = window.AudioContext;
  if (RealAudioContext) {
    window.AudioContext = function () {
      probe.audioContexts += 1;
      return new RealAudioContext();
    };
  }
})();)js";

// tnTestScripts(): [{name, text}] of the scripts added to every page, in their order.
void on_scripts(const char *id, const char *, void *)
{
    json_t *list = json_array();
    auto add = [list](const char *name, const std::string &text) {
        json_array_append_new(list, json_pack("{s:s, s:s}", "name", name, "text", text.c_str()));
    };
    add("external-links", host_external_links_script(host_service_host(hooks_origin.c_str())));
    if (host_audio_fx_enabled(getenv("TUNORA_NO_AUDIO_FX")))
        add("audio-chain", host_audio_chain_script());
    add("tui-link", link_sync_script(link_origin_of(hooks_origin)));
    add("boot-splash", host_boot_splash_script(hooks_fonts));
    add("presence-observer", presence_observer_script());
    add("player-bar", host_player_bar_script(hooks_fonts));
    char *text = json_dumps(list, JSON_COMPACT);
    webview_return(hooks_view, id, 0, text);
    free(text);
    json_decref(list);
}

// tnTestMediaKey(name): evaluates the media-key script for name.
void on_media_key(const char *id, const char *req, void *)
{
    json_t *args = json_loads(req, 0, nullptr);
    const char *key = json_string_value(json_array_get(args, 0));
    std::string script = host_media_key_script(key);
    if (!script.empty())
        host_send_media_key(hooks_view, key);
    webview_return(hooks_view, id, script.empty() ? 1 : 0, script.empty() ? "\"unknown key\"" : "null");
    json_decref(args);
}

// tnTestSetHtml(text): shows text as the page.
void on_set_html(const char *id, const char *req, void *)
{
    json_t *args = json_loads(req, 0, nullptr);
    const char *html = json_string_value(json_array_get(args, 0));
    webview_return(hooks_view, id, html != nullptr ? 0 : 1, "null");
    if (html != nullptr)
        webview_set_html(hooks_view, html);
    json_decref(args);
}

// tnTestHideWindow(): hides the window, as closing it to the tray would.
void on_hide_window(const char *id, const char *, void *)
{
    void *window = webview_get_native_handle(hooks_view, WEBVIEW_NATIVE_HANDLE_KIND_UI_WINDOW);
    if (window != nullptr)
        gtk_widget_hide(GTK_WIDGET(window));
    webview_return(hooks_view, id, 0, "null");
}

// tnTestDispatch(): settles from work dispatched by another thread; the result tells
// on which thread the work ran ("main" or "other").
void on_dispatch(const char *id, const char *, void *)
{
    auto *call = new std::string(id);
    std::thread([call] {
        webview_dispatch_full(
            hooks_view,
            [](webview_t w, void *arg) {
                auto *pending = static_cast<std::string *>(arg);
                bool main = std::this_thread::get_id() == hooks_main_thread;
                webview_return(w, pending->c_str(), 0, main ? "\"main\"" : "\"other\"");
            },
            call, [](void *arg) { delete static_cast<std::string *>(arg); });
    }).detach();
}

// tnTestReloadWithoutPlugins(): what the tray's entry does.
void on_reload_without_plugins(const char *id, const char *, void *)
{
    webview_return(hooks_view, id, 0, "null");
    plugin_reload_without_plugins();
}
} // namespace

void test_hooks_install(webview_t w, const char *origin, const char *fonts)
{
    hooks_view = w;
    hooks_main_thread = std::this_thread::get_id();
    hooks_origin = origin;
    hooks_fonts = fonts;
    webview_init(w, PROBE_SCRIPT);
    webview_bind(w, "tnTestScripts", on_scripts, nullptr);
    webview_bind(w, "tnTestMediaKey", on_media_key, nullptr);
    webview_bind(w, "tnTestHideWindow", on_hide_window, nullptr);
    webview_bind(w, "tnTestDispatch", on_dispatch, nullptr);
    webview_bind(w, "tnTestSetHtml", on_set_html, nullptr);
    webview_bind(w, "tnTestReloadWithoutPlugins", on_reload_without_plugins, nullptr);
    // The Wayland branch of the tray, taken on an X display.
    const char *wayland = getenv("TUNORA_TEST_TRAY_WAYLAND");
    if (wayland != nullptr && strcmp(wayland, "1") == 0)
        tray_force_wayland(true);
}
