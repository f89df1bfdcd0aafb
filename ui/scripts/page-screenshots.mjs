// Screenshots of the main page in headless Chromium: the built page served from a local origin, a fake
// native host (window.__VOCARIA_IPC__) and the test dictation service. Each scene prepares local
// storage and the native answers, may drive the page a little, and is shot in light and dark.
//
// Usage: node scripts/page-screenshots.mjs [OUT_DIR]   (default: ../build/page-screenshots)
import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";

const ui = join(dirname(fileURLToPath(import.meta.url)), "..");
const root = join(ui, "..");
const outDir = process.argv[2] ?? join(root, "build", "page-screenshots");
const chromium = process.env.CHROMIUM ?? "chromium";

async function startService() {
  const portFile = join(mkdtempSync(join(tmpdir(), "vocaria-svc-")), "port");
  const child = spawn("python3", [join(root, "tests/service/server.py"), "--port-file", portFile], { stdio: "inherit" });
  for (let i = 0; i < 100 && !existsSync(portFile); i++) await new Promise((r) => setTimeout(r, 50));
  if (!existsSync(portFile)) throw new Error("the test service did not start");
  return { child, base: `http://127.0.0.1:${readFileSync(portFile, "utf8").trim()}` };
}

function buildPage(serviceBase, dir) {
  execFileSync("npx", ["vite", "build", "--outDir", dir, "--emptyOutDir"], {
    cwd: ui,
    stdio: "inherit",
    env: { ...process.env, VOCARIA_API_BASE: `${serviceBase}/api/v1` },
  });
  mkdirSync(join(dir, "fonts"), { recursive: true });
  copyFileSync(join(ui, "node_modules/@fontsource-variable/oswald/files/oswald-latin-wght-normal.woff2"), join(dir, "fonts/ClashDisplay-Variable.woff2"));
  copyFileSync(join(ui, "node_modules/@fontsource/oswald/files/oswald-latin-700-normal.woff"), join(dir, "fonts/ClashDisplay-Variable.woff"));
}

// Runs in the page before its own scripts: the fake host and the scene's storage.
function hostScript(scene) {
  return `<script>
(() => {
  const scene = ${JSON.stringify(scene)};
  localStorage.clear();
  for (const [k, v] of Object.entries(scene.storage)) localStorage.setItem(k, v);
  let nextId = 1;
  const answers = Object.assign({
    get_stored_token: null, get_auth_token: null, get_platform: "linux", get_fn_usage_type: -1,
    check_accessibility_permission: true, "plugin:app|version": "0.1.9", "plugin:autostart|is_enabled": true,
  }, scene.answers);
  window.__VOCARIA_IPC__ = {
    post(message) {
      const { cmd } = JSON.parse(message);
      if (cmd === "plugin:event|listen") return Promise.resolve(String(nextId++));
      if (scene.hang && scene.hang.includes(cmd)) return new Promise(() => {});
      const value = Object.prototype.hasOwnProperty.call(answers, cmd) ? answers[cmd] : null;
      return Promise.resolve(JSON.stringify(value));
    },
  };
  const byText = (sel, text) => [...document.querySelectorAll(sel)].find((el) => el.textContent.trim() === text);
  const type = (id, value) => {
    const input = document.getElementById(id);
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const steps = { click: (text) => byText("button", text).click(), type, submit: () => document.querySelector("form").requestSubmit() };
  window.addEventListener("load", async () => {
    for (const [name, ...args] of scene.steps) {
      await new Promise((r) => setTimeout(r, 400));
      steps[name](...args);
    }
  });
})();
</script>`;
}

function serve(dir, scenes) {
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png", ".woff2": "application/font-woff", ".woff": "application/font-woff" };
  const server = createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    const scene = scenes[url.searchParams.get("scene") ?? ""];
    if (url.pathname === "/index.html" && scene) {
      const html = readFileSync(join(dir, "index.html"), "utf8").replace("<title>", hostScript(scene) + "<title>");
      res.writeHead(200, { "Content-Type": "text/html" }).end(html);
      return;
    }
    const file = normalize(join(dir, url.pathname));
    if (!file.startsWith(dir) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream" }).end(readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

async function script(serviceBase, path, reply) {
  await fetch(`${serviceBase}/__script`, { method: "POST", body: JSON.stringify({ path, reply }) });
}

const service = await startService();
const dist = mkdtempSync(join(tmpdir(), "vocaria-page-"));
try {
  buildPage(service.base, dist);
  const guestFails = { path: "/api/auth/sign-in/anonymous", reply: { status: 503, body: { message: "maintenance" } } };
  const scenes = {};
  const shots = [];
  for (const theme of ["light", "dark"]) {
    const stored = { "vocaria:app_theme": theme };
    const stamp = Date.now().toString(36);
    scenes[`onboarding-${theme}`] = { storage: {}, answers: {}, steps: [], dark: theme === "dark" };
    scenes[`sign-in-${theme}`] = { storage: stored, answers: {}, steps: [], before: guestFails };
    scenes[`sign-in-error-${theme}`] = {
      storage: stored, answers: {}, before: guestFails,
      steps: [["type", "email", "nobody@example.com"], ["type", "password", "wrong"], ["submit"]],
    };
    scenes[`verification-${theme}`] = {
      storage: stored, answers: {}, before: guestFails,
      steps: [["click", "Sign up"], ["type", "fullName", "Ann Example"], ["type", "email", `ann-${theme}-${stamp}@example.com`], ["type", "password", "secret-1"], ["submit"], ["type", "otpCode", "12a3"]],
    };
    scenes[`loading-${theme}`] = { storage: stored, answers: {}, steps: [], hang: ["get_stored_token"] };
    scenes[`dashboard-guest-${theme}`] = { storage: { ...stored, "vocaria:shortcut_banner_dismissed": "true" }, answers: {}, steps: [] };
    scenes[`fn-setup-${theme}`] = { storage: { ...stored, "vocaria:shortcut": "fn" }, answers: {}, steps: [] };
    // A forced light theme wins over a dark system scheme.
    if (theme === "light") scenes["sign-in-forced-light-under-dark-system"] = { storage: stored, answers: {}, steps: [], before: guestFails, dark: true };
  }
  const server = await serve(dist, scenes);
  const origin = `http://127.0.0.1:${server.address().port}`;
  mkdirSync(outDir, { recursive: true });
  for (const [name, scene] of Object.entries(scenes)) {
    if (scene.before) await script(service.base, scene.before.path, scene.before.reply);
    const file = join(outDir, `${name}.png`);
    const args = [
      "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars", "--no-first-run",
      `--user-data-dir=${mkdtempSync(join(tmpdir(), "vocaria-chromium-"))}`,
      "--window-size=520,750", "--virtual-time-budget=6000", `--screenshot=${file}`,
      ...(scene.dark ? ["--force-dark-mode"] : []),
      `${origin}/index.html?scene=${name}`,
    ];
    await new Promise((resolve, reject) => {
      const child = spawn(chromium, args, { stdio: ["ignore", "ignore", "pipe"] });
      let err = "";
      child.stderr.on("data", (d) => (err += d));
      child.on("exit", (code) => (code === 0 && existsSync(file) ? resolve() : reject(new Error(`chromium failed for ${name}: ${err}`))));
    });
    shots.push(file);
  }
  server.close();
  console.log(shots.join("\n"));
} finally {
  service.child.kill();
  rmSync(dist, { recursive: true, force: true });
}
