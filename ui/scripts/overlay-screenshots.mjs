// Renders the built overlay page in headless Chromium with a fake host global object and saves one PNG
// that shows every state of the pill in the dark, light and system themes, at 4x so the tiny pill is
// readable. Each scene is its own frame whose size follows the page's resize_overlay requests, as the
// real window does.
//
// Usage: node scripts/overlay-screenshots.mjs [output.png]   (default: overlay-screenshots.png in the
// system temporary folder, so it never lands among the embedded assets)
// Needs the Debian package chromium. Not part of the test run.
import { execFile } from "node:child_process";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { renderOverlay } from "./build-overlay.mjs";

const out = resolve(process.argv[2] ?? join(tmpdir(), "overlay-screenshots.png"));

const THEMES = ["dark", "light", "system"];
const SCENES = {
  idle: [],
  "recording (speech)": [["state", "recording"], ["levels", 0.03]],
  "recording (quiet)": [["state", "recording"], ["levels", 0.006]],
  transcribing: [["state", "transcribing"]],
  refreshing: [["state", "refreshing"]],
  "message + spinner": [["message", { text: "Nog bezig, even geduld…", showSpinner: true, durationMs: 0 }]],
  message: [["message", { text: "Gekopieerd naar klembord", durationMs: 0 }]],
  "warning + spinner": [["message", { text: "Geen verbinding", showSpinner: true, durationMs: 0, style: "warning" }]],
  warning: [["message", { text: "Transcriptie mislukt", durationMs: 0, style: "warning" }]],
};

// The fake host installed before the page's own script, and a driver that plays the scene's events.
function fakeHostScript(theme, steps) {
  return `<script>
(() => {
  const handlers = {};
  window.__VOCARIA_HOST__ = {
    core: {
      invoke(cmd, args) {
        if (cmd === "resize_overlay" && window.frameElement) {
          window.frameElement.style.width = args.width + "px";
          window.frameElement.style.height = args.height + "px";
        }
        return Promise.resolve(cmd === "get_indicator_theme" ? ${JSON.stringify(theme)} : null);
      },
    },
    event: {
      listen(name, handler) {
        handlers[name] = handler;
        return Promise.resolve(() => {});
      },
    },
  };
  const emit = (name, payload) => handlers[name] && handlers[name]({ event: name, id: 1, payload });
  const steps = ${JSON.stringify(steps)};
  setTimeout(() => {
    for (const [kind, value] of steps) {
      if (kind === "state") emit("overlay:state", value);
      if (kind === "message") emit("overlay:message", value);
      if (kind === "levels") {
        // A voice-like level: a slow swell with a fast wobble, every 33 ms like the native feed.
        let n = 0;
        setInterval(() => {
          n++;
          emit("audio:level", value * (0.75 + 0.25 * Math.sin(n / 3)) * (0.8 + 0.4 * Math.abs(Math.sin(n * 1.7))));
        }, 33);
      }
    }
  }, 300);
})();
</script>`;
}

function gridPage() {
  const head = Object.keys(SCENES).map((s) => `<th>${s}</th>`).join("");
  const rows = THEMES.map((theme) => {
    const cells = Object.keys(SCENES)
      .map((s) => `<td><iframe src="/scene?theme=${theme}&scene=${encodeURIComponent(s)}" width="30" height="7"></iframe></td>`)
      .join("");
    return `<tr><th>${theme}</th>${cells}</tr>`;
  }).join("");
  return `<!doctype html><html><head><meta charset="utf-8"><style>
body { margin: 0; padding: 8px; background: #8a8a8a; font: 9px sans-serif; color: #111; }
table { border-collapse: collapse; }
th { font-weight: 600; padding: 3px 4px; text-align: center; }
td { width: 190px; height: 40px; text-align: center; vertical-align: middle; background: #9a9a9a; border: 1px solid #7a7a7a; }
iframe { border: 0; display: inline-block; vertical-align: middle; }
</style></head><body><table><tr><th></th>${head}</tr>${rows}</table></body></html>`;
}

const overlay = await renderOverlay();
const server = createServer((req, res) => {
  const url = new URL(req.url, "http://127.0.0.1");
  if (url.pathname === "/") {
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" }).end(gridPage());
  } else if (url.pathname === "/scene") {
    const steps = SCENES[url.searchParams.get("scene")] ?? [];
    const html = overlay.replace("<head>", () => "<head>" + fakeHostScript(url.searchParams.get("theme"), steps));
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" }).end(html);
  } else {
    res.writeHead(404).end();
  }
});
await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
const { port } = server.address();

// Asynchronous, so this process keeps serving the pages while the browser loads them.
const args = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--hide-scrollbars",
  "--force-device-scale-factor=4",
  "--window-size=1880,200",
  "--virtual-time-budget=2500",
  `--screenshot=${out}`,
  `http://127.0.0.1:${port}/`,
];
const failure = await new Promise((done) =>
  execFile("chromium", args, { timeout: 60_000 }, (err, _stdout, stderr) => done(err ? `${err.message}\n${stderr}` : null)),
);
server.close();
if (failure) {
  console.error(failure);
  process.exit(1);
}
console.log(`overlay screenshots: ${out}`);
