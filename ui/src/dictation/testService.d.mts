export function startTestService(): Promise<{ base: string; stop(): void }>;
