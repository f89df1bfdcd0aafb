// Builds everything the asset table embeds into ui/dist: the Vite build of the main page first (it
// empties dist/), then every other scripts/build-*.mjs in name order.
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const ui = join(dirname(fileURLToPath(import.meta.url)), "..");
const run = (cmd, args) => execFileSync(cmd, args, { cwd: ui, stdio: "inherit" });

if (existsSync(join(ui, "vite.config.ts"))) run("npx", ["vite", "build", "--logLevel", "warn"]);
for (const f of readdirSync(join(ui, "scripts")).sort()) {
  if (f.startsWith("build-") && f.endsWith(".mjs") && f !== "build-all.mjs") run("node", [join("scripts", f)]);
}
