// The local web application: sign-in with a session cookie, the demo player and its time
// texts, the plug-in boot entry, and the reports through which tests see the page.
(function () {
  "use strict";
  var params = new URLSearchParams(window.location.search);
  var player = document.getElementById("player");
  var booted = [];

  // Tells the local service what the page observed (kept for the tests).
  function report(kind, data) {
    var url = "/__webapp/report?kind=" + encodeURIComponent(kind) +
      "&data=" + encodeURIComponent(JSON.stringify(data === undefined ? null : data));
    return fetch(url, { cache: "no-store" }).catch(function () {});
  }

  function clock(seconds) {
    if (!isFinite(seconds) || seconds < 0) seconds = 0;
    var m = Math.floor(seconds / 60);
    var s = Math.floor(seconds % 60);
    return m + ":" + (s < 10 ? "0" : "") + s;
  }

  function showTimes() {
    document.querySelector(".time-current").textContent = clock(player.currentTime);
    document.querySelector(".time-duration").textContent = clock(player.duration);
  }
  ["timeupdate", "loadedmetadata", "seeked", "durationchange"].forEach(function (name) {
    player.addEventListener(name, showTimes);
  });

  // A deep link asked for a track or a shared playlist.
  var requested = params.get("play") || params.get("share");
  if (requested) {
    var box = document.getElementById("request");
    box.hidden = false;
    box.textContent = (params.get("play") ? "Lecture demandée : " : "Playlist partagée : ") + requested;
  }

  // Account: the session cookie of the service decides who is signed in.
  function showUser(user) {
    document.getElementById("account").textContent = user ? "Connecté : " + user.username : "Non connecté";
    document.getElementById("signin").hidden = !!user;
  }
  function remembered() {
    var m = document.cookie.match(/(?:^|;\s*)tn_remember=([^;]*)/);
    return m ? decodeURIComponent(m[1]) : "";
  }
  var form = document.getElementById("signin");
  form.identifier.value = remembered();
  form.addEventListener("submit", function (event) {
    event.preventDefault();
    signIn(form.identifier.value, form.password.value);
  });
  function signIn(identifier, password) {
    return fetch("/api/auth/login", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ identifier: identifier, password: password }),
      credentials: "same-origin"
    }).then(function (response) {
      return response.json().then(function (body) {
        if (!response.ok) throw new Error(body.error || "Connexion impossible");
        // The identifier is remembered for a year, across restarts of the window.
        document.cookie = "tn_remember=" + encodeURIComponent(identifier) +
          "; Max-Age=31536000; Path=/; SameSite=Lax";
        document.getElementById("signin-error").textContent = "";
        showUser(body.user);
        return body.user;
      });
    }).catch(function (e) {
      document.getElementById("signin-error").textContent = String(e.message || e);
      return null;
    });
  }
  fetch("/api/auth/me", { cache: "no-store", credentials: "same-origin" })
    .then(function (r) { return r.ok ? r.json() : null; })
    .then(function (body) { showUser(body && body.user); })
    .catch(function () { showUser(null); });

  // Plug-in boot entry: the desktop application boots each plug-in through it.
  function renderPlugins() {
    var list = document.getElementById("plugin-list");
    list.textContent = "";
    booted.forEach(function (p) {
      var item = document.createElement("li");
      item.textContent = p.name + " — " + p.state + (p.error ? " (" + p.error + ")" : "");
      list.appendChild(item);
    });
  }
  window.Tunora = window.Tunora || {};
  window.Tunora.plugins = booted;
  window.Tunora.__boot = function (name) {
    if (typeof name !== "string" || name === "") return null;
    var record = { name: name, state: "démarrage" };
    booted.push(record);
    renderPlugins();
    return {
      api: {
        version: 1,
        player: function () { return player; },
        log: function () {
          console.log.apply(console, ["[Plugin " + name + "]"].concat(Array.prototype.slice.call(arguments)));
        }
      },
      plugin: { name: name },
      started: function () { record.state = "actif"; renderPlugins(); },
      failed: function (e) { record.state = "en échec"; record.error = String(e); renderPlugins(); }
    };
  };

  window.TunoraPage = { report: report, signIn: signIn, params: params };

  // Every sync of the desktop program's terminal link, numbered in this page.
  var linkSyncs = 0;
  window.addEventListener("tunora:tui-link-sync", function (event) {
    linkSyncs += 1;
    report("link-sync", { n: linkSyncs, outcome: event.detail && event.detail.outcome });
  });

  window.addEventListener("load", function () {
    var openResult = null;
    try { openResult = sessionStorage.getItem("tn-open-result"); } catch (e) {}
    report("load", {
      href: window.location.href,
      cookie: document.cookie,
      loadMs: performance.now(),
      splash: !!document.getElementById("tn-splash"),
      bar: !!document.getElementById("tn-custom-bar"),
      audioEnhanced: window.tnAudioEnhanced === true,
      openExternal: typeof window.openExternal,
      openResult: openResult,
      probe: window.__tnProbe || null
    });
    fetch("/__webapp/scenario", { cache: "no-store" })
      .then(function (r) { return r.json(); })
      .then(function (s) {
        if (!s || !s.name) return;
        var script = document.createElement("script");
        script.src = "/__webapp/scenarios.js";
        script.onload = function () {
          var run = window.TunoraScenarios && window.TunoraScenarios[s.name];
          if (run) run(window.TunoraPage);
        };
        document.body.appendChild(script);
      })
      .catch(function () {});
  });
})();
