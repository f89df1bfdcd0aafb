// Screenshots of the Dashboard and its dialogs in both themes, from the built main page (ui/dist) in
// headless Chromium. The native host is replaced by a fake transport installed before the page's
// scripts, and the service's replies by a fake fetch, so nothing leaves the machine.
//
// Usage: node scripts/dashboard-screenshots.mjs [output folder]   (run `npm run build` first)
// Needs the Debian package chromium and Node's WebSocket (Node 22, or Node 20 with
// --experimental-websocket, which this script adds itself by re-running).
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, existsSync, mkdirSync, writeFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";

if (typeof WebSocket === "undefined") {
  const again = spawnSync(process.execPath, ["--experimental-websocket", ...process.argv.slice(1)], {
    stdio: "inherit",
  });
  process.exit(again.status ?? 1);
}

const ui = join(dirname(fileURLToPath(import.meta.url)), "..");
const dist = join(ui, "dist");
const out = process.argv[2] ?? join(tmpdir(), "vocaria-screenshots");
if (!existsSync(join(dist, "index.html"))) {
  console.error("ui/dist/index.html is missing: run `npm run build` in ui/ first");
  process.exit(1);
}
mkdirSync(out, { recursive: true });

// --- the built page, served from 127.0.0.1 ---
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png",
  ".woff2": "font/woff2", ".woff": "font/woff", ".ttf": "font/ttf", ".svg": "image/svg+xml" };
