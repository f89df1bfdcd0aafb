// The page side of the native host: invoke a command, listen to and emit application events, and
// ordered message channels passed as command arguments.
//
// This module is the only way a page reaches the native side. The main page bundles it; the same code,
// compiled to one script, is injected into every page as the global object `window.__VOCARIA_HOST__`
// (namespaces `core` and `event`), which the overlay page uses.
//
// Transport: the host installs `window.__VOCARIA_IPC__` before any page script runs:
//   post(message: string): Promise<string>   one request as JSON text {cmd, args}; resolves with the
//                                            answer's JSON text, rejects with the rejection text itself
//                                            (a plain string, so `invoke` rejects with that string)
//   subscribe(deliver)                       every copy of this module registers its `deliver`; the host
//                                            calls them all, in the order the native side sent them
//   channelId(): number                      channel ids shared by every copy in the page
// A page may carry more than one copy of this module (the injected global object and a page bundle);
// listener ids come from the native side and channel ids from the transport, so the copies never mix
// up each other's callbacks.

export type EventCallback<T> = (event: { event: string; id: number; payload: T }) => void;
export type UnlistenFn = () => void;

interface Transport {
  post(message: string): Promise<string>;
  subscribe?(deliver: (kind: "event" | "channel", id: number, payloadJson: string, event?: string) => void): void;
  channelId?(): number;
}

declare global {
  interface Window {
    __VOCARIA_IPC__?: Transport;
    __VOCARIA_HOST__?: unknown;
  }
}

function transport(): Transport {
  const t = window.__VOCARIA_IPC__;
  if (!t) throw new Error("the native host is not available");
  return t;
}

const channels = new Map<number, Channel<unknown>>();
let nextChannelId = 1;

export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void = () => {};

  constructor(onmessage?: (message: T) => void) {
    const shared = window.__VOCARIA_IPC__?.channelId;
    this.id = shared ? shared() : nextChannelId++;
    if (onmessage) this.onmessage = onmessage;
    channels.set(this.id, this as Channel<unknown>);
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}

export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const answer = await transport().post(JSON.stringify({ cmd, args }));
  return JSON.parse(answer) as T;
}

type Handler = (event: { event: string; id: number; payload: unknown }) => void;
const handlers = new Map<number, { event: string; handler: Handler }>();

export async function listen<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  const id = await invoke<number>("plugin:event|listen", { event, target: { kind: "Any" } });
  handlers.set(id, { event, handler: handler as Handler });
  return () => {
    handlers.delete(id);
    void invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {});
  };
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit", { event, payload: payload ?? null });
}

export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit_to", { target: { kind: "AnyLabel", label: target }, event, payload: payload ?? null });
}

// Called by the host, in the order the native side sent them.
export function deliver(kind: "event" | "channel", id: number, payloadJson: string, event = ""): void {
  const payload = JSON.parse(payloadJson) as unknown;
  if (kind === "channel") {
    channels.get(id)?.onmessage(payload);
    return;
  }
  const entry = handlers.get(id);
  if (entry) entry.handler({ event: entry.event || event, id, payload });
}

if (typeof window !== "undefined") window.__VOCARIA_IPC__?.subscribe?.(deliver);

export const core = { invoke, Channel };
export const eventApi = { listen, emit, emitTo };
