// Media key: tells the page about the key, then acts on its first media element.
(function () {
  var key = __TUNORA_KEY__;
  document.dispatchEvent(new KeyboardEvent("keydown", { code: key, key: key, bubbles: true }));
  var media = document.querySelector("video, audio");
  if (!media) return;
  if (key === "Space") {
    if (media.paused) {
      var started = media.play();
      if (started && started.catch) started.catch(function () {});
    } else {
      media.pause();
    }
  } else if (key === "MediaTrackNext") {
    media.currentTime = media.currentTime + 10;
  } else if (key === "MediaTrackPrevious") {
    media.currentTime = Math.max(0, media.currentTime - 10);
  }
})();
