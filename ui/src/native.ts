// The main page's one door to the native side. Everything goes through the host API module; tests swap
// in a fake backend with `useNativeBackend`.
import * as host from "./host/api";

export type UnlistenFn = () => void;
export type EventHandler<T> = (event: { event: string; id: number; payload: T }) => void;

export interface NativeBackend {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler<unknown>): Promise<UnlistenFn>;
  emit(event: string, payload?: unknown): Promise<void>;
  channel(onmessage: (message: unknown) => void): unknown;
}

const hostBackend: NativeBackend = {
  invoke: (cmd, args) => host.invoke(cmd, args ?? {}),
  listen: (event, handler) => host.listen(event, handler),
  emit: (event, payload) => host.emit(event, payload),
  channel: (onmessage) => new host.Channel(onmessage),
};

let backend: NativeBackend = hostBackend;

export function useNativeBackend(next: NativeBackend | null): void {
  backend = next ?? hostBackend;
}

export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  return backend.invoke(cmd, args) as Promise<T>;
}

export function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  return backend.listen(event, handler as EventHandler<unknown>);
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return backend.emit(event, payload);
}

// An ordered message channel to pass as a command argument.
export function channel<T>(onmessage: (message: T) => void): unknown {
  return backend.channel(onmessage as (message: unknown) => void);
}
