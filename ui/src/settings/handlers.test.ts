import { describe, expect, it, vi } from "vitest";
import { createServiceApi, type ServiceApi } from "../dictation/deps";
import { FakeHost } from "../dictation/fakeHost";
import type { SettingSetters } from "../appProps";
import { createSettingsHandlers, fetchPreferences } from "./handlers";

function setup(opts: { reply?: (path: string, init: RequestInit) => Response | Promise<Response>; token?: string | null } = {}) {
  const trail: string[] = [];
  const host = new FakeHost();
  host.on("get_auth_token", () => (opts.token === undefined ? "tok-1" : opts.token));
  const fetchFn = vi.fn(async (url: string | URL | Request, init?: RequestInit) => {
    const path = String(url).replace("https://svc.test/api/v1", "");
    trail.push(`request ${init?.method} ${path} ${init?.body ?? ""}`);
    return opts.reply ? opts.reply(path, init ?? {}) : new Response(null, { status: 204 });
  });
  const service: ServiceApi = createServiceApi(host, "https://svc.test/api/v1", fetchFn as unknown as typeof fetch);
  const state: Record<string, unknown> = {};
  const log = { info: vi.fn(), warn: vi.fn(), error: vi.fn() };
  const names = [
    "setShortcut",
    "setInsertMethod",
    "setEnhancementLevel",
    "setAppTheme",
    "setIndicatorTheme",
    "setIsAutostart",
    "setWritingStyle",
    "setPreferredLanguage",
  ] as const;
  const setters = Object.fromEntries(
    names.map((name) => [
      name,
      (value: unknown) => {
        trail.push(`${name} ${value}`);
        state[name] = value;
      },
    ]),
  ) as unknown as SettingSetters;
  const setScreen = vi.fn((s: string) => trail.push(`screen ${s}`));
  const registerHotkey = vi.fn(async (s: string) => void trail.push(`register ${s}`));
  const autoConfigureFn = vi.fn(async () => false);
  const handlers = createSettingsHandlers({ host, service, setters, setScreen, registerHotkey, autoConfigureFn, log });
  return { trail, host, fetchFn, service, setters, state, log, setScreen, registerHotkey, autoConfigureFn, handlers };
}

