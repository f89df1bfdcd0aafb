// Everything time- and chance-dependent that the page uses, behind one seam so tests can drive it.

export type TimerHandle = unknown;

export interface PageEnv {
  /** Wall-clock milliseconds (message holds). */
  now(): number;
  /** Monotonic milliseconds (size animation). */
  monotonic(): number;
  setTimeout(fn: () => void, ms: number): TimerHandle;
  clearTimeout(handle: TimerHandle): void;
  setInterval(fn: () => void, ms: number): TimerHandle;
  requestFrame(fn: () => void): number;
  cancelFrame(id: number): void;
  /** Uniform in [0, 1). */
  random(): number;
}

// Looks the globals up at each call, so whatever replaces them later (a test's fake timers) is used.
export function browserEnv(): PageEnv {
  const g = globalThis as typeof globalThis & Window;
  return {
    now: () => Date.now(),
    monotonic: () => g.performance.now(),
    setTimeout: (fn, ms) => g.setTimeout(fn, ms),
    clearTimeout: (h) => g.clearTimeout(h as ReturnType<typeof setTimeout>),
    setInterval: (fn, ms) => g.setInterval(fn, ms),
    requestFrame: (fn) => g.requestAnimationFrame(() => fn()),
    cancelFrame: (id) => g.cancelAnimationFrame(id),
    random: () => Math.random(),
  };
}
