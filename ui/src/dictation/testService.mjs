// Starts the test dictation service (tests/service/server.py) on a free port of 127.0.0.1 for page tests.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const serverScript = resolve(dirname(fileURLToPath(import.meta.url)), "../../../tests/service/server.py");

export async function startTestService() {
  const folder = mkdtempSync(join(tmpdir(), "vocaria-service-"));
  const portFile = join(folder, "port");
  const child = spawn("python3", [serverScript, "--port-file", portFile], { stdio: ["ignore", "ignore", "pipe"] });
  let errors = "";
  child.stderr.on("data", (d) => (errors += d));
  for (let i = 0; i < 200 && !existsSync(portFile); i++) {
    if (child.exitCode !== null) break;
    await new Promise((r) => setTimeout(r, 25));
  }
  if (!existsSync(portFile)) {
    child.kill();
    throw new Error(`the test service did not start: ${errors}`);
  }
  const base = `http://127.0.0.1:${readFileSync(portFile, "utf8").trim()}`;
  return {
    base,
    stop() {
      child.kill();
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
