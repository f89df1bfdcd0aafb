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

// The first-run test asks only whether a key is present: an empty value counts.
export function isFreshInstall(): boolean {
  return [KEYS.shortcut, KEYS.appTheme, KEYS.indicatorTheme, KEYS.autostart].every((key) => readKey(key) === null);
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
