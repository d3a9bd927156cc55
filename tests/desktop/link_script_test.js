// The terminal-link sync script in a fake page: a clock and timers driven by the test,
// and fake service answers and bound functions. Run with node: link_script_test.js SCRIPT
"use strict";
const assert = require("assert");
const fs = require("fs");
const vm = require("vm");

const ORIGIN = "https://app.example";
const source = fs.readFileSync(process.argv[2], "utf8").replace("__TUNORA_APP_ORIGIN__", JSON.stringify(ORIGIN));

// One page: its timers run when the test moves the clock.
function page(options) {
  const o = Object.assign({ origin: ORIGIN, state: null, user: { id: 7, username: "ana", impersonating: false },
                            meStatus: 200, exchangeStatus: 200, token: "ab".repeat(20), bindings: true }, options);
  const log = { me: 0, exchange: 0, saves: [], states: 0 };
  let now = 1000000;
  let timers = [];
  let seq = 0;
  const reply = (status, body) => Promise.resolve({ ok: status >= 200 && status < 300, status,
                                                    json: () => Promise.resolve(body) });
  const win = {
    location: { origin: o.origin },
    Date: { now: () => now },
    setTimeout: (fn, ms) => { timers.push({ at: now + ms, fn, every: 0, id: ++seq }); return seq; },
    setInterval: (fn, ms) => { timers.push({ at: now + ms, fn, every: ms, id: ++seq }); return seq; },
    fetch: (path, init) => {
      if (path === "/api/auth/me") {
        log.me++;
        assert.strictEqual(init.cache, "no-store");
        assert.strictEqual(init.credentials, "same-origin");
        return reply(o.meStatus, { user: o.user });
      }
      if (path === "/api/auth/token/exchange") {
        log.exchange++;
        assert.strictEqual(init.method, "POST");
        assert.strictEqual(init.body, undefined);
        assert.strictEqual(init.credentials, "same-origin");
        return reply(o.exchangeStatus, { token: o.token });
      }
      return Promise.reject(new Error("unexpected " + path));
    }
  };
  if (o.bindings) {
    win.tnTuiLinkState = () => { log.states++; return Promise.resolve(o.state); };
    win.tnTuiLinkSave = (token, id, name) => {
      log.saves.push([token, id, name]);
      o.state = { userId: id, hasToken: true, loggedOut: false };
      return Promise.resolve(true);
    };
  }
  win.window = win;
  vm.createContext(win);
  vm.runInContext(source, win);
  const flush = () => new Promise((resolve) => setImmediate(resolve));
  return {
    o, log, win,
    // Moves the clock by ms, running every timer that falls due, with the page's
    // promises settled after each.
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        timers.sort((a, b) => a.at - b.at || a.id - b.id);
        const t = timers[0];
        if (!t || t.at > end) break;
        now = t.at;
        if (t.every) t.at += t.every; else timers.shift();
        t.fn();
        for (let i = 0; i < 10; i++) await flush();
      }
      now = end;
    },
    timerCount: () => timers.length,
    // Lets the page's pending promises run without moving the clock.
    async settle() { for (let i = 0; i < 10; i++) await flush(); }
  };
}

const tests = {
  async "first sync after 4 s stores a token, then every 20 s"() {
    const p = page();
    await p.advance(3999);
    assert.strictEqual(p.log.states, 0);
    await p.advance(1);
    assert.deepStrictEqual(p.log.saves, [["ab".repeat(20), "7", "ana"]]);
    await p.advance(19999);
    assert.strictEqual(p.log.states, 1);
    await p.advance(1);
    assert.strictEqual(p.log.states, 2);
  },

  async "the same user is asked for at most every 10 minutes"() {
    const p = page({ state: { userId: "7", hasToken: true, loggedOut: false } });
    await p.advance(4000);
    assert.strictEqual(p.log.me, 1);
    await p.advance(599999); // syncs every 20 s until just before 10 minutes after the check
    assert.strictEqual(p.log.me, 1);
    assert.ok(p.log.states > 25);
    await p.advance(20000);
    assert.strictEqual(p.log.me, 2);
    assert.strictEqual(p.log.exchange, 0);
    assert.deepStrictEqual(p.log.saves, []);
  },

  async "a user switch is stored at the next check"() {
    const p = page({ state: { userId: "7", hasToken: true, loggedOut: false } });
    await p.advance(4000);
    p.o.user = { id: "u9", username: 5 };
    await p.advance(600000);
    assert.deepStrictEqual(p.log.saves, [["ab".repeat(20), "u9", ""]]);
  },

  async "a logged-out file is never replaced"() {
    const p = page({ state: { userId: "", hasToken: false, loggedOut: true } });
    await p.advance(4000 + 20000 * 40);
    assert.strictEqual(p.log.me, 0);
    assert.deepStrictEqual(p.log.saves, []);
  },

  async "no user, an impersonation or a failed call stores nothing"() {
    for (const options of [{ meStatus: 401 }, { user: null }, { user: { username: "x" } },
                           { user: { id: 7, username: "a", impersonating: true } }, { exchangeStatus: 403 },
                           { token: 12 }]) {
      const p = page(options);
      await p.advance(4000 + 20000 * 3);
      assert.deepStrictEqual(p.log.saves, [], JSON.stringify(options));
      // Without a stored token every sync asks again.
      assert.strictEqual(p.log.me, 4, JSON.stringify(options));
    }
  },

  async "a file for another origin reads as null and is overwritten"() {
    const p = page({ state: null });
    await p.advance(4000);
    assert.strictEqual(p.log.saves.length, 1);
  },

  async "one sync at a time"() {
    const p = page();
    let release;
    p.win.tnTuiLinkState = () => { p.log.states++; return new Promise((r) => { release = r; }); };
    await p.advance(4000 + 20000 * 3);
    assert.strictEqual(p.log.states, 1);
    release(null);
    await p.settle();
    await p.advance(20000);
    assert.strictEqual(p.log.states, 2);
    assert.strictEqual(p.log.saves.length, 1);
  },

  async "a rejected call ends the sync and the next one runs"() {
    const p = page();
    p.win.tnTuiLinkState = () => { p.log.states++; return Promise.reject("Page non autorisée"); };
    await p.advance(4000 + 20000);
    assert.strictEqual(p.log.states, 2);
    p.win.tnTuiLinkState = () => { throw new Error("gone"); };
    await p.advance(20000);
    p.win.tnTuiLinkState = () => Promise.resolve(null);
    await p.advance(20000);
    assert.strictEqual(p.log.saves.length, 1);
  },

  async "only pages of the app origin, and once per page"() {
    const other = page({ origin: "https://app.example.evil" });
    assert.strictEqual(other.timerCount(), 0);
    const p = page();
    vm.runInContext(source, p.win);
    assert.strictEqual(p.timerCount(), 1);
    const unbound = page({ bindings: false });
    await unbound.advance(4000 + 20000);
    assert.strictEqual(unbound.log.me, 0);
  },
};

(async () => {
  let failed = 0;
  for (const [name, fn] of Object.entries(tests)) {
    try {
      await fn();
      console.log("ok   " + name);
    } catch (e) {
      failed++;
      console.log("FAIL " + name + "\n" + (e && e.stack || e));
    }
  }
  process.exit(failed ? 1 : 0);
})();
