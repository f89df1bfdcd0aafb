// Compiles the scripts the host injects into every page at document start. First the desktop backend's
// transport (transport.js), which defines window.__VOCARIA_IPC__ and which the backend injects itself,
// before anything else. Then the page scripts of the global object, in this order: the core page API,
// which defines window.__VOCARIA_HOST__ = {core: {invoke, Channel}, event: {listen, emit, emitTo},
// __deliver}, then the page APIs of five plugins, each of which adds itself under its own name:
// autostart, clipboardManager, deepLink, globalShortcut, opener; the application configuration names
// their order.
// Written to dist-host/ as one classic script each; the native build embeds them apart from the pages.
import { build } from "esbuild";
import { mkdirSync, rmSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const ui = join(dirname(fileURLToPath(import.meta.url)), "..");
const out = join(ui, "dist-host");
rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });

const core = `
  import { core, eventApi, deliver } from "./api";
  if (!window.__VOCARIA_HOST__) {
    const host = {};
    for (const [name, value] of Object.entries({ core, event: eventApi, __deliver: deliver }))
      Object.defineProperty(host, name, { value: Object.freeze(value), enumerable: true });
    Object.defineProperty(window, "__VOCARIA_HOST__", { value: host, writable: false, configurable: false });
  }
`;

const plugin = (name, factory) => `
  import { addToGlobal, ${factory} } from "./plugins";
  if (window.__VOCARIA_HOST__) addToGlobal(${JSON.stringify(name)}, ${factory}(window.__VOCARIA_HOST__));
`;

const transport = `
  import { installTransport } from "./transport";
  installTransport(window);
`;

const scripts = [
  ["transport", transport],
  ["core", core],
  ["autostart", plugin("autostart", "autostartApi")],
  ["clipboard-manager", plugin("clipboardManager", "clipboardManagerApi")],
  ["deep-link", plugin("deepLink", "deepLinkApi")],
  ["global-shortcut", plugin("globalShortcut", "globalShortcutApi")],
  ["opener", plugin("opener", "openerApi")],
];

// Each entry is named apart from the modules it imports: an entry named transport.ts would import itself.
for (const [file, contents] of scripts) {
  await build({
    stdin: { contents, resolveDir: join(ui, "src", "host"), sourcefile: `${file}-entry.ts`, loader: "ts" },
    bundle: true,
    format: "iife",
    target: "es2020",
    minify: true,
    legalComments: "none",
    outfile: join(out, `${file}.js`),
    logLevel: "warning",
  });
}
