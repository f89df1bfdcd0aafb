// A scriptable stand-in for the native host, for page tests.
import type { HostApi, Unlisten } from "./deps";

type Answer = (args: Record<string, unknown>) => unknown;

export interface Deferred<T = unknown> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export class FakeChannel {
  constructor(readonly onmessage: (message: unknown) => void) {}
}

export class FakeHost implements HostApi {
  readonly calls: { cmd: string; args: Record<string, unknown> }[] = [];
  readonly emitted: { event: string; payload: unknown }[] = [];
  private answers = new Map<string, Answer>();
  private listeners = new Map<string, Set<(payload: unknown) => void>>();
  failListen = new Set<string>();

  /** Answers `cmd` with the function's result (a thrown error or a rejected promise rejects). */
  on(cmd: string, answer: Answer): this {
    this.answers.set(cmd, answer);
    return this;
  }

  async invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    this.calls.push({ cmd, args });
    const answer = this.answers.get(cmd);
    if (!answer) return null as T;
    return (await answer(args)) as T;
  }

  async listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
    if (this.failListen.has(event)) throw new Error(`cannot listen to ${event}`);
    const set = this.listeners.get(event) ?? new Set();
    this.listeners.set(event, set);
    const h = handler as (payload: unknown) => void;
    set.add(h);
    return () => set.delete(h);
  }

  async emit(event: string, payload?: unknown): Promise<void> {
    this.emitted.push({ event, payload });
  }

  channel<T>(onmessage: (message: T) => void): unknown {
    return new FakeChannel(onmessage as (m: unknown) => void);
  }

  /** Delivers an application event to the page's listeners. */
  fire(event: string, payload: unknown = null) {
    for (const h of [...(this.listeners.get(event) ?? [])]) h(payload);
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  commands(): string[] {
    return this.calls.map((c) => c.cmd);
  }

  callsOf(cmd: string) {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  messages(): Record<string, unknown>[] {
    return this.emitted.filter((e) => e.event === "overlay:message").map((e) => e.payload as Record<string, unknown>);
  }

  /** The channel handed to the latest successful or attempted shortcut registration. */
  lastShortcutChannel(): FakeChannel {
    const reg = this.callsOf("plugin:global-shortcut|register").at(-1);
    if (!reg) throw new Error("no shortcut registered");
    return reg.args.handler as FakeChannel;
  }
}

/** Lets pending promise continuations run. */
export async function flush(times = 10) {
  for (let i = 0; i < times; i++) await Promise.resolve();
}
