// Every persistent setting of the page lives in local storage under a "vocaria:" key.
export const KEYS = {
  authToken: "vocaria:auth_token",
  shortcut: "vocaria:shortcut",
  insertMethod: "vocaria:insert_method",
  appTheme: "vocaria:app_theme",
  indicatorTheme: "vocaria:indicator_theme",
  autostart: "vocaria:autostart",
  enhancementLevel: "vocaria:enhancement_level",
  writingStyle: "vocaria:writing_style",
  preferredLanguage: "vocaria:preferred_language",
  shortcutBannerDismissed: "vocaria:shortcut_banner_dismissed",
  permissionOk: "vocaria:permission_ok",
} as const;

export const DEFAULT_SHORTCUT = "CommandOrControl+Shift+Space";

export type InsertMethod = "typing" | "clipboard";
export type Theme = "system" | "light" | "dark";
export type EnhancementLevel = "NONE" | "LIGHT" | "STANDARD" | "HEAVY";
export type WritingStyle = "AUTO" | "FORMAL" | "INFORMAL" | "CHEEKY";

export interface Settings {
  shortcut: string;
  insertMethod: InsertMethod;
  enhancementLevel: EnhancementLevel;
  appTheme: Theme;
  indicatorTheme: Theme;
  isAutostart: boolean;
  writingStyle: WritingStyle;
  preferredLanguage: string;
}

export function readKey(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeKey(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // storage full or unavailable: the value still lives in the page state
  }
}

export function removeKey(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // nothing to remove
  }
}

// An empty stored value counts as absent wherever a default applies; values are used as stored.
function orDefault<T extends string>(key: string, fallback: T): T {
  const value = readKey(key);
  return (value ? value : fallback) as T;
}

export function readSettings(): Settings {
  const autostart = readKey(KEYS.autostart);
  return {
    shortcut: orDefault(KEYS.shortcut, DEFAULT_SHORTCUT),
    insertMethod: orDefault<InsertMethod>(KEYS.insertMethod, "typing"),
    enhancementLevel: orDefault<EnhancementLevel>(KEYS.enhancementLevel, "STANDARD"),
    appTheme: orDefault<Theme>(KEYS.appTheme, "system"),
    indicatorTheme: orDefault<Theme>(KEYS.indicatorTheme, "system"),
    isAutostart: autostart === null || autostart === "" ? true : autostart === "true",
    writingStyle: orDefault<WritingStyle>(KEYS.writingStyle, "AUTO"),
    preferredLanguage: orDefault(KEYS.preferredLanguage, "auto"),
  };
}

// The first-run test asks only whether a key is present: an empty value counts.
export function isFreshInstall(): boolean {
  return [KEYS.shortcut, KEYS.appTheme, KEYS.indicatorTheme, KEYS.autostart].every((key) => readKey(key) === null);
}
