// Terminal link: once the user is signed in in this page, asks the service for a token
// and hands it to the desktop program, which stores it for the terminal client. Runs only
// in pages of the app origin, once per page. Each finished sync is announced to the page
// as a "tunora:tui-link-sync" event whose detail.outcome says what it did: "logged-out",
// "recent", "signed-out", "impersonating", "same-user", "saved", "refused" or "failed".
(function () {
  "use strict";
  var APP_ORIGIN = __TUNORA_APP_ORIGIN__;
  var FIRST_SYNC_MS = 4000;
  var SYNC_EVERY_MS = 20000;
  var RECHECK_MS = 600000;
  if (window.location.origin !== APP_ORIGIN || window.__tnTuiLink) return;
  window.__tnTuiLink = true;

  var busy = false;
  var lastCheck = null; // Date.now() of this page's last question to the service

  function exchange(user) {
    return fetch("/api/auth/token/exchange", { method: "POST", credentials: "same-origin" })
      .then(function (response) {
        if (!response.ok) return "refused";
        return response.json().then(function (body) {
          if (!body || typeof body.token !== "string") return "refused";
          var name = typeof user.username === "string" ? user.username : "";
          return window.tnTuiLinkSave(body.token, String(user.id), name)
            .then(function (saved) { return saved === true ? "saved" : "refused"; });
        });
      });
  }

  function check(state) {
    if (state && state.loggedOut) return "logged-out";
    var hasToken = !!(state && state.hasToken);
    var now = Date.now();
    if (hasToken && lastCheck !== null && now - lastCheck < RECHECK_MS) return "recent";
    lastCheck = now;
    return fetch("/api/auth/me", { cache: "no-store", credentials: "same-origin" })
      .then(function (response) { return response.ok ? response.json() : null; })
      .then(function (body) {
        var user = body && body.user;
        if (!user || typeof user !== "object" || user.id === undefined || user.id === null) return "signed-out";
        if (user.impersonating === true) return "impersonating";
        if (hasToken && String(state.userId) === String(user.id)) return "same-user";
        return exchange(user);
      });
  }

  function announce(outcome) {
    try {
      window.dispatchEvent(new CustomEvent("tunora:tui-link-sync", { detail: { outcome: outcome } }));
    } catch (e) { /* a page that broke CustomEvent only loses the notice */ }
  }

  function sync() {
    if (busy || typeof window.tnTuiLinkState !== "function") return;
    busy = true;
    var finish = function (outcome) { busy = false; announce(outcome); };
    try {
      window.tnTuiLinkState().then(check)
        .then(function (outcome) { finish(outcome); }, function () { finish("failed"); });
    } catch (e) {
      finish("failed");
    }
  }

  setTimeout(function () {
    sync();
    setInterval(sync, SYNC_EVERY_MS);
  }, FIRST_SYNC_MS);
})();
