// @vitest-environment node
// The page checks that the test run starts with: the strict TypeScript check runs before the page tests,
// its failure fails the run, and it is strict enough to catch what the bundler lets through.
import { describe, expect, it } from "vitest";
import { packageScripts, readTestsRun, runPagesWithStandIns, typecheckFixture, uiDir } from "./test/pageChecks.mjs";

describe("tests/run-pages", () => {
  it.each([
    [{}, 0],
    [{ npm: true }, 1],
    [{ npx: true }, 1],
  ])("runs the type check, then the page tests, whatever fails (%o): exit %i", (fail, status) => {
    const run = runPagesWithStandIns(fail);
    expect(run.status).toBe(status);
    expect(run.calls).toEqual([`npm run --silent typecheck in ${uiDir}`, `npx vitest run in ${uiDir}`]);
  });

  it("is how tests/run runs the page tests", () => {
    const script = readTestsRun();
    expect(script).toMatch(/"\$here\/run-pages" "\$root\/ui" \|\| status=1/);
    expect(script).not.toMatch(/vitest/);
  });
});

describe("npm run typecheck", () => {
  it.each([
    ["an implicit any", "export function size(list) {\n  return list.length;\n}\n", "error TS7006"],
    ["a possibly null value", "export const n = (document.getElementById('x')).id;\n", "error TS2531"],
  ])("refuses %s", (_name, source, error) => {
    expect(packageScripts().typecheck).toBe("tsc --noEmit");
    const tsc = typecheckFixture(source);
    expect(tsc.status).not.toBe(0);
    expect(tsc.output).toContain(error);
  });

  it("accepts the same code written safely", () => {
    expect(typecheckFixture("export const size = (list: string[]) => list.length;\n")).toEqual({ status: 0, output: "" });
  });
});
