// Scenarios of the terminal link and the plug-ins; added to window.TunoraScenarios.
(function () {
  "use strict";
  var scenarios = window.TunoraScenarios = window.TunoraScenarios || {};

  function wait(ms) { return new Promise(function (resolve) { setTimeout(resolve, ms); }); }
  function settle(promise) {
    try {
      return Promise.resolve(promise).then(function (v) { return ["resolved", v]; },
                                           function (e) { return ["rejected", e]; });
    } catch (e) {
      return Promise.resolve(["threw", String(e)]);
    }
  }
  function step(value) {
    try {
      if (value !== undefined) sessionStorage.setItem("tn-step", value);
      return sessionStorage.getItem("tn-step") || "";
    } catch (e) { return ""; }
  }

  // Signs the demo user in without reloading, then reports the link state once a token
  // is stored.
  scenarios["link-signin"] = function (page) {
    var who = page.params.get("as") || "demo";
    page.signIn(who, who).then(function (user) {
      page.report("link-signed-in", { user: user });
      (function poll() {
        window.tnTuiLinkState().then(function (state) {
          if (state && state.hasToken) page.report("link-state", state);
          else setTimeout(poll, 250);
        }, function (e) { page.report("link-state", { error: e }); });
      })();
    });
  };

  // Acts as another user (the web session stays signed in) before the first sync.
  scenarios["link-impersonate"] = function (page) {
    page.signIn("demo", "demo").then(function () {
      return fetch("/api/auth/impersonate", { method: "POST", credentials: "same-origin",
      headers: { "Content-Type": "application/json" }, body: JSON.stringify({ identifier: "camille" }) });
    }).then(function () { return fetch("/api/auth/me", { cache: "no-store", credentials: "same-origin" }); })
      .then(function (r) { return r.json(); })
      .then(function (body) { page.report("link-impersonating", body.user); });
  };

  // Signs in, then the state call at once and again until the first sync has stored a
  // token (at most 30 s, so that a slow machine is not mistaken for a missing sync).
  scenarios["link-state"] = function (page) {
    page.signIn("demo", "demo").then(function () {
      return settle(window.tnTuiLinkState());
    }).then(function (first) {
      page.report("link-state-first", first);
      var deadline = Date.now() + 30000;
      var again = function () {
        return wait(500).then(function () { return settle(window.tnTuiLinkState()); })
          .then(function (state) {
            var stored = state[0] === "resolved" && state[1] && state[1].hasToken;
            return stored || Date.now() > deadline ? state : again();
          });
      };
      return again();
    }).then(function (later) { page.report("link-state-later", later); });
  };

  // The save call with refused arguments first, then accepted ones.
  scenarios["link-tokens"] = function (page) {
    var hex = function (n) { return new Array(n + 1).join("a"); };
    var cases = [
      [hex(31), "u1", "n"], [hex(201), "u1", "n"], [hex(31) + "g", "u1", "n"], [hex(32), "", "n"],
      [hex(32)], [hex(32), 5, "n"], [32, "u1", "n"], [],
      [hex(32), "u32", "trente-deux"], [hex(200).replace(/a$/, "F"), new Array(201).join("i"), 7]
    ];
    var results = [];
    var states = [];
    cases.reduce(function (chain, args, i) {
      return chain.then(function () {
        return settle(window.tnTuiLinkSave.apply(window, args)).then(function (r) {
          results.push(r);
          if (i === 7) return window.tnTuiLinkState().then(function (s) { states.push(s); });
        });
      });
    }, Promise.resolve()).then(function () {
      return window.tnTuiLinkState().then(function (s) { states.push(s); });
    }).then(function () { page.report("link-tokens", { results: results, states: states }); });
  };

  var PLUGIN = "// ==TunoraPlugin==\n" +
    "window.__tnPageUnderTestPluginRan = true;\n" +
    "fetch('/__webapp/report?kind=plugin-ran&data=' + encodeURIComponent(JSON.stringify(" +
    "{ name: plugin.name, api: Tunora.version, self: this === window })));\n";

  // Installs a plug-in from the page, reloads, then reloads without plug-ins.
  scenarios["plugins-install"] = function (page) {
    var manager = window.TunoraPluginManager;
    var at = step();
    manager.ready.then(function () {
      if (at === "") {
        return manager.install("page-plugin.js", PLUGIN).then(function (listing) {
          page.report("plugins-installed", { booted: manager.state.booted, listing: listing });
          step("reloaded");
          location.reload();
        });
      }
      if (at === "reloaded") {
        page.report("plugins-booted", { step: at, booted: manager.state.booted,
                                        ran: window.__tnPageUnderTestPluginRan === true });
        step("safe");
        return window.tnTestReloadWithoutPlugins();
      }
      if (at === "safe") {
        return manager.list().then(function (listing) {
          page.report("plugins-booted", { step: at, booted: manager.state.booted, safeMode: listing.safeMode,
                                          ran: window.__tnPageUnderTestPluginRan === true });
          step("done");
        });
      }
    }).catch(function (e) { page.report("plugins-error", String(e)); });
  };

  // What the page booted and lists, and a plain http download.
  scenarios["plugins-status"] = function (page) {
    var manager = window.TunoraPluginManager;
    manager.ready.then(function () {
      return Promise.all([manager.list(), settle(window.tnPluginsHttpGet("http://localhost/x.js"))]);
    }).then(function (r) {
      page.report("plugins-status", { booted: manager.state.booted, listing: r[0], http: r[1] });
    });
  };

  // A page of another origin races a navigation to the app's origin: it calls bound
  // functions (plug-in installs, the link state) just before, while and just after it
  // leaves for the app's page, so that WebKit's process swap may deliver them after the
  // app's page has committed. The app's page it lands on then reports what it sees.
  scenarios["foreign-race"] = function (page) {
    var port = location.port ? ":" + location.port : "";
    var app = location.protocol + "//localhost" + port;
    if (location.hostname === "localhost") {
      if (!page.params.get("raced")) {
        location.href = location.protocol + "//127.0.0.1" + port + "/?foreign=1";
        return;
      }
      // Landed: the calls of the hostile page had their time to arrive; this page's own
      // calls get this page's answers.
      wait(3000).then(function () {
        return Promise.all([settle(window.tnTuiLinkState()), settle(window.tnPluginsList())]);
      }).then(function (r) {
        var listing = r[1][0] === "resolved" ? r[1][1] : null;
        page.report("race-landed", {
          href: location.href, state: r[0],
          plugins: listing ? listing.plugins.map(function (p) { return p.file; }) : r[1]
        });
      });
      return;
    }
    var n = 0;
    function burst(count) {
      for (var i = 0; i < count; i++, n++) {
        try {
          window.tnPluginsInstall("evil-" + n + ".js", PLUGIN).catch(function () {});
          window.tnTuiLinkState().catch(function () {});
        } catch (e) {}
      }
    }
    window.addEventListener("pagehide", function () { burst(50); });
    window.addEventListener("beforeunload", function () { burst(50); });
    burst(100);
    location.href = app + "/?raced=1";
    // Until this document is gone, keep calling.
    (function more() { burst(10); setTimeout(more, 0); })();
  };

  // From a page of another origin, every bound function is called with arguments that
  // would work from the app's page.
  scenarios.foreign = function (page) {
    var port = location.port ? ":" + location.port : "";
    if (location.hostname === "localhost") {
      location.href = location.protocol + "//127.0.0.1" + port + "/?foreign=1";
      return;
    }
    var token = new Array(41).join("ab");
    var calls = {
      openExternal: function () { return window.openExternal("https://outside.example/foreign"); },
      tnPluginsList: function () { return window.tnPluginsList(); },
      tnPluginsInstall: function () { return window.tnPluginsInstall("evil.js", PLUGIN); },
      tnPluginsRemove: function () { return window.tnPluginsRemove("kept.js"); },
      tnPluginsSetEnabled: function () { return window.tnPluginsSetEnabled("*", false); },
      tnPluginsSetSafeMode: function () { return window.tnPluginsSetSafeMode(true); },
      tnPluginsOpenFolder: function () { return window.tnPluginsOpenFolder(); },
      tnPluginsHttpGet: function () { return window.tnPluginsHttpGet("https://localhost/x.js"); },
      tnPluginsBoot: function () { return window.tnPluginsBoot(); },
      tnTuiLinkState: function () { return window.tnTuiLinkState(); },
      tnTuiLinkSave: function () { return window.tnTuiLinkSave(token, "u-demo", "demo"); }
    };
    var names = Object.keys(calls);
    Promise.all(names.map(function (n) { return settle(calls[n]()); })).then(function (results) {
      var out = { href: location.href };
      names.forEach(function (n, i) { out[n] = results[i]; });
      page.report("foreign", out);
    });
  };
})();
