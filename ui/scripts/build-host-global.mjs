// Compiles the page-side host API into one classic script for the host to inject into every page at
// document start: it defines window.__VOCARIA_HOST__ = {core: {invoke, Channel}, event: {listen, emit,
// emitTo}, __deliver}. Written to dist-host/, which the native build embeds apart from the pages.
import { build } from "esbuild";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const ui = join(dirname(fileURLToPath(import.meta.url)), "..");
const out = join(ui, "dist-host");
mkdirSync(out, { recursive: true });

await build({
  stdin: {
    contents: `
      import { core, eventApi, deliver } from "./api";
      if (!window.__VOCARIA_HOST__) {
        Object.defineProperty(window, "__VOCARIA_HOST__", {
          value: Object.freeze({ core, event: eventApi, __deliver: deliver }),
          writable: false,
          configurable: false,
        });
      }
    `,
    resolveDir: join(ui, "src", "host"),
    sourcefile: "host-global.ts",
    loader: "ts",
  },
  bundle: true,
  format: "iife",
  target: "es2020",
  minify: true,
  legalComments: "none",
  outfile: join(out, "host-global.js"),
  logLevel: "warning",
});