describe("setting changes", () => {
  it("writing style: set first, then the authorised PUT", async () => {
    const { trail, fetchFn, handlers } = setup();
    await handlers.onWritingStyleChange("FORMAL");
    expect(trail).toEqual(["setWritingStyle FORMAL", 'request PUT /user/preferences {"writingStyle":"FORMAL"}']);
    const init = fetchFn.mock.calls[0][1] as RequestInit;
    expect(init.headers).toEqual({ "Content-Type": "application/json", Authorization: "Bearer tok-1" });
  });

  it("language: 'auto' is saved with the service as 'en'", async () => {
    const { trail, handlers } = setup();
    await handlers.onPreferredLanguageChange("auto");
    expect(trail).toEqual(["setPreferredLanguage auto", 'request PUT /user {"preferredLanguage":"en"}']);
    await handlers.onPreferredLanguageChange("nl-twents");
    expect(trail.at(-1)).toBe('request PUT /user {"preferredLanguage":"nl-twents"}');
  });

  it("a failed save is logged and keeps the local value; without a token nothing is sent", async () => {
    const failing = setup({ reply: () => Promise.reject(new TypeError("Failed to fetch")) });
    await failing.handlers.onWritingStyleChange("CHEEKY");
    expect(failing.state.setWritingStyle).toBe("CHEEKY");
    expect(failing.log.error).toHaveBeenCalledWith("[prefs] Failed to save writing style:", expect.any(TypeError));
    await failing.handlers.onPreferredLanguageChange("de");
    expect(failing.log.error).toHaveBeenCalledWith("[prefs] Failed to save preferred language:", expect.any(TypeError));

    const signedOut = setup({ token: null });
    await signedOut.handlers.onWritingStyleChange("INFORMAL");
    expect(signedOut.fetchFn).not.toHaveBeenCalled();
    expect(signedOut.state.setWritingStyle).toBe("INFORMAL");
  });

  it("shortcut: set before it is registered; 'fn' without the key seen goes to the Fn set-up", async () => {
    const { trail, handlers, autoConfigureFn, registerHotkey } = setup();
    await handlers.onShortcutChange("Alt+K");
    expect(trail).toEqual(["setShortcut Alt+K", "register Alt+K"]);
    await handlers.onShortcutChange("Alt+K");
    expect(registerHotkey).toHaveBeenCalledTimes(2);

    trail.length = 0;
    await handlers.onShortcutChange("fn");
    expect(trail).toEqual(["setShortcut fn", "screen fn-setup"]);
    autoConfigureFn.mockResolvedValueOnce(true);
    await handlers.onShortcutChange("fn");
    expect(trail.at(-1)).toBe("register fn");
  });

  it("insert method: 'typing' without permission opens the permission screen", async () => {
    const { handlers, host, setScreen, state } = setup();
    await handlers.onInsertMethodChange("clipboard");
    expect(state.setInsertMethod).toBe("clipboard");
    expect(host.callsOf("check_accessibility_permission")).toHaveLength(0);

    host.on("check_accessibility_permission", () => true);
    await handlers.onInsertMethodChange("typing");
    expect(setScreen).not.toHaveBeenCalled();
    host.on("check_accessibility_permission", () => false);
    await handlers.onInsertMethodChange("typing");
    expect(setScreen).toHaveBeenCalledWith("permission-setup");
  });

  it("the indicator theme goes to the shell after it is set, its failure ignored", () => {
    const { handlers, host, trail } = setup();
    host.on("set_indicator_theme", () => Promise.reject("no overlay"));
    handlers.onIndicatorThemeChange("light");
    expect(trail).toEqual(["setIndicatorTheme light"]);
    expect(host.callsOf("set_indicator_theme")[0].args).toEqual({ theme: "light" });
  });

  it("start at login: sets the value and toggles the registration", async () => {
    const { handlers, host, state, log } = setup();
    await handlers.onAutostartChange(false);
    expect(state.setIsAutostart).toBe(false);
    expect(host.commands()).toEqual(["plugin:autostart|disable"]);
    host.on("plugin:autostart|enable", () => Promise.reject("cannot write"));
    await handlers.onAutostartChange(true);
    expect(state.setIsAutostart).toBe(true);
    expect(log.error).toHaveBeenCalledWith("Failed to toggle autostart:", "cannot write");
  });
});

describe("fetchPreferences", () => {
  const json = (value: unknown, status = 200) =>
    new Response(JSON.stringify(value), { status, headers: { "Content-Type": "application/json" } });

  it("takes the writing style and the language from the service", async () => {
    const { service, setters, state, log } = setup({
      reply: (path) =>
        path === "/user/preferences"
          ? json({ data: { writingStyle: "FORMAL" } })
          : json({ data: { preferredLanguage: "en", isAnonymous: false } }),
    });
    await fetchPreferences(service, setters, log);
    expect(state).toEqual({ setWritingStyle: "FORMAL", setPreferredLanguage: "en" });
  });

  it("ignores empty values and error replies, logs a failure and still applies the other reply", async () => {
    const empty = setup({ reply: (path) => (path === "/user" ? json({ error: "x" }, 500) : json({ data: { writingStyle: "" } })) });
    await fetchPreferences(empty.service, empty.setters, empty.log);
    expect(empty.state).toEqual({});

    const half = setup({
      reply: (path) => (path === "/user" ? Promise.reject(new TypeError("offline")) : json({ data: { writingStyle: "CHEEKY" } })),
    });
    await fetchPreferences(half.service, half.setters, half.log);
    expect(half.state).toEqual({ setWritingStyle: "CHEEKY" });
    expect(half.log.error).toHaveBeenCalledWith("[prefs] Failed to fetch user preferences:", "offline");

    const signedOut = setup({ token: null });
    await fetchPreferences(signedOut.service, signedOut.setters, signedOut.log);
    expect(signedOut.fetchFn).not.toHaveBeenCalled();
  });
});
