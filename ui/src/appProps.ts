import type { Screen } from "./session/session";
import type { EnhancementLevel, InsertMethod, Settings, Theme, WritingStyle } from "./storage";

export interface SettingSetters {
  // Each sets App's state (and the handlers' reference where there is one) and writes the storage key.
  setShortcut(value: string): void;
  setInsertMethod(value: InsertMethod): void;
  setEnhancementLevel(value: EnhancementLevel): void;
  setAppTheme(value: Theme): void;
  setIndicatorTheme(value: Theme): void;
  setIsAutostart(value: boolean): void;
  setWritingStyle(value: WritingStyle): void;
  setPreferredLanguage(value: string): void;
}

export interface DashboardProps {
  settings: Settings;
  setters: SettingSetters;
  isGuest: boolean;
  statusMessage: string | null;
  onDismissStatus(): void;
  onSignUp(): void;
  onLogout(): Promise<void>;
  // The service's list as it came; the Dashboard leaves out what it cannot draw.
  loadRecentTranscriptions(): Promise<unknown[] | null>;
  buildWebUrl(path: string): string;
  // For setting changes that move to a set-up screen or re-register the shortcut.
  setScreen(screen: Screen): void;
  registerHotkey(shortcut: string): Promise<void>;
  autoConfigureFn(): Promise<boolean>;
}
