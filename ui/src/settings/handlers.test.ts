import { describe, expect, it, vi } from "vitest";
import { createServiceApi, type ServiceApi } from "../dictation/deps";
import { FakeHost } from "../dictation/fakeHost";
import { applyAppTheme, createSettingsHandlers, readSettings, syncAutostart } from "./handlers";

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
  const store = new Map<string, string>();
  const state: Record<string, unknown> = {};
  const log = { info: vi.fn(), warn: vi.fn(), error: vi.fn() };
  const insertMethodRef = { current: "typing" };
  const setScreen = vi.fn((s: string) => trail.push(`screen ${s}`));
  const registerHotkey = vi.fn(async (s: string) => void trail.push(`register ${s}`));
  const autoConfigureFn = vi.fn(async () => false);
  const root = document.createElement("html");
  const handlers = createSettingsHandlers({
    host,
    service,
    storage: {
      setItem: (k, v) => {
        trail.push(`store ${k}=${v}`);
        store.set(k, v);
      },
    },
    setSetting: (k, v) => {
      trail.push(`state ${k}=${v}`);
      state[k] = v;
    },
    insertMethodRef,
    setScreen,
    registerHotkey,
    autoConfigureFn,
    log,
    root,
  });
  return { trail, host, fetchFn, store, state, log, insertMethodRef, setScreen, registerHotkey, autoConfigureFn, root, handlers };
}

describe("setting changes", () => {
  it("writing style: state, storage, then the authorised PUT", async () => {
    const { trail, fetchFn, handlers } = setup();
    await handlers.onWritingStyleChange("FORMAL");
    expect(trail).toEqual([
      "state writingStyle=FORMAL",
      "store vocaria:writing_style=FORMAL",
      'request PUT /user/preferences {"writingStyle":"FORMAL"}',
    ]);
    const init = fetchFn.mock.calls[0][1] as RequestInit;
    expect(init.headers).toEqual({ "Content-Type": "application/json", Authorization: "Bearer tok-1" });
  });

  it("language: 'auto' is saved with the service as 'en'", async () => {
    const { trail, handlers } = setup();
    await handlers.onPreferredLanguageChange("auto");
    expect(trail).toEqual([
      "state preferredLanguage=auto",
      "store vocaria:preferred_language=auto",
      'request PUT /user {"preferredLanguage":"en"}',
    ]);
    await handlers.onPreferredLanguageChange("nl-twents");
    expect(trail.at(-1)).toBe('request PUT /user {"preferredLanguage":"nl-twents"}');
  });

  it("a failed save is logged and keeps the local value; without a token nothing is sent", async () => {
    const failing = setup({ reply: () => Promise.reject(new TypeError("Failed to fetch")) });
    await failing.handlers.onWritingStyleChange("CHEEKY");
    expect(failing.store.get("vocaria:writing_style")).toBe("CHEEKY");
    expect(failing.log.error).toHaveBeenCalledWith("[prefs] Failed to save writing style:", expect.any(TypeError));
    await failing.handlers.onPreferredLanguageChange("de");
    expect(failing.log.error).toHaveBeenCalledWith("[prefs] Failed to save preferred language:", expect.any(TypeError));

    const guestless = setup({ token: null });
    await guestless.handlers.onWritingStyleChange("INFORMAL");
    expect(guestless.fetchFn).not.toHaveBeenCalled();
    expect(guestless.store.get("vocaria:writing_style")).toBe("INFORMAL");
  });

  it("shortcut: stored before it is registered; 'fn' without the key seen goes to the Fn set-up", async () => {
    const { trail, handlers, autoConfigureFn, registerHotkey } = setup();
    await handlers.onShortcutChange("Alt+K");
    expect(trail).toEqual(["state shortcut=Alt+K", "store vocaria:shortcut=Alt+K", "register Alt+K"]);
    await handlers.onShortcutChange("Alt+K");
    expect(registerHotkey).toHaveBeenCalledTimes(2);

    trail.length = 0;
    await handlers.onShortcutChange("fn");
    expect(trail).toEqual(["state shortcut=fn", "store vocaria:shortcut=fn", "screen fn-setup"]);
    autoConfigureFn.mockResolvedValueOnce(true);
    await handlers.onShortcutChange("fn");
    expect(trail.at(-1)).toBe("register fn");
  });

  it("insert method: updates the reference; 'typing' without permission opens the permission screen", async () => {
    const { handlers, insertMethodRef, host, setScreen, store } = setup();
    await handlers.onInsertMethodChange("clipboard");
    expect(insertMethodRef.current).toBe("clipboard");
    expect(store.get("vocaria:insert_method")).toBe("clipboard");
    expect(host.callsOf("check_accessibility_permission")).toHaveLength(0);

    host.on("check_accessibility_permission", () => true);
    await handlers.onInsertMethodChange("typing");
    expect(setScreen).not.toHaveBeenCalled();
    host.on("check_accessibility_permission", () => false);
    await handlers.onInsertMethodChange("typing");
    expect(setScreen).toHaveBeenCalledWith("permission-setup");
  });

  it("themes: the app theme sets the root attribute, the indicator theme goes to the shell", async () => {
    const { handlers, root, host, store } = setup();
    handlers.onAppThemeChange("dark");
    expect(root.getAttribute("data-theme")).toBe("dark");
    handlers.onAppThemeChange("system");
    expect(root.hasAttribute("data-theme")).toBe(false);
    expect(store.get("vocaria:app_theme")).toBe("system");

    host.on("set_indicator_theme", () => Promise.reject("no overlay"));
    handlers.onIndicatorThemeChange("light");
    expect(store.get("vocaria:indicator_theme")).toBe("light");
    expect(host.callsOf("set_indicator_theme")[0].args).toEqual({ theme: "light" });
  });

  it("start at login: stores the text and toggles the registration", async () => {
    const { handlers, host, store, log } = setup();
    await handlers.onAutostartChange(false);
    expect(store.get("vocaria:autostart")).toBe("false");
    expect(host.commands()).toEqual(["plugin:autostart|disable"]);
    host.on("plugin:autostart|enable", () => Promise.reject("cannot write"));
    await handlers.onAutostartChange(true);
    expect(store.get("vocaria:autostart")).toBe("true");
    expect(log.error).toHaveBeenCalledWith("Failed to toggle autostart:", "cannot write");
  });

  it("applyAppTheme on the document root", () => {
    applyAppTheme("light");
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    applyAppTheme("system");
    expect(document.documentElement.hasAttribute("data-theme")).toBe(false);
  });
});

