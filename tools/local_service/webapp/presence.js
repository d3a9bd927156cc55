// Now playing and the listening party: the page shows the demo track while it plays,
// describes it to the media session (which the desktop window passes on to the user's
// Discord status), and shows the party invitations that come back from Discord.
(function () {
  "use strict";
  var section = document.getElementById("now-playing");
  var player = document.getElementById("player");
  if (!section || !player) return;

  var DEMO_TRACK = {
    title: "Pas à pas",
    artist: "Les Ondes",
    album: "Premiers pas",
    cover: window.location.origin + "/covers/album-1.jpg"
  };

  section.classList.add("player");
  var card = document.createElement("div");
  card.className = "now-card";
  var cover = document.createElement("img");
  cover.className = "cover";
  cover.alt = "";
  cover.width = 64;
  cover.height = 64;
  cover.hidden = true;
  var title = document.createElement("p");
  title.className = "track-title";
  var artist = document.createElement("p");
  artist.className = "track-artist";
  var partyLine = document.createElement("p");
  partyLine.className = "party-line";
  partyLine.hidden = true;
  card.appendChild(cover);
  card.appendChild(title);
  card.appendChild(artist);
  section.insertBefore(card, player);
  section.appendChild(partyLine);

  var joins = [];

  function show(track) {
    title.textContent = track ? track.title : "";
    artist.textContent = track ? track.artist : "";
    cover.hidden = !track;
    if (track) cover.src = track.cover;
    if (navigator.mediaSession && window.MediaMetadata) {
      navigator.mediaSession.metadata = track ? new MediaMetadata({
        title: track.title, artist: track.artist, album: track.album,
        artwork: [{ src: track.cover, sizes: "300x300", type: "image/jpeg" }]
      }) : null;
    }
  }

  player.addEventListener("play", function () { show(DEMO_TRACK); });

  // Presence calls of the desktop window; absent in an ordinary browser.
  function call(name, arg) {
    var fn = window[name];
    if (typeof fn !== "function") return Promise.resolve(undefined);
    return arg === undefined ? fn() : fn(arg);
  }

  // A friend joined through Discord: the secret names the party to join.
  window.addEventListener("discord:join-secret", function (event) {
    var detail = event.detail || {};
    joins.push(detail);
    partyLine.hidden = false;
    partyLine.textContent = "Un ami rejoint ta soirée d'écoute.";
    if (window.TunoraPage) window.TunoraPage.report("join-secret", detail);
  });

  window.TunoraPresence = {
    track: DEMO_TRACK,
    joins: joins,
    play: function () {
      show(DEMO_TRACK);
      return player.play();
    },
    stop: function () {
      player.pause();
      show(null);
      return call("clearPresence");
    },
    openParty: function (id, secret, size, max) {
      partyLine.hidden = false;
      partyLine.textContent = "Soirée d'écoute ouverte.";
      return call("setParty", { partyId: id, joinSecret: secret, partySize: size, partyMax: max });
    },
    closeParty: function () {
      partyLine.hidden = true;
      return call("clearParty");
    }
  };
})();