const server = createServer((req, res) => {
  const path = normalize(decodeURIComponent(new URL(req.url, "http://x").pathname)).replace(/^(\.\.[/\\])+/, "");
  const file = join(dist, path === "/" ? "index.html" : path);
  if (!file.startsWith(dist) || !existsSync(file)) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream" });
  res.end(readFileSync(file));
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const origin = `http://127.0.0.1:${server.address().port}`;

// --- what runs in the page before its own scripts ---
const fakeHost = (theme, noticeDismissed) => `(() => {
  const minutesAgo = (m) => new Date(Date.now() - m * 60000).toISOString();
  const transcriptions = [
    { id: "t1", polishedText: "Can we move tomorrow's stand-up to ten? I have a dentist appointment at nine.", processingMs: 1234, createdAt: minutesAgo(3) },
    { id: "t2", polished_text: "Remember to send the quarterly figures to Anna before Friday.", processing_ms: 2460, created_at: minutesAgo(18) },
    { id: "t3", rawTranscript: "uh the build is green again", processingMs: 30100, status: "TIMEOUT", createdAt: minutesAgo(44) },
    { id: "t4", status: "FAILED", processingMs: 800, createdAt: minutesAgo(70) },
  ];
  localStorage.setItem("vocaria:app_theme", ${JSON.stringify(theme)});
  localStorage.setItem("vocaria:shortcut", "CommandOrControl+Shift+Space");
  if (${noticeDismissed}) localStorage.setItem("vocaria:shortcut_banner_dismissed", "true");
  else localStorage.removeItem("vocaria:shortcut_banner_dismissed");
  let nextId = 1;
  const answers = {
    get_stored_token: "demo-token", get_auth_token: "demo-token", get_platform: "windows",
    "plugin:app|version": "0.1.9", "plugin:autostart|is_enabled": true, check_accessibility_permission: true,
    get_fn_usage_type: -1,
  };
  window.__VOCARIA_IPC__ = {
    post(message) {
      const { cmd } = JSON.parse(message);
      if (cmd === "plugin:event|listen") return Promise.resolve(JSON.stringify(nextId++));
      return Promise.resolve(JSON.stringify(cmd in answers ? answers[cmd] : null));
    },
  };
  const json = (value, status = 200) => new Response(JSON.stringify(value), { status, headers: { "Content-Type": "application/json" } });
  window.fetch = async (input) => {
    const url = String(input instanceof Request ? input.url : input);
    if (url.includes("/transcriptions")) return json({ data: transcriptions });
    if (url.endsWith("/user")) return json({ data: { isAnonymous: false, preferredLanguage: "en" } });
    if (url.endsWith("/desktop/latest")) return json({ version: "0.1.9" });
    return json({ data: {} });
  };
})();`;

// --- a minimal DevTools protocol client ---
const profile = mkdtempSync(join(tmpdir(), "vocaria-chromium-"));
const chromium = spawn("chromium", [
  "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run", "--hide-scrollbars",
  `--user-data-dir=${profile}`, "--remote-debugging-port=0", "--window-size=520,750", "about:blank",
], { stdio: ["ignore", "ignore", "pipe"] });
const wsUrl = await new Promise((resolve, reject) => {
  let text = "";
  chromium.stderr.on("data", (d) => {
    text += d;
    const m = /DevTools listening on (ws:\/\/\S+)/.exec(text);
    if (m) resolve(m[1]);
  });
  chromium.on("exit", (code) => reject(new Error(`chromium ended (${code}): ${text}`)));
});
const browser = new WebSocket(wsUrl);
await new Promise((r) => browser.addEventListener("open", r, { once: true }));
let seq = 0;
const pending = new Map();
const waiters = [];
browser.addEventListener("message", (e) => {
  const msg = JSON.parse(e.data);
  if (msg.id && pending.has(msg.id)) {
    const { resolve, reject } = pending.get(msg.id);
    pending.delete(msg.id);
    msg.error ? reject(new Error(msg.error.message)) : resolve(msg.result);
  } else if (msg.method) {
    for (const w of [...waiters]) if (w.method === msg.method && w.sessionId === msg.sessionId) {
      waiters.splice(waiters.indexOf(w), 1);
      w.resolve(msg.params);
    }
  }
});
const send = (method, params = {}, sessionId) =>
  new Promise((resolve, reject) => {
    const id = ++seq;
    pending.set(id, { resolve, reject });
    browser.send(JSON.stringify({ id, method, params, sessionId }));
  });
const once = (method, sessionId) => new Promise((resolve) => waiters.push({ method, sessionId, resolve }));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function open(theme, noticeDismissed) {
  const { targetId } = await send("Target.createTarget", { url: "about:blank" });
  const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
  const cmd = (m, p) => send(m, p, sessionId);
  await cmd("Page.enable");
  await cmd("Runtime.enable");
  await cmd("Emulation.setDeviceMetricsOverride", { width: 520, height: 750, deviceScaleFactor: 1, mobile: false });
  await cmd("Emulation.setEmulatedMedia", { features: [{ name: "prefers-color-scheme", value: theme }] });
  await cmd("Page.addScriptToEvaluateOnNewDocument", { source: fakeHost(theme, noticeDismissed) });
  const loaded = once("Page.loadEventFired", sessionId);
  await cmd("Page.navigate", { url: origin + "/index.html" });
  await loaded;
  const evaluate = async (expression) => {
    const r = await cmd("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true });
    if (r.exceptionDetails) throw new Error(`${expression}: ${r.exceptionDetails.text}`);
    return r.result.value;
  };
  const waitFor = async (expression, what) => {
    for (let i = 0; i < 100; i++) {
      if (await evaluate(expression)) return;
      await sleep(50);
    }
    throw new Error(`timed out waiting for ${what}`);
  };
  const capture = async (name) => {
    await sleep(400); // let the dialog animations finish
    const { data } = await cmd("Page.captureScreenshot", { format: "png" });
    const file = join(out, `${name}-${theme}.png`);
    writeFileSync(file, Buffer.from(data, "base64"));
    console.log(file);
  };
  const click = (selector) => evaluate(`document.querySelector(${JSON.stringify(selector)}).click()`);
  await waitFor(`document.querySelectorAll(".transcription-text").length > 0`, "the recent list");
  return { evaluate, waitFor, capture, click, close: () => send("Target.closeTarget", { targetId }) };
}

async function shoot(theme) {
  const first = await open(theme, false);
  await first.waitFor(`!!document.querySelector(".shortcut-notice")`, "the shortcut notice");
  await first.capture("shortcut-notice");
  await first.close();

  const { evaluate, waitFor, capture, click, close } = await open(theme, true);
  const closeDialog = () => click(".modal-close");

  await capture("dashboard");
  await click('[title="Settings"]');
  await waitFor(`!!document.querySelector(".settings-card") && document.querySelector(".settings-card").offsetParent !== null`, "Settings");
  await capture("settings");
  await evaluate(`document.querySelector('[aria-label="Settings"] .modal-body').scrollTop = 1e6`);
  await capture("settings-account");
  await closeDialog();
  await click('[title="Send Feedback"]');
  await waitFor(`!!document.querySelector('[aria-label="Send Feedback"]')`, "Send Feedback");
  await capture("feedback");
  await evaluate(`document.querySelector('[aria-label="Send Feedback"] .modal-close').click()`);
  await click('[title="Settings"]');
  await evaluate(`[...document.querySelectorAll(".settings-account button")].find((b) => b.textContent === "Delete account").click()`);
  await waitFor(`!!document.querySelector('[aria-label="Delete your account?"]')`, "Delete account");
  await capture("delete-account");
  await close();
}

try {
  for (const theme of ["light", "dark"]) await shoot(theme);
} finally {
  browser.close();
  chromium.kill();
  server.close();
  await sleep(200);
  rmSync(profile, { recursive: true, force: true });
}
