// Web Audio mastering chain: the page's first media element plays through a high-pass
// filter, three shelving and peaking stages and a compressor.
(function () {
  if (window.tnAudioEnhanced) return;
  window.tnAudioEnhanced = true;

  // The stages between the media element and the output, in this order.
  var FILTERS = [
    { type: "highpass", frequency: 30 },
    { type: "lowshelf", frequency: 120, gain: 4.5 },
    { type: "peaking", frequency: 2500, Q: 1.2, gain: 2.5 },
    { type: "highshelf", frequency: 8000, gain: 3.5 }
  ];
  var COMPRESSOR = { threshold: -8.0, knee: 6.0, ratio: 4.0, attack: 0.003, release: 0.25 };

  var context = null;
  var retryPending = false;

  // Sets each audio parameter named in settings (other than "type") on node.
  function configure(node, settings) {
    Object.keys(settings).forEach(function (name) {
      if (name !== "type") node[name].value = settings[name];
    });
    return node;
  }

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
      var last = context.createMediaElementSource(media);
      FILTERS.forEach(function (settings) {
        var filter = context.createBiquadFilter();
        filter.type = settings.type;
        last.connect(configure(filter, settings));
        last = filter;
      });
      var compressor = configure(context.createDynamicsCompressor(), COMPRESSOR);
      last.connect(compressor);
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
