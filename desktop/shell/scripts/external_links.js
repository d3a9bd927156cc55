// External links: an outside address that the user asks to open in a new tab goes to the
// system browser; the page never opens a second window.
(function () {
  var serviceHost = String(__TUNORA_SERVICE_HOST__).toLowerCase();

  function belongsToApp(address) {
    try {
      var host = new URL(address, window.location.href).hostname.toLowerCase();
      return host === serviceHost || host.endsWith("." + serviceHost);
    } catch (e) {
      return false;
    }
  }

  window.open = function (url) {
    if (url) window.location.href = String(url);
    return null;
  };

  document.addEventListener("click", function (event) {
    var node = event.target;
    if (node && node.nodeType !== 1) node = node.parentElement;
    var link = node && node.closest ? node.closest("a, area") : null;
    if (!link || !link.getAttribute("href")) return;
    var newTab = link.target === "_blank" || event.metaKey || event.ctrlKey;
    if (!newTab || belongsToApp(link.href)) return;
    event.preventDefault();
    event.stopPropagation();
    if (typeof window.openExternal === "function") window.openExternal(link.href);
  }, true);
})();
