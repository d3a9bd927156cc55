// Test scenarios: each one drives the page through what the desktop window added to it
// and reports what it saw. Loaded only while a test has set a scenario.
(function () {
  "use strict";

  function wait(ms) { return new Promise(function (resolve) { setTimeout(resolve, ms); }); }

  // Resolves once check() is true, or after timeoutMs with the last value.
  function until(check, timeoutMs) {
    var start = Date.now();
    return new Promise(function (resolve) {
      (function poll() {
        var ok = check();
        if (ok || Date.now() - start > timeoutMs) resolve(ok);
        else setTimeout(poll, 50);
      })();
    });
  }

  function count(selector) { return document.querySelectorAll(selector).length; }

  function snapshot() {
    var probe = window.__tnProbe || { console: [], audioContexts: 0 };
    function lines(text) { return probe.console.filter(function (l) { return l.indexOf(text) === 0; }).length; }
    return {
      splash: count("#tn-splash"),
      bar: count("#tn-custom-bar"),
      fonts: count("#tn-roboto-font"),
      audioContexts: probe.audioContexts,
      splashLines: lines("[Tunora] Boot splash injected."),
      barLines: lines("[Tunora] Custom player bar injected."),
      audioLines: lines("[Tunora] Native Web Audio mastering chain initialized.")
    };
  }

  window.TunoraScenarios = {
    // Runs every added script a second time in this document.
    scripts: function (page) {
      var before = snapshot();
      window.tnTestScripts().then(function (list) {
        var errors = [];
        list.forEach(function (s) {
          try { (0, eval)(s.text); } catch (e) { errors.push(s.name + ": " + e); }
        });
        var after = snapshot();
        return Promise.all([wait(2600), window.tnTestDispatch()]).then(function (done) {
          var probe = window.__tnProbe;
          page.report("scripts", {
            dispatchedOn: done[1],
            names: list.map(function (s) { return s.name; }),
            errors: errors,
            before: before,
            after: after,
            later: snapshot(),
            audioChain: probe.chain ? probe.chain() : null,
            events: probe.events,
            console: probe.console
          });
        });
      });
    },

    // Links: outside addresses asked for in a new tab leave, the others stay.
    links: function (page) {
      if (page.params.get("play") === "opened") return;
      var seen = [];
      window.addEventListener("click", function (e) {
        var a = e.target.closest ? e.target.closest("a") : null;
        seen.push({ href: a ? a.href : "", prevented: e.defaultPrevented });
        e.preventDefault();
      });
      function link(href, target) {
        var a = document.createElement("a");
        a.href = href;
        if (target) a.target = target;
        a.textContent = href;
        document.body.appendChild(a);
        return a;
      }
      var sub = location.protocol + "//media." + location.hostname + (location.port ? ":" + location.port : "") + "/sub";
      link("https://outside.example/blank?x=1", "_blank").click();
      link("https://outside.example/ctrl").dispatchEvent(
        new MouseEvent("click", { bubbles: true, cancelable: true, ctrlKey: true }));
      link("https://outside.example/plain").click();
      link(sub, "_blank").click();
      link("/?play=same", "_blank").click();
      // A frame inside the page posts to the bridge directly, without the bridge's key.
      var frame = document.createElement("iframe");
      frame.srcdoc = "<p>frame</p>";
      var framed = new Promise(function (resolve) {
        frame.onload = function () {
          var w = frame.contentWindow;
          var channel = w.webkit && w.webkit.messageHandlers && w.webkit.messageHandlers.__tnBridge;
          if (channel) {
            channel.postMessage(JSON.stringify({ id: "forged", name: "openExternal",
              args: JSON.stringify(["https://outside.example/forged"]) }));
          }
          resolve(!!channel);
        };
      });
      document.body.appendChild(frame);
      var calls = [
        framed,
        window.openExternal("https://outside.example/direct"),
        window.openExternal("file:///etc/passwd"),
        window.openExternal("javascript:alert(1)")
      ];
      Promise.all(calls).then(function (results) {
        var noUrl = window.open();
        return page.report("links", { seen: seen, results: results, openWithoutUrl: noUrl === null ? "null" : typeof noUrl });
      }).then(function () {
        var opened = window.open("/?play=opened");
        try { sessionStorage.setItem("tn-open-result", opened === null ? "null" : typeof opened); } catch (e) {}
      });
    },

    // Media keys act on the page's audio element.
    media: function (page) {
      var audio = document.getElementById("player");
      var keys = [];
      document.addEventListener("keydown", function (e) { keys.push(e.code + "/" + e.key); });
      var steps = {};
      until(function () { return audio.readyState >= 1 && isFinite(audio.duration); }, 10000)
        .then(function () {
          audio.currentTime = 5;
          return until(function () { return !audio.seeking && Math.abs(audio.currentTime - 5) < 0.5; }, 5000);
        })
        .then(function () {
          steps.start = audio.currentTime;
          return window.tnTestMediaKey("MediaTrackNext");
        })
        .then(function () { return until(function () { return audio.currentTime > 14; }, 5000); })
        .then(function () {
          steps.next = audio.currentTime;
          return until(function () { return document.getElementById("tn-cur-time") &&
            document.getElementById("tn-cur-time").textContent === "00:15"; }, 3000);
        })
        .then(function () {
          steps.barAfterNext = document.getElementById("tn-cur-time") ? document.getElementById("tn-cur-time").textContent : "";
          return window.tnTestMediaKey("MediaTrackPrevious");
        })
        .then(function () { return until(function () { return audio.currentTime < 6; }, 5000); })
        .then(function () {
          steps.previous = audio.currentTime;
          steps.pausedBefore = audio.paused;
          return window.tnTestMediaKey("Space");
        })
        .then(function () { return until(function () { return !audio.paused; }, 3000); })
        .then(function () {
          steps.pausedAfterSpace = audio.paused;
          return window.tnTestMediaKey("Space");
        })
        .then(function () { return until(function () { return audio.paused; }, 3000); })
        .then(function () {
          steps.pausedAfterSecondSpace = audio.paused;
          return window.tnTestMediaKey("Enter").then(function () { return "resolved"; }, function (e) { return "rejected: " + e; });
        })
        .then(function (unknown) {
          steps.unknownKey = unknown;
          steps.keys = keys;
          page.report("media", steps);
        });
    },

    // The window is hidden again each time it comes back, so that every request to show
    // it can be seen.
    present: function (page) {
      document.addEventListener("visibilitychange", function () {
        page.report("visibility", { state: document.visibilityState });
        if (document.visibilityState === "visible") setTimeout(function () { window.tnTestHideWindow(); }, 300);
      });
      window.tnTestHideWindow();
    },

    // Replaces the page with an HTML text that reports, from its own document, what the
    // window added to it.
    html: function (page) {
      var origin = window.location.origin;
      var text = "<!DOCTYPE html><html><body><p>local</p><script>" +
        "window.addEventListener('load', function () {" +
        "  var data = { href: location.href, splash: !!document.getElementById('tn-splash')," +
        "    openReplaced: String(window.open).indexOf('[native code]') < 0," +
        "    openExternal: typeof window.openExternal };" +
        "  fetch(" + JSON.stringify(origin + "/__webapp/report?kind=html&data=") +
        "    + encodeURIComponent(JSON.stringify(data)), { mode: 'no-cors' });" +
        "});</scr" + "ipt></body></html>";
      window.tnTestSetHtml(text);
    },

    // Signs the demo user in once.
    signin: function (page) {
      if (document.cookie.indexOf("tn_remember=") >= 0) return;
      page.signIn("demo", "demo").then(function (user) {
        page.report("signin", { user: user, cookie: document.cookie });
      });
    }
  };
})();
