// What the main page's dictation, dashboard and dialogs need from the outside world, as small
// interfaces so tests can hand in fakes, plus the real implementations over the host bridge and fetch.
import { channel, emit, invoke, listen } from "../native";
import { boundedFetch } from "../service/http";

export type Unlisten = () => void;

export interface HostApi {
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  /** Listens to an application event; the handler receives the payload only. */
  listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten>;
  emit(event: string, payload?: unknown): Promise<void>;
  /** An ordered message channel to pass as a command argument. */
  channel<T = unknown>(onmessage: (message: T) => void): unknown;
}

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export interface Logger {
  info(...args: unknown[]): void;
  warn(...args: unknown[]): void;
  error(...args: unknown[]): void;
}

export const hostApi: HostApi = {
  invoke: (cmd, args) => invoke(cmd, args ?? {}),
  listen: (event, handler) => listen(event, (e) => handler(e.payload as never)),
  emit: (event, payload) => emit(event, payload),
  channel: (onmessage) => channel(onmessage as (m: unknown) => void),
};

// Looked up at call time so fake timers installed after module load are honoured.
export const browserTimers: Timers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
  setInterval: (fn, ms) => globalThis.setInterval(fn, ms),
  clearInterval: (h) => globalThis.clearInterval(h as ReturnType<typeof setInterval>),
};

/** The text of a rejection, whatever shape it came in. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === "object" && typeof (error as { message?: unknown }).message === "string") {
    return (error as { message: string }).message;
  }
  return String(error);
}

/** Requests to the service's data endpoints, authorised with the session token the native side holds. */
export interface ServiceApi {
  /**
   * Sends one request to the API base + path with the current session token as bearer. Answers null
   * without sending anything when no session token is set. A JSON body gets its Content-Type header.
   * The exchange is bounded (boundedFetch): a stalled service rejects like an unreachable one.
   */
  request(path: string, init?: { method?: string; body?: unknown }): Promise<Response | null>;
}

export function createServiceApi(
  host: Pick<HostApi, "invoke">,
  apiBaseUrl: string,
  fetchFn: typeof fetch = (...a) => globalThis.fetch(...a),
): ServiceApi {
  return {
    async request(path, init = {}) {
      const token = await host.invoke<string | null>("get_auth_token");
      if (!token) return null;
      const headers: Record<string, string> = {};
      let body: string | undefined;
      if (init.body !== undefined) {
        headers["Content-Type"] = "application/json";
        body = JSON.stringify(init.body);
      }
      headers.Authorization = `Bearer ${token}`;
      return boundedFetch(apiBaseUrl + path, { method: init.method ?? "GET", headers, body }, fetchFn);
    },
  };
}
