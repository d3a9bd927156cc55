// Web Audio mastering chain: the page's first media element plays through a high-pass
// filter, three shelving and peaking stages and a compressor.
(function () {
  if (window.tnAudioEnhanced) return;
  window.tnAudioEnhanced = true;

  var context = null;
  var retryPending = false;

  function attempt() {
    var media = document.querySelector("audio, video");
    if (!media) {
      // One retry at a time, whatever the periodic attempts add.
      if (!retryPending) {
        retryPending = true;
        setTimeout(function () { retryPending = false; attempt(); }, 1000);
      }
      return;
    }
    if (context) return;
    try {
      var AudioContextClass = window.AudioContext || window.webkitAudioContext;
      context = new AudioContextClass();
      var source = context.createMediaElementSource(media);

      var highpass = context.createBiquadFilter();
      highpass.type = "highpass";
      highpass.frequency.value = 30;

      var lowshelf = context.createBiquadFilter();
      lowshelf.type = "lowshelf";
      lowshelf.frequency.value = 120;
      lowshelf.gain.value = 4.5;

      var peaking = context.createBiquadFilter();
      peaking.type = "peaking";
      peaking.frequency.value = 2500;
      peaking.Q.value = 1.2;
      peaking.gain.value = 2.5;

      var highshelf = context.createBiquadFilter();
      highshelf.type = "highshelf";
      highshelf.frequency.value = 8000;
      highshelf.gain.value = 3.5;

      var compressor = context.createDynamicsCompressor();
      compressor.threshold.value = -8.0;
      compressor.knee.value = 6.0;
      compressor.ratio.value = 4.0;
      compressor.attack.value = 0.003;
      compressor.release.value = 0.25;

      source.connect(highpass);
      highpass.connect(lowshelf);
      lowshelf.connect(peaking);
      peaking.connect(highshelf);
      highshelf.connect(compressor);
      compressor.connect(context.destination);

      var ctx = context;
      media.addEventListener("play", function () {
        if (ctx.state === "suspended") ctx.resume();
      });
      console.log("[Tunora] Native Web Audio mastering chain initialized.");
    } catch (e) {
      console.error("[Tunora] Web Audio setup failed:", e);
    }
  }

  attempt();
  setInterval(attempt, 2000);
})();
