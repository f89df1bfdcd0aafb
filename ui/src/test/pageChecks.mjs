// The page checks that the test run starts with (tests/run-pages), run with npm and npx stand-ins, and
// the strict TypeScript check run on a fixture; for page tests in Node.
import { spawnSync } from "node:child_process";
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const uiDir = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const testsDir = resolve(uiDir, "../tests");

export function readTestsRun() {
  return readFileSync(join(testsDir, "run"), "utf8");
}

// tests/run-pages with npm and npx replaced by stand-ins that log their arguments and working folder and
// fail when told to.
export function runPagesWithStandIns(fail) {
  const bin = mkdtempSync(join(tmpdir(), "vocaria-run-pages-"));
  try {
    const log = join(bin, "calls");
    for (const tool of ["npm", "npx"]) {
      const file = join(bin, tool);
      writeFileSync(file, `#!/bin/sh\necho "${tool} $* in $(pwd)" >> "${log}"\nexit ${fail[tool] ? 3 : 0}\n`);
      chmodSync(file, 0o755);
    }
    const run = spawnSync(join(testsDir, "run-pages"), [uiDir], {
      env: { ...process.env, PATH: `${bin}:${process.env.PATH}` },
      encoding: "utf8",
    });
    return { status: run.status, calls: readFileSync(log, "utf8").trim().split("\n") };
  } finally {
    rmSync(bin, { recursive: true, force: true });
  }
}

// The page's TypeScript settings applied to one source file; answers tsc's exit status and output.
export function typecheckFixture(source) {
  const folder = mkdtempSync(join(uiDir, ".typecheck-fixture-"));
  try {
    writeFileSync(join(folder, "fixture.ts"), source);
    writeFileSync(
      join(folder, "tsconfig.json"),
      JSON.stringify({ extends: "../tsconfig.json", include: ["fixture.ts"], compilerOptions: { types: [] } }),
    );
    const tsc = spawnSync(join(uiDir, "node_modules", ".bin", "tsc"), ["--noEmit", "-p", folder], { encoding: "utf8" });
    return { status: tsc.status, output: tsc.stdout + tsc.stderr };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

export function packageScripts() {
  return JSON.parse(readFileSync(join(uiDir, "package.json"), "utf8")).scripts;
}
