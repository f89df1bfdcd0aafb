// The page side of the native host: invoke a command, listen to and emit application events, and
// ordered message channels passed as command arguments.
//
// This module is the only way a page reaches the native side. The main page bundles it; the same code,
// compiled to one script, is injected into every page as the global object `window.__VOCARIA_HOST__`
// (namespaces `core` and `event`), which the overlay page uses.
//
// Transport: the host installs `window.__VOCARIA_IPC__` before any page script runs:
//   post(message: string, bytes?: Uint8Array[]): Promise<string | Uint8Array>
//                                            one request as JSON text {cmd, args}; resolves with the
//                                            answer's JSON text, rejects with the rejection text itself
//                                            (a plain string, so `invoke` rejects with that string).
//                                            A byte-vector answer may come as a Uint8Array instead of
//                                            text, and a request may carry such arrays in `bytes`, each
//                                            standing in the text as "__BYTES__:<index>". A big one
//                                            may come as a KeptBytes instead, which a request carries
//                                            back the same way
//   subscribe(deliver)                       every copy of this module registers its `deliver`; the host
//                                            calls them all, in the order the native side sent them
//   channelId(): number                      channel ids shared by every copy in the page
// A page may carry more than one copy of this module (the injected global object and a page bundle);
// listener ids come from the native side and channel ids from the transport, so the copies never mix
// up each other's callbacks.

import { isKept, type KeptBytes } from "./transport";

export type EventCallback<T> = (event: { event: string; id: number; payload: T }) => void;
export type UnlistenFn = () => void;

// A byte vector the host keeps (its name and length; its bytes read from the host on demand).
export type { KeptBytes } from "./transport";

interface Transport {
  post(message: string, bytes?: (Uint8Array | KeptBytes)[]): Promise<string | Uint8Array | KeptBytes>;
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

// Byte vectors: the host answers one (a recording) as a Uint8Array, which callers get as an array of the
// same numbers the JSON text would give: Array.isArray, indexing, length, iteration, the array methods and
// JSON.stringify all see a plain array. It is a view of the received bytes, so a recording of a million
// bytes is never spread into a million numbers, and passed back in a later command's arguments while no
// one has written to it, it travels as those bytes again (found by identity, not compared element by
// element). The first write of any kind copies the values into the array itself, which from then on is an
// ordinary array and is sent as the JSON text of its values. Bytes the host kept are read from it only
// when an element is first looked at; passed back before that, they never cross at all.
interface ReceivedBytes {
  source: Uint8Array | KeptBytes;
  changed: boolean;
}
const receivedBytes = new WeakMap<object, ReceivedBytes>();

// The index a property key names, or -1 for any other key ("01", "1.5", "-0", symbols...).
function indexOf(key: string | symbol, length: number): number {
  if (typeof key !== "string") return -1;
  const index = Number(key);
  return Number.isInteger(index) && index >= 0 && index < length && String(index) === key ? index : -1;
}

function fromBytes(source: Uint8Array | KeptBytes): number[] {
  const target: number[] = [];
  const state: ReceivedBytes = { source, changed: false };
  const length = source.length;
  let loaded = source instanceof Uint8Array ? source : undefined;
  const bytes = () => (loaded ??= (source as KeptBytes).load());
  const materialize = () => {
    if (state.changed) return;
    const values = bytes();
    state.changed = true;
    target.length = length;
    for (let i = 0; i < length; i++) target[i] = values[i];
  };
  // Until the first write every read is answered from the bytes; the target is an empty array, which
  // makes the view an array to Array.isArray and gives it the array methods.
  const view: number[] = new Proxy(target, {
    get(t, key, receiver) {
      if (state.changed) return Reflect.get(t, key, receiver);
      if (key === "length") return length;
      const index = indexOf(key, length);
      return index >= 0 ? bytes()[index] : Reflect.get(t, key, receiver);
    },
    has(t, key) {
      if (state.changed) return Reflect.has(t, key);
      return key === "length" || indexOf(key, length) >= 0 || Reflect.has(t, key);
    },
    ownKeys(t) {
      if (state.changed) return Reflect.ownKeys(t);
      const keys: (string | symbol)[] = new Array<string>(length);
      for (let i = 0; i < length; i++) keys[i] = String(i);
      for (const key of Reflect.ownKeys(t)) keys.push(key);
      return keys;
    },
    getOwnPropertyDescriptor(t, key) {
      if (state.changed) return Reflect.getOwnPropertyDescriptor(t, key);
      if (key === "length") return { value: length, writable: true, enumerable: false, configurable: false };
      const index = indexOf(key, length);
      if (index >= 0) return { value: bytes()[index], writable: true, enumerable: true, configurable: true };
      return Reflect.getOwnPropertyDescriptor(t, key);
    },
    set(t, key, value, receiver): boolean {
      materialize();
      return Reflect.set(t, key, value, receiver === view ? t : receiver);
    },
    defineProperty(t, key, descriptor) {
      materialize();
      return Reflect.defineProperty(t, key, descriptor);
    },
    deleteProperty(t, key) {
      materialize();
      return Reflect.deleteProperty(t, key);
    },
    preventExtensions(t) {
      materialize();
      return Reflect.preventExtensions(t);
    },
    setPrototypeOf(t, prototype) {
      materialize();
      return Reflect.setPrototypeOf(t, prototype);
    },
  });
  receivedBytes.set(view, state);
  return view;
}

function unchangedBytes(value: unknown[]): Uint8Array | KeptBytes | undefined {
  const state = receivedBytes.get(value);
  return state && !state.changed ? state.source : undefined;
}

// The value with every received byte vector replaced by its placeholder; the value itself when it holds
// none. Only plain objects and arrays are looked into: anything else is written by its own toJSON.
function carryBytes(value: unknown, parts: (Uint8Array | KeptBytes)[]): unknown {
  if (value === null || typeof value !== "object") return value;
  if (Array.isArray(value)) {
    const bytes = unchangedBytes(value);
    if (bytes) {
      parts.push(bytes);
      return `__BYTES__:${parts.length - 1}`;
    }
    let copy: unknown[] | undefined;
    for (let i = 0; i < value.length; i++) {
      const item: unknown = value[i];
      if (item === null || typeof item !== "object") continue;
      const carried = carryBytes(item, parts);
      if (carried !== item) (copy ??= value.slice())[i] = carried;
    }
    return copy ?? value;
  }
  if (Object.getPrototypeOf(value) !== Object.prototype) return value;
  let copy: Record<string, unknown> | undefined;
  for (const [key, item] of Object.entries(value)) {
    const carried = carryBytes(item, parts);
    if (carried !== item) (copy ??= { ...value })[key] = carried;
  }
  return copy ?? value;
}

export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const parts: (Uint8Array | KeptBytes)[] = [];
  const carried = carryBytes(args, parts);
  const message = JSON.stringify({ cmd, args: carried });
  const answer = await (parts.length > 0 ? transport().post(message, parts) : transport().post(message));
  if (answer instanceof Uint8Array || isKept(answer)) return fromBytes(answer) as T;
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
