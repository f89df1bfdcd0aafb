// Builds dist/overlay.html: the overlay template with its script bundled into one inline IIFE, so the
// shipped page is a single document that loads nothing else.
import { build } from "esbuild";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const ui = join(dirname(fileURLToPath(import.meta.url)), "..");
const PLACEHOLDER = "<!-- overlay-script -->";

// Answers the finished document's text.
export async function renderOverlay() {
  const result = await build({
    entryPoints: [join(ui, "overlay", "main.ts")],
    bundle: true,
    format: "iife",
    target: "es2020",
    charset: "ascii",
    write: false,
    logLevel: "warning",
  });
  const code = result.outputFiles[0].text.trim();
  // The script sits inside the document: a closing tag in it would end the element early.
  if (/<\/script/i.test(code)) throw new Error("overlay bundle contains a closing script tag");

  const template = readFileSync(join(ui, "overlay", "overlay.html"), "utf8");
  const at = template.indexOf(PLACEHOLDER);
  if (at < 0 || template.indexOf(PLACEHOLDER, at + 1) >= 0) {
    throw new Error(`overlay template must hold exactly one ${PLACEHOLDER}`);
  }
  return template.slice(0, at) + `<script>${code}</script>` + template.slice(at + PLACEHOLDER.length);
}

export async function buildOverlay(outFile = join(ui, "dist", "overlay.html")) {
  const html = await renderOverlay();
  mkdirSync(dirname(outFile), { recursive: true });
  writeFileSync(outFile, html);
  return outFile;
}

// Usage: node scripts/build-overlay.mjs [output file]   (default: dist/overlay.html)
if (process.argv[1] === fileURLToPath(import.meta.url)) {
  buildOverlay(process.argv[2] ?? undefined).then(
    (file) => console.log(`overlay: ${file}`),
    (err) => {
      console.error(err instanceof Error ? err.message : err);
      process.exit(1);
    },
  );
}
