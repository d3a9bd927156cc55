// The plug-in manager of the local web application. In the desktop window the page can
// list, install (from a text or an https address), switch, remove and boot plug-ins
// through the functions the window binds; elsewhere the section says it is unavailable.
(function () {
  "use strict";
  var section = document.getElementById("plugins");
  var available = typeof window.tnPluginsList === "function";
  var state = { booted: null, lastError: "" };

  function el(tag, text, attrs) {
    var node = document.createElement(tag);
    if (text) node.textContent = text;
    Object.keys(attrs || {}).forEach(function (k) { node.setAttribute(k, attrs[k]); });
    return node;
  }
  function fail(e) {
    state.lastError = typeof e === "string" ? e : String(e && e.message || e);
    var line = document.getElementById("plugin-error");
    if (line) line.textContent = state.lastError;
    return Promise.reject(e);
  }

  var box = el("div", "", { id: "plugin-manager" });
  section.appendChild(box);

  function render() {
    if (!available) {
      box.textContent = "Les plug-ins ne sont disponibles que dans l'application Tunora.";
      return Promise.resolve(null);
    }
    return window.tnPluginsList().then(function (listing) {
      box.textContent = "";
      var head = el("p", (listing.enabled ? "Plug-ins activés" : "Plug-ins désactivés") +
        (listing.safeMode ? " · mode sans échec" : "") + " · dossier " + listing.folder);
      box.appendChild(head);
      var master = el("button", listing.enabled ? "Tout désactiver" : "Tout activer", { id: "plugins-master" });
      master.onclick = function () { manager.setEnabled("*", !listing.enabled); };
      var safe = el("button", listing.safeMode ? "Quitter le mode sans échec" : "Mode sans échec", { id: "plugins-safe" });
      safe.onclick = function () { manager.setSafeMode(!listing.safeMode); };
      var folder = el("button", "Ouvrir le dossier", { id: "plugins-folder" });
      folder.onclick = function () { window.tnPluginsOpenFolder(); };
      box.appendChild(master); box.appendChild(safe); box.appendChild(folder);
      var list = el("ul", "", { id: "plugin-files" });
      listing.plugins.forEach(function (p) {
        var item = el("li", p.file + " (" + p.size + " octets) ");
        var toggle = el("button", p.enabled ? "Désactiver" : "Activer");
        toggle.onclick = function () { manager.setEnabled(p.file, !p.enabled); };
        var remove = el("button", "Supprimer");
        remove.onclick = function () { manager.remove(p.file); };
        item.appendChild(toggle); item.appendChild(remove);
        list.appendChild(item);
      });
      box.appendChild(list);
      var form = el("form", "", { id: "plugin-install" });
      var name = el("input", "", { name: "name", placeholder: "mon-plugin.js" });
      var source = el("textarea", "", { name: "source", placeholder: "// ==TunoraPlugin==" });
      var url = el("input", "", { name: "url", placeholder: "https://…" });
      form.appendChild(name); form.appendChild(source); form.appendChild(url);
      form.appendChild(el("button", "Installer", { type: "submit" }));
      form.onsubmit = function (event) {
        event.preventDefault();
        var text = url.value ? manager.download(url.value) : Promise.resolve(source.value);
        text.then(function (t) { return manager.install(name.value, t); }).catch(function () {});
      };
      box.appendChild(form);
      box.appendChild(el("p", state.lastError, { id: "plugin-error", role: "alert" }));
      return listing;
    });
  }

  // Every action goes through the bound functions and shows the list again.
  var manager = {
    list: function () { return window.tnPluginsList(); },
    install: function (name, source) {
      return window.tnPluginsInstall(name, source).then(render, fail);
    },
    download: function (url) { return window.tnPluginsHttpGet(url).catch(fail); },
    remove: function (name) { return window.tnPluginsRemove(name).then(render, fail); },
    setEnabled: function (name, on) { return window.tnPluginsSetEnabled(name, on).then(render, fail); },
    setSafeMode: function (on) { return window.tnPluginsSetSafeMode(on).then(render, fail); },
    openFolder: function () { return window.tnPluginsOpenFolder(); },
    boot: function () {
      return window.tnPluginsBoot().then(function (names) { state.booted = names; return names; });
    },
    state: state,
    render: render
  };
  window.TunoraPluginManager = manager;

  // The enabled plug-ins start with the page.
  manager.ready = available ? manager.boot().then(render, function (e) { state.booted = e; return render(); })
                            : render();
})();
