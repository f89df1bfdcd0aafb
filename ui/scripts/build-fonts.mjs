// Copies the title font into dist/fonts/ under the two names the style sheet asks for: the variable
// WOFF 2 (weight axis 200-700) and its weight-700 instance as WOFF for webviews without WOFF 2.
import { copyFileSync, existsSync, mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const ui = join(dirname(fileURLToPath(import.meta.url)), "..");
const fonts = join(ui, "dist", "fonts");
const sources = [
  ["@fontsource-variable/oswald/files/oswald-latin-wght-normal.woff2", "ClashDisplay-Variable.woff2"],
  ["@fontsource/oswald/files/oswald-latin-700-normal.woff", "ClashDisplay-Variable.woff"],
];

mkdirSync(fonts, { recursive: true });
for (const [from, to] of sources) {
  const path = join(ui, "node_modules", from);
  if (!existsSync(path)) throw new Error(`font source missing: ${path} (run npm ci in ui/)`);
  copyFileSync(path, join(fonts, to));
}
