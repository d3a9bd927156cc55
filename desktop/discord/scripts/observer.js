// Presence observer: watches the page's player and reports the track and whether it
// plays through updatePresence and playbackState. imageHosts: parts of the addresses of
// the video platform's image hosts, where covers may come from.
(function (imageHosts) {
  var lastKey = null;
  var lastPlaying = null;

  function textOf(element) {
    return element ? String(element.textContent || "").trim() : "";
  }

  // Text of the first element, by the selectors in order, that has any.
  function firstText(selectors) {
    for (var i = 0; i < selectors.length; i++) {
      var text = textOf(document.querySelector(selectors[i]));
      if (text) return text;
    }
    return "";
  }

  function metadata() {
    var session = navigator.mediaSession;
    return session && session.metadata ? session.metadata : null;
  }

  // Drops the application's name and the artist that pages append to titles.
  function clean(title, artist) {
    var text = String(title || "").replace(/\s*[|\u2013\u2014-]\s*Tunora$/, "").trim();
    if (artist && artist !== "Tunora") {
      var suffix = " - " + artist;
      if (text.length > suffix.length && text.slice(-suffix.length) === suffix)
        text = text.slice(0, text.length - suffix.length).trim();
    }
    return text;
  }

  function trackArtist() {
    var meta = metadata();
    if (meta) return String(meta.artist || "");
    return firstText(['.player [class*="artist"]', '[class*="trackArtist"]', ".subtitle", ".subtext"]) || "Tunora";
  }

  function trackTitle(artist) {
    var meta = metadata();
    if (meta && meta.title) return clean(meta.title, artist);
    if (document.title && document.title !== "Tunora") return clean(document.title, artist);
    var text = firstText([".ytp-title-link", '.player [class*="title"]', '[class*="trackTitle"]', "h1", "h2"]);
    return text === "Tunora" ? "" : text;
  }

  function thumbnail() {
    var meta = metadata();
    if (meta && meta.artwork && meta.artwork.length) return String(meta.artwork[meta.artwork.length - 1].src || "");
    var images = document.images;
    for (var i = 0; i < images.length; i++) {
      var src = images[i].currentSrc || images[i].src || "";
      if (images[i].naturalWidth > 50 && imageHosts.some(function (host) { return src.indexOf(host) >= 0; }))
        return src;
    }
    return "";
  }

  function parseTimeText(text) {
    var total = 0;
    String(text || "").trim().split(":").forEach(function (part) {
      total = total * 60 + (parseFloat(part) || 0);
    });
    return total;
  }

  function visible(element) {
    return !!(element.offsetWidth || element.offsetHeight || element.getClientRects().length);
  }

  function mediaState() {
    var session = navigator.mediaSession;
    var media = document.querySelector("audio, video");
    var playing = !!(session && session.playbackState === "playing");
    if (!playing && media) playing = !media.paused && !media.ended;
    var current = media ? media.currentTime || 0 : 0;
    var duration = media && isFinite(media.duration) ? media.duration : 0;
    if (current === 0 || duration === 0) {
      var currentText = document.querySelector('.ytp-time-current, [class*="currentTime"], [class*="time-current"]');
      var durationText = document.querySelector('.ytp-time-duration, [class*="duration"], [class*="time-duration"]');
      if (currentText) current = parseTimeText(currentText.textContent);
      if (durationText) duration = parseTimeText(durationText.textContent);
    }
    if (!playing) {
      var pauses = document.querySelectorAll('[class*="pause"], [class*="Pause"]');
      for (var i = 0; i < pauses.length && !playing; i++) playing = visible(pauses[i]);
    }
    return { playing: playing, currentTime: current, duration: duration };
  }

  function ignore() {}

  function update() {
    var artist = trackArtist();
    var title = trackTitle(artist);
    if (!title || title === "Tunora") return;
    var state = mediaState();
    var key = title + "|" + artist;
    if (key !== lastKey && typeof window.updatePresence === "function") {
      lastKey = key;
      window.updatePresence({ title: title, artist: artist, thumbnail: thumbnail(), playing: state.playing,
                              currentTime: state.currentTime, duration: state.duration }).catch(ignore);
    }
    if (state.playing !== lastPlaying && typeof window.playbackState === "function") {
      lastPlaying = state.playing;
      window.playbackState({ playing: state.playing, currentTime: state.currentTime,
                             duration: state.duration }).catch(ignore);
    }
  }

  function safeUpdate() {
    try { update(); } catch (e) { console.error("[Tunora] Discord RPC observer failed:", e); }
  }

  window.addEventListener("message", function (event) {
    var data;
    try { data = typeof event.data === "string" ? JSON.parse(event.data) : null; } catch (e) { return; }
    if (!data || typeof data !== "object") return;
    if ((data.event === "infoDelivery" && data.info && data.info.title) || data.event === "onStateChange")
      setTimeout(safeUpdate, 100);
  });
  var session = navigator.mediaSession;
  if (session && typeof session.addEventListener === "function") {
    session.addEventListener("metadatachange", safeUpdate);
    session.addEventListener("playbackstatechange", safeUpdate);
  }
  setInterval(safeUpdate, 2000);
  setTimeout(safeUpdate, 3000);
  console.log("[Tunora] Discord RPC observer initialized");
})
