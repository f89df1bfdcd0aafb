// Dashboard inputs for page tests.
import { vi } from "vitest";
import type { SettingSetters } from "../appProps";
import type { ServiceApi } from "../dictation/deps";
import type { FakeHost } from "../dictation/fakeHost";
import type { Settings } from "../storage";
import type { DashboardProps } from "./Dashboard";
import type { TranscriptionRecord } from "./transcriptions";

/** The recent-list loader the page uses, over a test service. */
export function recentLoader(service: ServiceApi) {
  return async (): Promise<TranscriptionRecord[] | null> => {
    const reply = await service.request("/transcriptions?limit=5");
    if (!reply || !reply.ok) return null;
    const body = (await reply.json()) as { data?: unknown } | null;
    return Array.isArray(body?.data) ? (body.data as TranscriptionRecord[]) : null;
  };
}

export function dashboardProps(
  host: FakeHost,
  service: ServiceApi,
  storage: Storage,
  settings: Partial<Settings> = {},
): DashboardProps {
  const setters: SettingSetters = {
    setShortcut: vi.fn(),
    setInsertMethod: vi.fn(),
    setEnhancementLevel: vi.fn(),
    setAppTheme: vi.fn(),
    setIndicatorTheme: vi.fn(),
    setIsAutostart: vi.fn(),
    setWritingStyle: vi.fn(),
    setPreferredLanguage: vi.fn(),
  };
  return {
    settings: {
      shortcut: "Alt+K",
      insertMethod: "typing",
      enhancementLevel: "STANDARD",
      appTheme: "system",
      indicatorTheme: "system",
      isAutostart: true,
      writingStyle: "AUTO",
      preferredLanguage: "auto",
      ...settings,
    },
    setters,
    isGuest: false,
    statusMessage: null,
    onDismissStatus: vi.fn(),
    onSignUp: vi.fn(),
    onLogout: vi.fn(async () => {}),
    loadRecentTranscriptions: recentLoader(service),
    buildWebUrl: (path) => "https://web.test" + path,
    setScreen: vi.fn(),
    registerHotkey: vi.fn(async () => {}),
    autoConfigureFn: vi.fn(async () => false),
    host,
    service,
    storage,
    notice: null,
  };
}
