import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { DashboardProps, SettingSetters } from "./appProps";
import { AuthFlow } from "./auth/AuthFlow";
import { syncAutostart } from "./autostart";
import { ScreenBoundary } from "./components/ScreenBoundary";
import { apiBaseUrl, buildWebUrl } from "./config";
import { Dashboard } from "./dashboard/Dashboard";
import type { DictationController } from "./dictation/controller";
import { createServiceApi, hostApi } from "./dictation/deps";
import { useDictation } from "./dictation/useDictation";
import { invoke } from "./native";
import { OnboardingScreen } from "./onboarding/OnboardingScreen";
import { fetchRecentTranscriptions } from "./service/recent";
import { LoadingScreen } from "./session/LoadingScreen";
import { createSession, type Screen } from "./session/session";
import { fetchPreferences as fetchServicePreferences } from "./settings/handlers";
import { FnKeySetupScreen } from "./setup/FnKeySetupScreen";
import { PermissionScreen } from "./setup/PermissionScreen";
import {
  DEFAULT_SHORTCUT,
  KEYS,
  readSettings,
  writeKey,
  type EnhancementLevel,
  type InsertMethod,
  type Theme,
  type WritingStyle,
} from "./storage";
import { applyAppTheme } from "./theme";

export function App() {
  const [initial] = useState(readSettings);
  const [screen, setScreen] = useState<Screen>("loading");
  const [isGuest, setIsGuest] = useState(false);
  const [statusMessage, setStatusMessage] = useState<string | null>(null);
  const [shortcut, setShortcutState] = useState(initial.shortcut);
  const [insertMethod, setInsertMethodState] = useState<InsertMethod>(initial.insertMethod);
  const [enhancementLevel, setEnhancementLevelState] = useState<EnhancementLevel>(initial.enhancementLevel);
  const [appTheme, setAppThemeState] = useState<Theme>(initial.appTheme);
  const [indicatorTheme, setIndicatorThemeState] = useState<Theme>(initial.indicatorTheme);
  const [isAutostart, setIsAutostartState] = useState(initial.isAutostart);
  const [writingStyle, setWritingStyleState] = useState<WritingStyle>(initial.writingStyle);
  const [preferredLanguage, setPreferredLanguageState] = useState(initial.preferredLanguage);

  // Handlers read these at the moment they run.
  const loginMode = useRef<"login" | "signup">("login");
  const shortcutRef = useRef(initial.shortcut);
  const insertMethodRef = useRef<InsertMethod>(initial.insertMethod);
  const enhancementLevelRef = useRef<EnhancementLevel>(initial.enhancementLevel);

  const setters = useMemo<SettingSetters>(
    () => ({
      setShortcut(value) {
        shortcutRef.current = value;
        setShortcutState(value);
        writeKey(KEYS.shortcut, value);
      },
      setInsertMethod(value) {
        insertMethodRef.current = value;
        setInsertMethodState(value);
        writeKey(KEYS.insertMethod, value);
      },
      setEnhancementLevel(value) {
        enhancementLevelRef.current = value;
        setEnhancementLevelState(value);
        writeKey(KEYS.enhancementLevel, value);
      },
      setAppTheme(value) {
        setAppThemeState(value);
        writeKey(KEYS.appTheme, value);
        applyAppTheme(value);
      },
      setIndicatorTheme(value) {
        setIndicatorThemeState(value);
        writeKey(KEYS.indicatorTheme, value);
      },
      setIsAutostart(value) {
        setIsAutostartState(value);
        writeKey(KEYS.autostart, value ? "true" : "false");
      },
      setWritingStyle(value) {
        setWritingStyleState(value);
        writeKey(KEYS.writingStyle, value);
      },
      setPreferredLanguage(value) {
        setPreferredLanguageState(value);
        writeKey(KEYS.preferredLanguage, value);
      },
    }),
    [],
  );

  // The two service-side preferences, loaded after an interactive sign-in.
  const fetchPreferences = useCallback(
    () => fetchServicePreferences(createServiceApi(hostApi, apiBaseUrl), setters),
    [setters],
  );

  // The session reaches the dictation controller through a reference: the controller is made after it,
  // so that the mount runs the start-at-login sync, the session, the dictation listeners and the themes
  // in this order.
  const dictationRef = useRef<DictationController | null>(null);
  const session = useMemo(
    () =>
      createSession({
        setScreen,
        setIsGuest,
        currentShortcut: () => shortcutRef.current,
        currentInsertMethod: () => insertMethodRef.current,
        registerHotkey: (shortcut) => dictationRef.current!.registerHotkey(shortcut),
        unregisterHotkeys: () => dictationRef.current!.unregisterHotkeys(),
        autoConfigureFn: () => dictationRef.current!.autoConfigureFn(),
        fetchPreferences,
      }),
    [fetchPreferences],
  );

  useEffect(() => {
    void syncAutostart(isAutostart);
  }, [isAutostart]);

  useEffect(() => {
    void session.restoreSession();
  }, [session]);

  // Hold-to-talk dictation; it reads the settings current at each key release.
  const shortcuts = useDictation({
    getSettings: () => ({ enhancementLevel: enhancementLevelRef.current, insertMethod: insertMethodRef.current }),
    setStatus: setStatusMessage,
    onLogout: () => session.onLogout(),
  });
  dictationRef.current = shortcuts;

  useEffect(() => {
    void invoke("set_indicator_theme", { theme: initial.indicatorTheme }).catch(() => {});
    applyAppTheme(initial.appTheme);
    return () => shortcuts.dispose();
  }, [shortcuts, initial]);

  // The onboarding is the one screen that brings the window forward by itself.
  useEffect(() => {
    if (screen === "onboarding") void invoke("show_main_window").catch(() => {});
  });

  const openLogin = (mode: "login" | "signup") => {
    loginMode.current = mode;
    setScreen("login");
  };

  // The onboarding's choices. A guest sign-in runs at most once at a time, and its reply routes only
  // while it is still the user's latest choice: "Create account" pressed meanwhile keeps its form.
  const onboardingChoice = useRef(0);
  const guestSignIn = useRef<Promise<void> | null>(null);
  const chooseLogin = (mode: "login" | "signup") => {
    onboardingChoice.current++;
    openLogin(mode);
  };
  const continueAsGuest = (): Promise<void> => {
    if (guestSignIn.current) return guestSignIn.current;
    const choice = ++onboardingChoice.current;
    const run = (async () => {
      const opened = await session.signInAsGuest();
      if (choice !== onboardingChoice.current) return;
      if (opened) await session.routeAfterAuth();
      else openLogin("login");
    })().finally(() => {
      guestSignIn.current = null;
    });
    guestSignIn.current = run;
    return run;
  };

  const onPermissionGranted = async () => {
    writeKey(KEYS.permissionOk, "true");
    if (shortcutRef.current === "fn") {
      await session.routeFnShortcut();
      return;
    }
    setScreen("dashboard");
    await shortcuts.registerHotkey(shortcutRef.current);
  };

  // Each screen draws inside its own boundary, keyed by the screen so that moving on starts afresh.
  return <ScreenBoundary key={screen}>{drawScreen()}</ScreenBoundary>;

  function drawScreen() {
    switch (screen) {
      case "loading":
        return <LoadingScreen />;
      case "onboarding":
        return (
          <OnboardingScreen
            onSignUp={() => chooseLogin("signup")}
            onLogin={() => chooseLogin("login")}
            onContinueAsGuest={continueAsGuest}
          />
        );
      case "login":
        return <AuthFlow initialMode={loginMode.current} onSuccess={session.completeLogin} />;
      case "permission-setup":
        return <PermissionScreen onPermissionGranted={() => void onPermissionGranted()} />;
      case "fn-setup":
        return (
          <FnKeySetupScreen
            onAutoConfigureFn={shortcuts.autoConfigureFn}
            onComplete={() => {
              setScreen("dashboard");
              void shortcuts.registerHotkey(shortcutRef.current);
            }}
            onSkip={() => {
              setters.setShortcut(DEFAULT_SHORTCUT);
              setScreen("dashboard");
              void shortcuts.registerHotkey(DEFAULT_SHORTCUT);
            }}
          />
        );
      default: {
        const props: DashboardProps = {
          settings: {
            shortcut,
            insertMethod,
            enhancementLevel,
            appTheme,
            indicatorTheme,
            isAutostart,
            writingStyle,
            preferredLanguage,
          },
          setters,
          isGuest,
          statusMessage,
          onDismissStatus: () => setStatusMessage(null),
          onSignUp: () => openLogin("signup"),
          onLogout: session.onLogout,
          loadRecentTranscriptions: fetchRecentTranscriptions,
          buildWebUrl,
          setScreen,
          registerHotkey: shortcuts.registerHotkey,
          autoConfigureFn: shortcuts.autoConfigureFn,
        };
        return <Dashboard {...props} />;
      }
    }
  }
}
