import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { DashboardProps, SettingSetters } from "./appProps";
import { AuthFlow } from "./auth/AuthFlow";
import { syncAutostart } from "./autostart";
import { apiBaseUrl, buildWebUrl } from "./config";
import { Dashboard } from "./dashboard/Dashboard";
import { createShortcuts } from "./interim/shortcuts";
import { invoke } from "./native";
import { OnboardingScreen } from "./onboarding/OnboardingScreen";
import { fetchRecentTranscriptions, sessionToken } from "./service/recent";
import { LoadingScreen } from "./session/LoadingScreen";
import { createSession, type Screen } from "./session/session";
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

  const shortcuts = useMemo(
    () =>
      createShortcuts({
        onPressed: () => {},
        onReleased: () => {},
        setStatusMessage,
      }),
    [],
  );

  // The two service-side preferences, loaded after an interactive sign-in.
  const fetchPreferences = useCallback(async () => {
    try {
      const token = await sessionToken();
      if (!token) return;
      const headers = { Authorization: `Bearer ${token}` };
      const [prefs, user] = await Promise.all([
        fetch(apiBaseUrl + "/user/preferences", { headers }),
        fetch(apiBaseUrl + "/user", { headers }),
      ]);
      if (prefs.ok) {
        const style = ((await prefs.json()) as { data?: { writingStyle?: unknown } })?.data?.writingStyle;
        if (typeof style === "string" && style) setters.setWritingStyle(style as WritingStyle);
      }
      if (user.ok) {
        const language = ((await user.json()) as { data?: { preferredLanguage?: unknown } })?.data?.preferredLanguage;
        if (typeof language === "string" && language) setters.setPreferredLanguage(language);
      }
    } catch (err) {
      console.error("[prefs] Failed to fetch user preferences:", err);
    }
  }, [setters]);

  const session = useMemo(
    () =>
      createSession({
        setScreen,
        setIsGuest,
        currentShortcut: () => shortcutRef.current,
        currentInsertMethod: () => insertMethodRef.current,
        registerHotkey: shortcuts.registerHotkey,
        unregisterHotkeys: shortcuts.unregisterHotkeys,
        autoConfigureFn: shortcuts.autoConfigureFn,
        fetchPreferences,
      }),
    [shortcuts, fetchPreferences],
  );

  useEffect(() => {
    void syncAutostart(isAutostart);
  }, [isAutostart]);

  useEffect(() => {
    void session.restoreSession();
    void invoke("set_indicator_theme", { theme: initial.indicatorTheme }).catch(() => {});
    applyAppTheme(initial.appTheme);
    return () => shortcuts.dispose();
  }, [session, shortcuts, initial]);

  // The onboarding is the one screen that brings the window forward by itself.
  useEffect(() => {
    if (screen === "onboarding") void invoke("show_main_window").catch(() => {});
  });

  const openLogin = (mode: "login" | "signup") => {
    loginMode.current = mode;
    setScreen("login");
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
