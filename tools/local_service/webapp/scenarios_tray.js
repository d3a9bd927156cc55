// Scenario of the tray: reports every page load with the plug-ins it booted, and the
// audio element's position and state whenever the tray's media entries change them.
(function () {
  "use strict";
  var scenarios = window.TunoraScenarios = window.TunoraScenarios || {};

  scenarios.tray = function (page) {
    var loads = 0;
    try {
      loads = Number(sessionStorage.getItem("tn-tray-loads") || "0") + 1;
      sessionStorage.setItem("tn-tray-loads", String(loads));
    } catch (e) {}
    var manager = window.TunoraPluginManager;
    Promise.resolve(manager && manager.ready).then(function () {
      page.report("tray-page", { load: loads, booted: manager ? manager.state.booted : null });
    });
    var audio = document.getElementById("player");
    if (!audio) return;
    // The demo track is shorter than the 25 s position the test starts from: a minute of
    // silence instead (8 kHz, 8-bit mono WAV).
    var rate = 8000, seconds = 60, size = rate * seconds;
    var wav = new DataView(new ArrayBuffer(44 + size));
    function text(at, s) { for (var i = 0; i < s.length; i++) wav.setUint8(at + i, s.charCodeAt(i)); }
    text(0, "RIFF"); wav.setUint32(4, 36 + size, true); text(8, "WAVEfmt ");
    wav.setUint32(16, 16, true); wav.setUint16(20, 1, true); wav.setUint16(22, 1, true);
    wav.setUint32(24, rate, true); wav.setUint32(28, rate, true); wav.setUint16(32, 1, true);
    wav.setUint16(34, 8, true); text(36, "data"); wav.setUint32(40, size, true);
    for (var i = 0; i < size; i++) wav.setUint8(44 + i, 128);
    audio.src = URL.createObjectURL(new Blob([wav.buffer], { type: "audio/wav" }));
    var last = null;
    function watch() {
      var now = { time: Math.round(audio.currentTime), paused: audio.paused };
      if (!last || now.paused !== last.paused || Math.abs(now.time - last.time) >= 3) {
        last = now;
        page.report("tray-media", now);
      }
    }
    (function ready() {
      if (audio.readyState >= 1 && isFinite(audio.duration)) {
        audio.currentTime = 25;
        setInterval(watch, 100);
      } else {
        setTimeout(ready, 50);
      }
    })();
  };
})();
