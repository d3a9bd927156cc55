// Boot splash: a full-window overlay with the animated logo until the page has loaded.
(function () {
  if (document.getElementById("tn-splash")) return;
  var fontOrigin = __TUNORA_FONT_ORIGIN__;
  var root = document.documentElement;
  if (!root) return;

  if (fontOrigin) {
    var font = document.createElement("link");
    font.rel = "stylesheet";
    font.href = fontOrigin + "/css2?family=Roboto:wght@400;500;700&display=swap";
    (document.head || root).appendChild(font);
  }

  var style = document.createElement("style");
  style.textContent =
    "@keyframes tn-logo-anim {" +
    "0% { transform: scale(0.8) rotate(0deg); filter: drop-shadow(0 0 10px rgba(149, 246, 16, 0.3)); opacity: 0; }" +
    "20% { transform: scale(1.1) rotate(10deg); filter: drop-shadow(0 0 20px rgba(149, 246, 16, 0.7)); opacity: 1; }" +
    "40% { transform: scale(1.0) rotate(-5deg); filter: drop-shadow(0 0 15px rgba(149, 246, 16, 0.5)); }" +
    "60% { transform: scale(1.05) rotate(5deg); filter: drop-shadow(0 0 25px rgba(149, 246, 16, 0.8)); }" +
    "80% { transform: scale(1.0) rotate(0deg); filter: drop-shadow(0 0 10px rgba(149, 246, 16, 0.6)); }" +
    "100% { transform: scale(1.0) rotate(0deg); filter: drop-shadow(0 0 15px rgba(149, 246, 16, 0.5)); }" +
    "}" +
    "#tn-splash { position: fixed; top: 0; left: 0; width: 100vw; height: 100vh; background: #0a0a0a;" +
    " z-index: 2147483647; display: flex; align-items: center; justify-content: center;" +
    " opacity: 1; transition: opacity 0.5s; }" +
    "#tn-splash .tn-logo-svg { width: 250px; height: 250px; animation: tn-logo-anim 2s ease-in-out infinite; }";

  var splash = document.createElement("div");
  splash.id = "tn-splash";
  splash.appendChild(style);
  splash.insertAdjacentHTML("beforeend",
    '<svg class="tn-logo-svg" xmlns="http://www.w3.org/2000/svg" width="250" height="250" viewBox="0 0 873 873">' +
    '<path fill="rgb(149, 246, 16)" fill-rule="evenodd" d="M436.5 40a396.5 396.5 0 1 0 0.1 0zM436.5 120a316.5 316.5 0 1 1 -0.1 0z' +
    'M360 250v320a70 70 0 1 1 -50 -67v-253l240 -60v250a70 70 0 1 1 -50 -67v-170z"/></svg>');
  root.appendChild(splash);

  function hide() {
    setTimeout(function () {
      splash.style.opacity = "0";
      setTimeout(function () {
        if (splash.parentNode) splash.parentNode.removeChild(splash);
      }, 600);
    }, 800);
  }
  if (document.readyState === "complete") hide();
  else window.addEventListener("load", hide);

  console.log("[Tunora] Boot splash injected.");
})();
