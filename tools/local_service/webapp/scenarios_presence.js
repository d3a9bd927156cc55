// Presence scenarios: "presence" plays the demo track, then follows the steps that the
// test sets as the scenario name ("presence:party", "presence:clear"); "presence-titles"
// leaves the track to be read from the page's texts.
(function () {
  "use strict";
  window.TunoraScenarios = window.TunoraScenarios || {};

  // A page that names its track only in its title and an artist line, and plays nothing.
  window.TunoraScenarios["presence-titles"] = function (page) {
    document.querySelector(".player .track-artist").textContent = "Les Ondes";
    document.title = "Nuit blanche - Les Ondes \u2013 Tunora";
    page.report("presence", { step: "titles" });
  };

  window.TunoraScenarios.presence = function (page) {
    var presence = window.TunoraPresence;
    var player = document.getElementById("player");
    player.loop = true;
    var done = {};
    // The test build's media key starts the player as a key press would; a page script
    // alone may not start sound.
    var started = window.tnTestMediaKey ? window.tnTestMediaKey("Space") : presence.play();
    Promise.resolve(started).then(function () {
      var begun = Date.now();
      (function playing() {
        if (!player.paused) page.report("presence", { step: "playing", mediaSession: typeof navigator.mediaSession });
        else if (Date.now() - begun > 10000) page.report("presence", { step: "play failed" });
        else setTimeout(playing, 50);
      })();
    }, function (e) {
      page.report("presence", { step: "play failed", error: String(e) });
    });
    var steps = {
      "presence:party": function () { return presence.openParty("party-7", "join-7", 2, 0); },
      "presence:clear": function () {
        return presence.closeParty().then(function () { return window.clearPresence(); });
      }
    };
    (function poll() {
      fetch("/__webapp/scenario", { cache: "no-store" })
        .then(function (r) { return r.json(); })
        .then(function (s) {
          var step = steps[s.name];
          if (!step || done[s.name]) return null;
          done[s.name] = true;
          return step().then(function (result) {
            page.report("presence", { step: s.name, result: result === undefined ? "undefined" : result });
          });
        })
        .catch(function () {})
        .then(function () { setTimeout(poll, 200); });
    })();
  };
})();
