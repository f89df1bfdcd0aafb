import { useEffect, useMemo, useRef, useState } from "react";
import { AuthFlow } from "./auth/AuthFlow";
import { apiBaseUrl, buildWebUrl } from "./config";
import { Dashboard } from "./dashboard/Dashboard";
import type { DictationController } from "./dictation/controller";
import { createServiceApi } from "./dictation/deps";
import { DEFAULT_SHORTCUT } from "./dictation/messages";
import { useDictation } from "./dictation/useDictation";
import { invoke, nativeHost } from "./native";
import { OnboardingScreen } from "./onboarding/OnboardingScreen";
import { LoadingScreen } from "./session/LoadingScreen";
import { createSession, type Screen } from "./session/session";
import { applyAppTheme } from "./settings/handlers";
import { useSettings } from "./settings/useSettings";
import { FnKeySetupScreen } from "./setup/FnKeySetupScreen";
import { PermissionScreen } from "./setup/PermissionScreen";
import { KEYS, writeKey } from "./storage";
import { UpdateBanner } from "./update/UpdateBanner";

const SCREENS: readonly string[] = ["loading", "onboarding", "login", "permission-setup", "fn-setup", "dashboard"];

export function App() {
  const [screen, setScreenState] = useState<Screen>("loading");
  const [isGuest, setIsGuest] = useState(false);
  const [statusMessage, setStatusMessage] = useState<string | null>(null);
  const loginMode = useRef<"login" | "signup">("login");
  const dictationRef = useRef<DictationController | null>(null);
  const service = useMemo(() => createServiceApi(nativeHost, apiBaseUrl), []);
  // Any value other than the known screens draws the Dashboard.
  const setScreen = (next: string) => setScreenState((SCREENS.includes(next) ? next : "dashboard") as Screen);

  const settingsApi = useSettings({
    host: nativeHost,
    service,
    setScreen,
    registerHotkey: (shortcut) => dictationRef.current!.registerHotkey(shortcut),
    autoConfigureFn: () => dictationRef.current!.autoConfigureFn(),
  });
  const { settings, handlers } = settingsApi;
  // Handlers that run later read the shortcut as it is then.
  const shortcutRef = useRef(settings.shortcut);
  shortcutRef.current = settings.shortcut;

  const session = useMemo(
    () =>
      createSession({
        setScreen: setScreenState,
        setIsGuest,
        currentShortcut: () => shortcutRef.current,
        currentInsertMethod: () => settingsApi.insertMethodRef.current,
        registerHotkey: (shortcut) => dictationRef.current!.registerHotkey(shortcut),
        unregisterHotkeys: () => dictationRef.current!.unregisterHotkeys(),
        autoConfigureFn: () => dictationRef.current!.autoConfigureFn(),
        fetchPreferences: () => handlers.fetchPreferences(),
      }),
    // The session reads everything that changes through references.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  // Mount: the session starts before the dictation listeners are made.
  useEffect(() => {
    void session.restoreSession();
  }, [session]);

  const dictation = useDictation({
    host: nativeHost,
    getSettings: () => ({
      enhancementLevel: settingsApi.enhancementLevelRef.current,
      insertMethod: settingsApi.insertMethodRef.current,
    }),
    setStatus: setStatusMessage,
    onLogout: () => session.onLogout(),
  });
  dictationRef.current = dictation;

  const [initialThemes] = useState(() => ({ app: settings.appTheme, indicator: settings.indicatorTheme }));
  useEffect(() => {
    void invoke("set_indicator_theme", { theme: initialThemes.indicator }).catch(() => {});
    applyAppTheme(initialThemes.app);
  }, [initialThemes]);

  // The onboarding is the one screen that brings the window forward by itself.
  useEffect(() => {
    if (screen === "onboarding") void invoke("show_main_window").catch(() => {});
  });

  const openLogin = (mode: "login" | "signup") => {
    loginMode.current = mode;
    setScreenState("login");
  };

  const onPermissionGranted = async () => {
    writeKey(KEYS.permissionOk, "true");
    if (shortcutRef.current === "fn") {
      await session.routeFnShortcut();
      return;
    }
    setScreenState("dashboard");
    await dictation.registerHotkey(shortcutRef.current);
  };

  switch (screen) {
    case "loading":
      return <LoadingScreen />;
    case "onboarding":
      return (
        <OnboardingScreen
          onSignUp={() => openLogin("signup")}
          onLogin={() => openLogin("login")}
          onContinueAsGuest={async () => {
            if (await session.signInAsGuest()) await session.routeAfterAuth();
            else openLogin("login");
          }}
        />
      );
    case "login":
      return <AuthFlow initialMode={loginMode.current} onSuccess={session.completeLogin} />;
    case "permission-setup":
      return <PermissionScreen onPermissionGranted={() => void onPermissionGranted()} />;
    case "fn-setup":
      return (
        <FnKeySetupScreen
          onAutoConfigureFn={() => dictation.autoConfigureFn()}
          onComplete={() => {
            setScreenState("dashboard");
            void dictation.registerHotkey(shortcutRef.current);
          }}
          onSkip={() => {
            settingsApi.setSetting("shortcut", DEFAULT_SHORTCUT);
            setScreenState("dashboard");
            void dictation.registerHotkey(DEFAULT_SHORTCUT);
          }}
        />
      );
    default:
      return (
        <Dashboard
          {...settings}
          {...handlers}
          isGuest={isGuest}
          onSignUp={() => openLogin("signup")}
          onLogout={() => void session.onLogout()}
          statusMessage={statusMessage}
          onDismissStatus={() => setStatusMessage(null)}
          buildWebUrl={buildWebUrl}
          apiBaseUrl={apiBaseUrl}
          notice={<UpdateBanner buildWebUrl={buildWebUrl} />}
          host={nativeHost}
          service={service}
        />
      );
  }
}
