// Custom player bar: a bar along the bottom edge with the position, a progress track to
// seek in and the duration of the page's media.
(function () {
  var fontOrigin = __TUNORA_FONT_ORIGIN__;

  function timeText(seconds) {
    if (!isFinite(seconds) || seconds < 0) seconds = 0;
    var minutes = Math.floor(seconds / 60);
    var rest = Math.floor(seconds - minutes * 60);
    return (minutes < 10 ? "0" : "") + minutes + ":" + (rest < 10 ? "0" : "") + rest;
  }

  function parseTimeText(text) {
    var total = 0;
    String(text || "").trim().split(":").forEach(function (part) {
      total = total * 60 + (parseFloat(part) || 0);
    });
    return total;
  }

  function firstMedia() {
    return document.querySelector("video, audio");
  }

  function position() {
    var media = firstMedia();
    var current = media ? media.currentTime || 0 : 0;
    var duration = media && isFinite(media.duration) ? media.duration : 0;
    if (current === 0 || duration === 0) {
      var currentText = document.querySelector('.ytp-time-current, [class*="currentTime"], [class*="time-current"]');
      var durationText = document.querySelector('.ytp-time-duration, [class*="duration"], [class*="time-duration"]');
      if (currentText) current = parseTimeText(currentText.textContent);
      if (durationText) duration = parseTimeText(durationText.textContent);
    }
    return { current: current, duration: duration };
  }

  function build() {
    if (document.getElementById("tn-custom-bar")) return;

    if (fontOrigin && !document.getElementById("tn-roboto-font")) {
      var font = document.createElement("link");
      font.id = "tn-roboto-font";
      font.rel = "stylesheet";
      font.href = fontOrigin + "/css2?family=Roboto:wght@400;500;700&display=swap";
      (document.head || document.documentElement).appendChild(font);
    }

    var bar = document.createElement("div");
    bar.id = "tn-custom-bar";
    bar.style.cssText =
      "position: fixed; left: 0; right: 0; bottom: 0; width: 100%; height: 50px; box-sizing: border-box;" +
      "background: #000000; color: #ffffff; font-family: Roboto, sans-serif; padding: 0 20px;" +
      "z-index: 999999; box-shadow: 0 -2px 10px rgba(0, 0, 0, 0.5); display: flex; align-items: center;";

    function timeLabel(id) {
      var label = document.createElement("div");
      label.id = id;
      label.textContent = "00:00";
      label.style.cssText = "width: 60px; text-align: center; font-size: 14px; font-weight: 500; flex: none;";
      return label;
    }
    var current = timeLabel("tn-cur-time");
    var total = timeLabel("tn-tot-time");

    var track = document.createElement("div");
    track.id = "tn-progress-track";
    track.style.cssText =
      "flex: 1; height: 6px; background: #333333; border-radius: 3px; margin: 0 15px; cursor: pointer;";
    var fill = document.createElement("div");
    fill.id = "tn-progress-fill";
    fill.style.cssText = "height: 100%; width: 0%; background: #ffffff; border-radius: 3px; pointer-events: none;";
    track.appendChild(fill);

    bar.appendChild(current);
    bar.appendChild(track);
    bar.appendChild(total);
    document.body.appendChild(bar);
    document.body.style.paddingBottom = "50px";

    function update() {
      var p = position();
      current.textContent = timeText(p.current);
      total.textContent = timeText(p.duration);
      fill.style.width = (p.duration > 0 ? (p.current / p.duration) * 100 : 0) + "%";
    }

    track.addEventListener("click", function (event) {
      var media = firstMedia();
      if (!media || !isFinite(media.duration)) return;
      var rect = track.getBoundingClientRect();
      if (rect.width <= 0) return;
      media.currentTime = ((event.clientX - rect.left) / rect.width) * media.duration;
      update();
    });
    setInterval(update, 250);
    document.addEventListener("play", update, true);
    document.addEventListener("pause", update, true);
    update();

    console.log("[Tunora] Custom player bar injected.");
  }

  if (document.getElementById("tn-custom-bar")) return;
  if (document.body) build();
  else document.addEventListener("DOMContentLoaded", build);
})();