describe("syncAutostart", () => {
  it.each([
    [true, false, ["plugin:autostart|is_enabled", "plugin:autostart|enable"]],
    [false, true, ["plugin:autostart|is_enabled", "plugin:autostart|disable"]],
    [true, true, ["plugin:autostart|is_enabled"]],
    [false, false, ["plugin:autostart|is_enabled"]],
  ])("setting %s, registered %s", async (setting, registered, commands) => {
    const host = new FakeHost().on("plugin:autostart|is_enabled", () => registered);
    await syncAutostart(host, setting);
    expect(host.commands()).toEqual(commands);
  });

  it("logs a failure", async () => {
    const host = new FakeHost().on("plugin:autostart|is_enabled", () => Promise.reject("no session"));
    const log = { info: vi.fn(), warn: vi.fn(), error: vi.fn() };
    await syncAutostart(host, true, log);
    expect(log.error).toHaveBeenCalledWith("Failed to init autostart:", "no session");
  });
});

describe("fetchPreferences", () => {
  const json = (value: unknown, status = 200) =>
    new Response(JSON.stringify(value), { status, headers: { "Content-Type": "application/json" } });

  it("takes the writing style and the language from the service", async () => {
    const { handlers, store, state } = setup({
      reply: (path) =>
        path === "/user/preferences"
          ? json({ data: { writingStyle: "FORMAL" } })
          : json({ data: { preferredLanguage: "en", isAnonymous: false } }),
    });
    await handlers.fetchPreferences();
    expect(state).toEqual({ writingStyle: "FORMAL", preferredLanguage: "en" });
    expect(store.get("vocaria:preferred_language")).toBe("en");
  });

  it("ignores empty values and error replies, logs a failure and still applies the other reply", async () => {
    const empty = setup({ reply: (path) => (path === "/user" ? json({ error: "x" }, 500) : json({ data: { writingStyle: "" } })) });
    await empty.handlers.fetchPreferences();
    expect(empty.state).toEqual({});

    const half = setup({
      reply: (path) => (path === "/user" ? Promise.reject(new TypeError("offline")) : json({ data: { writingStyle: "CHEEKY" } })),
    });
    await half.handlers.fetchPreferences();
    expect(half.state).toEqual({ writingStyle: "CHEEKY" });
    expect(half.log.error).toHaveBeenCalledWith("[prefs] Failed to fetch user preferences:", "offline");

    const signedOut = setup({ token: null });
    await signedOut.handlers.fetchPreferences();
    expect(signedOut.fetchFn).not.toHaveBeenCalled();
  });
});

describe("readSettings", () => {
  it("applies defaults for absent and empty values", () => {
    const stored: Record<string, string> = { "vocaria:shortcut": "", "vocaria:insert_method": "clipboard" };
    expect(readSettings({ getItem: (k) => stored[k] ?? null })).toEqual({
      shortcut: "CommandOrControl+Shift+Space",
      insertMethod: "clipboard",
      appTheme: "system",
      indicatorTheme: "system",
      isAutostart: true,
      enhancementLevel: "STANDARD",
      writingStyle: "AUTO",
      preferredLanguage: "auto",
    });
  });

  it.each([
    [null, true],
    ["", true],
    ["true", true],
    ["false", false],
    ["TRUE", false],
  ])("autostart stored as %j is %s", (value, expected) => {
    expect(readSettings({ getItem: (k) => (k === "vocaria:autostart" ? value : null) }).isAutostart).toBe(expected);
  });
});
