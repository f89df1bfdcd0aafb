// The whole main page: a restored session reaches the Dashboard, the registered shortcut drives a
// dictation, and its result shows on the status banner and in the recent list.
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { App } from "../App";
import { useNativeBackend, type EventHandler, type NativeBackend } from "../native";

type Listener = { event: string; handler: EventHandler<unknown> };

let listeners: Map<number, Listener>;
let calls: { cmd: string; args: Record<string, unknown> }[];
let shortcutChannel: ((m: unknown) => void) | null;
let transcriptions: Record<string, unknown>[];

function fire(event: string, payload: unknown) {
  for (const [id, l] of listeners) if (l.event === event) l.handler({ event, id, payload });
}

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem("vocaria:shortcut", "Alt+K");
  localStorage.setItem("vocaria:insert_method", "clipboard");
  listeners = new Map();
  calls = [];
  shortcutChannel = null;
  transcriptions = [];
  let nextId = 1;
  const answers: Record<string, unknown> = {
    get_stored_token: "stored-token",
    get_auth_token: "stored-token",
    get_platform: "windows",
    "plugin:app|version": "0.1.9",
    "plugin:autostart|is_enabled": true,
    stop_recording: [102, 76, 97, 67],
  };
  const backend: NativeBackend = {
    async invoke(cmd, args = {}) {
      calls.push({ cmd, args });
      if (cmd === "plugin:global-shortcut|register") {
        shortcutChannel = (args.handler as { deliver: (m: unknown) => void }).deliver;
      }
      return answers[cmd] ?? null;
    },
    async listen(event, handler) {
      const id = nextId++;
      listeners.set(id, { event, handler });
      return () => listeners.delete(id);
    },
    async emit() {},
    channel: (onmessage) => ({ deliver: onmessage }),
  };
  useNativeBackend(backend);
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.stubGlobal("fetch", async (url: string) => {
    const body = url.endsWith("/user")
      ? { data: { isAnonymous: false } }
      : url.includes("/transcriptions")
        ? { data: transcriptions }
        : {};
    return Response.json(body);
  });
});

afterEach(() => {
  cleanup();
  useNativeBackend(null);
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const settle = () => act(async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
});

it("dictates with the registered shortcut and shows the result", async () => {
  render(<App />);
  await settle();
  await settle();
  expect(screen.getByText("Sign out")).toBeTruthy();
  const register = calls.filter((c) => c.cmd === "plugin:global-shortcut|register");
  expect(register.map((c) => c.args.shortcuts)).toEqual([["Alt+K"]]);

  await act(async () => shortcutChannel!({ shortcut: "Alt+K", state: "Pressed" }));
  await settle();
  expect(screen.getByRole("status").textContent).toBe("Recording...");
  await act(async () => shortcutChannel!({ shortcut: "Alt+K", state: "Released" }));
  await settle();
  const upload = calls.find((c) => c.cmd === "transcribe_stream");
  expect(upload?.args).toEqual({ audioData: [102, 76, 97, 67], enhancementLevel: "STANDARD", typeDirect: false });

  transcriptions = [{ id: "n1", polishedText: "Hello from the test" }];
  await act(async () => fire("transcribe:done", { id: "n1", polishedText: "Hello from the test", processingMs: 800 }));
  await settle();
  expect(calls.find((c) => c.cmd === "plugin:clipboard-manager|write_text")?.args).toEqual({
    text: "Hello from the test",
  });
  expect(screen.getByRole("status").textContent).toBe('Copied to clipboard: "Hello from the test"');
  expect(document.querySelector(".transcription-text")?.textContent).toBe("Hello from the test");
});
