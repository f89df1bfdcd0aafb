// Dashboard inputs for page tests.
import { vi } from "vitest";
import type { ServiceApi } from "../dictation/deps";
import type { FakeHost } from "../dictation/fakeHost";
import type { DashboardProps } from "./Dashboard";

export function dashboardProps(host: FakeHost, service: ServiceApi, storage: Storage): DashboardProps {
  return {
    isGuest: false,
    onSignUp: vi.fn(),
    onLogout: vi.fn(),
    statusMessage: null,
    onDismissStatus: vi.fn(),
    shortcut: "Alt+K",
    onShortcutChange: vi.fn(),
    insertMethod: "typing",
    onInsertMethodChange: vi.fn(),
    appTheme: "system",
    onAppThemeChange: vi.fn(),
    indicatorTheme: "system",
    onIndicatorThemeChange: vi.fn(),
    isAutostart: true,
    onAutostartChange: vi.fn(),
    enhancementLevel: "STANDARD",
    onEnhancementLevelChange: vi.fn(),
    writingStyle: "AUTO",
    onWritingStyleChange: vi.fn(),
    preferredLanguage: "auto",
    onPreferredLanguageChange: vi.fn(),
    buildWebUrl: (path) => "https://web.test" + path,
    apiBaseUrl: "https://api.test/api/v1",
    host,
    service,
    storage,
  };
}
