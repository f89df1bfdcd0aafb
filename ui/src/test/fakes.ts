// Test doubles for the native side and the service: a command table with recorded calls, application
// events that tests can fire, and a fetch that answers from a route table and records requests.
import { vi } from "vitest";
import { useNativeBackend, type EventHandler } from "../native";

type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface FakeNative {
  calls: { cmd: string; args: Record<string, unknown> }[];
  // Commands and event registrations in the order they reached the native side.
  sequence: string[];
  commands: Record<string, CommandHandler>;
  fire(event: string, payload?: unknown): void;
  listening(event: string): number;
  callsOf(cmd: string): Record<string, unknown>[];
}

export function installFakeNative(commands: Record<string, CommandHandler> = {}): FakeNative {
  const listeners = new Map<number, { event: string; handler: EventHandler<unknown> }>();
  let nextId = 1;
  const fake: FakeNative = {
    calls: [],
    sequence: [],
    commands: {
      get_stored_token: () => null,
      store_token: () => null,
      set_auth_token: () => null,
      delete_stored_token: () => null,
      get_auth_token: () => null,
      get_platform: () => "linux",
      get_fn_usage_type: () => -1,
      set_fn_usage_type: () => null,
      check_accessibility_permission: () => true,
      show_main_window: () => null,
      set_api_url: () => null,
      set_indicator_theme: () => null,
      start_shortcut_capture: () => null,
      stop_shortcut_capture: () => null,
      start_hotkey: () => null,
      stop_hotkey: () => null,
      "plugin:global-shortcut|register": () => null,
      "plugin:global-shortcut|unregister_all": () => null,
      "plugin:autostart|is_enabled": () => true,
      "plugin:autostart|enable": () => null,
      "plugin:autostart|disable": () => null,
      "plugin:app|version": () => "0.1.9",
      ...commands,
    },
    fire(event, payload) {
      for (const [id, entry] of [...listeners]) if (entry.event === event) entry.handler({ event, id, payload });
    },
    listening(event) {
      return [...listeners.values()].filter((entry) => entry.event === event).length;
    },
    callsOf(cmd) {
      return fake.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
    },
  };
  useNativeBackend({
    async invoke(cmd, args = {}) {
      fake.calls.push({ cmd, args });
      fake.sequence.push(cmd);
      const handler = fake.commands[cmd];
      if (!handler) throw new Error(`unknown command ${cmd}`);
      return await handler(args);
    },
    async listen(event, handler) {
      fake.sequence.push(`listen ${event}`);
      const id = nextId++;
      listeners.set(id, { event, handler });
      return () => listeners.delete(id);
    },
    async emit(event, payload) {
      fake.fire(event, payload);
    },
    channel: (onmessage) => ({ onmessage }),
  });
  return fake;
}

export interface RecordedRequest {
  method: string;
  url: string;
  path: string;
  headers: Record<string, string>;
  body: unknown;
}

export type Route = (request: RecordedRequest) => Response | Promise<Response>;

export interface FakeService {
  requests: RecordedRequest[];
  routes: Record<string, Route>;
  to(path: string): RecordedRequest[];
}

export function reply(status: number, body: unknown = "", headers: Record<string, string> = {}): Response {
  const text = typeof body === "string" ? body : JSON.stringify(body);
  return new Response(status === 204 ? null : text, { status, headers });
}

// Routes are keyed "METHOD /path" (path without the host, query included).
export function installFakeService(routes: Record<string, Route> = {}): FakeService {
  const service: FakeService = {
    requests: [],
    routes,
    to: (path) => service.requests.filter((request) => request.path === path),
  };
  vi.stubGlobal("fetch", async (input: string | URL, init: RequestInit = {}) => {
    const url = String(input);
    const parsed = new URL(url);
    const headers: Record<string, string> = {};
    new Headers(init.headers).forEach((value, key) => (headers[key] = value));
    const request: RecordedRequest = {
      method: (init.method ?? "GET").toUpperCase(),
      url,
      path: parsed.pathname + parsed.search,
      headers,
      body: typeof init.body === "string" && init.body ? JSON.parse(init.body) : undefined,
    };
    service.requests.push(request);
    const route = service.routes[`${request.method} ${request.path}`];
    if (!route) throw new TypeError("Failed to fetch");
    return route(request);
  });
  return service;
}
