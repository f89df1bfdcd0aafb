export function renderOverlay(): Promise<string>;
export function buildOverlay(outFile?: string): Promise<string>;
