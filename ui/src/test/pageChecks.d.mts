export const uiDir: string;
export function readTestsRun(): string;
export function runPagesWithStandIns(fail: { npm?: boolean; npx?: boolean }): { status: number | null; calls: string[] };
export function typecheckFixture(source: string): { status: number | null; output: string };
export function packageScripts(): Record<string, string>;
