// The user's settings: reading them at start, and what each change does. A change always updates
// the page state first, then local storage, and only then sends its command or request; a failed
// request never undoes the change.
import { errorText, type HostApi, type Logger, type ServiceApi } from "../dictation/deps";
import { DEFAULT_SHORTCUT } from "../dictation/messages";

export const SETTING_KEYS = {
  shortcut: "vocaria:shortcut",
  insertMethod: "vocaria:insert_method",
  appTheme: "vocaria:app_theme",
  indicatorTheme: "vocaria:indicator_theme",
  isAutostart: "vocaria:autostart",
  enhancementLevel: "vocaria:enhancement_level",
  writingStyle: "vocaria:writing_style",
  preferredLanguage: "vocaria:preferred_language",
} as const;

export type InsertMethod = "clipboard" | "typing";
export type Theme = "system" | "light" | "dark";
export type EnhancementLevel = "NONE" | "LIGHT" | "STANDARD" | "HEAVY";
export type WritingStyle = "AUTO" | "FORMAL" | "INFORMAL" | "CHEEKY";

export interface Settings {
  shortcut: string;
  insertMethod: string;
  appTheme: string;
  indicatorTheme: string;
  isAutostart: boolean;
  enhancementLevel: string;
  writingStyle: string;
  preferredLanguage: string;
}

/** The stored settings; an empty value counts as absent, and start at login is on unless stored otherwise. */
export function readSettings(storage: Pick<Storage, "getItem">): Settings {
  const get = (key: string, fallback: string) => storage.getItem(key) || fallback;
  const autostart = storage.getItem(SETTING_KEYS.isAutostart);
  return {
    shortcut: get(SETTING_KEYS.shortcut, DEFAULT_SHORTCUT),
    insertMethod: get(SETTING_KEYS.insertMethod, "typing"),
    appTheme: get(SETTING_KEYS.appTheme, "system"),
    indicatorTheme: get(SETTING_KEYS.indicatorTheme, "system"),
    isAutostart: autostart ? autostart === "true" : true,
    enhancementLevel: get(SETTING_KEYS.enhancementLevel, "STANDARD"),
    writingStyle: get(SETTING_KEYS.writingStyle, "AUTO"),
    preferredLanguage: get(SETTING_KEYS.preferredLanguage, "auto"),
  };
}

/** Switches the page's colour set: "system" follows the system, anything else forces that set. */
export function applyAppTheme(theme: string, root: HTMLElement = document.documentElement): void {
  if (theme === "system") root.removeAttribute("data-theme");
  else root.setAttribute("data-theme", theme);
}

/** Brings the start-at-login registration in line with the setting. */
export async function syncAutostart(host: Pick<HostApi, "invoke">, enabled: boolean, log: Logger = console) {
  try {
    const registered = await host.invoke<boolean>("plugin:autostart|is_enabled");
    if (enabled && !registered) await host.invoke("plugin:autostart|enable");
    else if (!enabled && registered) await host.invoke("plugin:autostart|disable");
  } catch (error) {
    log.error("Failed to init autostart:", error);
  }
}

export interface SettingsDeps {
  host: HostApi;
  service: ServiceApi;
  storage: Pick<Storage, "setItem">;
  /** Sets one setting in the page state. */
  setSetting<K extends keyof Settings>(key: K, value: Settings[K]): void;
  /** The reference that handlers running later read the insert method from. */
  insertMethodRef: { current: string };
  setScreen(screen: string): void;
  registerHotkey(shortcut: string): Promise<void>;
  autoConfigureFn(): Promise<boolean>;
  /** Runs after a start-at-login change; the page's effect usually does this. */
  afterAutostartChange?(enabled: boolean): void;
  log?: Logger;
  root?: HTMLElement;
}

export interface SettingsHandlers {
  onShortcutChange(shortcut: string): Promise<void>;
  onInsertMethodChange(method: string): Promise<void>;
  onAppThemeChange(theme: string): void;
  onIndicatorThemeChange(theme: string): void;
  onAutostartChange(enabled: boolean): Promise<void>;
  onEnhancementLevelChange(level: string): void;
  onWritingStyleChange(style: string): Promise<void>;
  onPreferredLanguageChange(language: string): Promise<void>;
  fetchPreferences(): Promise<void>;
}

export function createSettingsHandlers(deps: SettingsDeps): SettingsHandlers {
  const { host, service, storage } = deps;
  const log = deps.log ?? console;
  const ignore = () => {};
  const save = <K extends keyof Settings>(key: K, value: Settings[K]) => {
    deps.setSetting(key, value);
    storage.setItem(SETTING_KEYS[key], String(value));
  };

  return {
    async onShortcutChange(shortcut) {
      save("shortcut", shortcut);
      if (shortcut === "fn" && !(await deps.autoConfigureFn())) {
        deps.setScreen("fn-setup");
        return;
      }
      await deps.registerHotkey(shortcut);
    },

    async onInsertMethodChange(method) {
      deps.insertMethodRef.current = method;
      save("insertMethod", method);
      if (method !== "typing") return;
      const granted = await host.invoke<boolean>("check_accessibility_permission").catch(() => true);
      if (granted === false) deps.setScreen("permission-setup");
    },

    onAppThemeChange(theme) {
      save("appTheme", theme);
      applyAppTheme(theme, deps.root);
    },

    onIndicatorThemeChange(theme) {
      save("indicatorTheme", theme);
      host.invoke("set_indicator_theme", { theme }).catch(ignore);
    },

    async onAutostartChange(enabled) {
      save("isAutostart", enabled);
      try {
        await host.invoke(enabled ? "plugin:autostart|enable" : "plugin:autostart|disable");
      } catch (error) {
        log.error("Failed to toggle autostart:", error);
      }
      deps.afterAutostartChange?.(enabled);
    },

    onEnhancementLevelChange(level) {
      save("enhancementLevel", level);
    },

    async onWritingStyleChange(style) {
      save("writingStyle", style);
      try {
        await service.request("/user/preferences", { method: "PUT", body: { writingStyle: style } });
      } catch (error) {
        log.error("[prefs] Failed to save writing style:", error);
      }
    },

    async onPreferredLanguageChange(language) {
      save("preferredLanguage", language);
      const sent = language === "auto" ? "en" : language;
      try {
        await service.request("/user", { method: "PUT", body: { preferredLanguage: sent } });
      } catch (error) {
        log.error("[prefs] Failed to save preferred language:", error);
      }
    },

    async fetchPreferences() {
      const readData = async (path: string): Promise<Record<string, unknown> | null> => {
        const reply = await service.request(path);
        if (!reply || !reply.ok) return null;
        const body = (await reply.json()) as { data?: Record<string, unknown> } | null;
        return body?.data ?? null;
      };
      const [prefs, user] = await Promise.allSettled([readData("/user/preferences"), readData("/user")]);
      const apply = (
        result: PromiseSettledResult<Record<string, unknown> | null>,
        field: string,
        key: "writingStyle" | "preferredLanguage",
      ) => {
        if (result.status === "rejected") {
          log.error("[prefs] Failed to fetch user preferences:", errorText(result.reason));
          return;
        }
        const value = result.value?.[field];
        if (typeof value === "string" && value !== "") save(key, value);
      };
      apply(prefs, "writingStyle", "writingStyle");
      apply(user, "preferredLanguage", "preferredLanguage");
    },
  };
}
