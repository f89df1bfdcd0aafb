// The part of the host's injected global object that the pill uses: the command call and the event
// listener registration. Nothing is awaited: every call's outcome is either used when it arrives or
// dropped.

export type HostEvent = { event?: string; id?: number; payload: unknown };

export interface OverlayHost {
  core: { invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> };
  event: { listen(event: string, handler: (event: HostEvent) => void): Promise<unknown> };
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null;
}

// The global object when it is there and offers both facilities; otherwise null.
export function findHost(win: Window): OverlayHost | null {
  const host = (win as Window & { __VOCARIA_HOST__?: unknown }).__VOCARIA_HOST__;
  if (!isObject(host) || !isObject(host.core) || !isObject(host.event)) return null;
  if (typeof host.core.invoke !== "function" || typeof host.event.listen !== "function") return null;
  return host as unknown as OverlayHost;
}

// Runs `start` and swallows both a synchronous throw and a later rejection; answers the promise, or
// null when the call could not even start.
export function fireAndForget(start: () => Promise<unknown>): Promise<unknown> | null {
  let p: Promise<unknown>;
  try {
    p = Promise.resolve(start());
  } catch {
    return null;
  }
  p.catch(() => {});
  return p;
}
