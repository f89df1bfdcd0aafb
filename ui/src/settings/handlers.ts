// What each setting change does. The page's setters update the page state and write the storage key;
// only after that does a handler send its command or request, and a failed request never undoes the
// change.
import type { SettingSetters } from "../appProps";
import { errorText, type HostApi, type Logger, type ServiceApi } from "../dictation/deps";
import type { EnhancementLevel, InsertMethod, Theme, WritingStyle } from "../storage";

export interface SettingsDeps {
  host: HostApi;
  service: ServiceApi;
  setters: SettingSetters;
  setScreen(screen: "fn-setup" | "permission-setup"): void;
  registerHotkey(shortcut: string): Promise<void>;
  autoConfigureFn(): Promise<boolean>;
  log?: Logger;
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
}

export function createSettingsHandlers(deps: SettingsDeps): SettingsHandlers {
  const { host, service, setters } = deps;
  const log = deps.log ?? console;

  return {
    async onShortcutChange(shortcut) {
      setters.setShortcut(shortcut);
      if (shortcut === "fn" && !(await deps.autoConfigureFn())) {
        deps.setScreen("fn-setup");
        return;
      }
      await deps.registerHotkey(shortcut);
    },

    async onInsertMethodChange(method) {
      setters.setInsertMethod(method as InsertMethod);
      if (method !== "typing") return;
      const granted = await host.invoke<boolean>("check_accessibility_permission").catch(() => true);
      if (granted === false) deps.setScreen("permission-setup");
    },

    onAppThemeChange(theme) {
      // The setter also switches the page's colours.
      setters.setAppTheme(theme as Theme);
    },

    onIndicatorThemeChange(theme) {
      setters.setIndicatorTheme(theme as Theme);
      host.invoke("set_indicator_theme", { theme }).catch(() => {});
    },

    async onAutostartChange(enabled) {
      setters.setIsAutostart(enabled);
      try {
        await host.invoke(enabled ? "plugin:autostart|enable" : "plugin:autostart|disable");
      } catch (error) {
        log.error("Failed to toggle autostart:", error);
      }
    },

    onEnhancementLevelChange(level) {
      setters.setEnhancementLevel(level as EnhancementLevel);
    },

    async onWritingStyleChange(style) {
      setters.setWritingStyle(style as WritingStyle);
      try {
        await service.request("/user/preferences", { method: "PUT", body: { writingStyle: style } });
      } catch (error) {
        log.error("[prefs] Failed to save writing style:", error);
      }
    },

    async onPreferredLanguageChange(language) {
      setters.setPreferredLanguage(language);
      // The service has no "auto"; English is its default language.
      const sent = language === "auto" ? "en" : language;
      try {
        await service.request("/user", { method: "PUT", body: { preferredLanguage: sent } });
      } catch (error) {
        log.error("[prefs] Failed to save preferred language:", error);
      }
    },
  };
}

/**
 * Loads the writing style and the language kept by the service (after an interactive sign-in). Both
 * requests go out together; each reply that carries a non-empty value sets it, whatever the other did.
 */
export async function fetchPreferences(
  service: ServiceApi,
  setters: Pick<SettingSetters, "setWritingStyle" | "setPreferredLanguage">,
  log: Logger = console,
): Promise<void> {
  const readData = async (path: string): Promise<Record<string, unknown> | null> => {
    const reply = await service.request(path);
    if (!reply || !reply.ok) return null;
    const body = (await reply.json()) as { data?: Record<string, unknown> } | null;
    return body?.data ?? null;
  };
  const [prefs, user] = await Promise.allSettled([readData("/user/preferences"), readData("/user")]);
  const value = (result: PromiseSettledResult<Record<string, unknown> | null>, field: string): string | null => {
    if (result.status === "rejected") {
      log.error("[prefs] Failed to fetch user preferences:", errorText(result.reason));
      return null;
    }
    const v = result.value?.[field];
    return typeof v === "string" && v !== "" ? v : null;
  };
  const style = value(prefs, "writingStyle");
  if (style !== null) setters.setWritingStyle(style as WritingStyle);
  const language = value(user, "preferredLanguage");
  if (language !== null) setters.setPreferredLanguage(language);
}
