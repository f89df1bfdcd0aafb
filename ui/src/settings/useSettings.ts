// The user's settings as page state, with their change handlers and the start-at-login sync.
import { useEffect, useMemo, useRef, useState } from "react";
import type { HostApi, ServiceApi } from "../dictation/deps";
import { SETTING_KEYS, createSettingsHandlers, readSettings, syncAutostart, type Settings, type SettingsHandlers } from "./handlers";

export interface UseSettingsOptions {
  host: HostApi;
  service: ServiceApi;
  setScreen(screen: string): void;
  registerHotkey(shortcut: string): Promise<void>;
  autoConfigureFn(): Promise<boolean>;
  storage?: Storage;
}

export interface UseSettings {
  settings: Settings;
  /** Read by handlers at the moment they run. */
  insertMethodRef: { current: string };
  enhancementLevelRef: { current: string };
  handlers: SettingsHandlers;
  /** Sets and stores one value without any other effect (used by the Fn set-up screen's skip). */
  setSetting<K extends keyof Settings>(key: K, value: Settings[K]): void;
}

export function useSettings(options: UseSettingsOptions): UseSettings {
  const storage = options.storage ?? localStorage;
  const [settings, setSettings] = useState<Settings>(() => readSettings(storage));
  const insertMethodRef = useRef(settings.insertMethod);
  const enhancementLevelRef = useRef(settings.enhancementLevel);
  const latest = useRef(options);
  latest.current = options;

  const handlers = useMemo(
    () =>
      createSettingsHandlers({
        host: options.host,
        service: options.service,
        storage,
        setSetting: (key, value) => {
          if (key === "enhancementLevel") enhancementLevelRef.current = value as string;
          setSettings((s) => ({ ...s, [key]: value }));
        },
        insertMethodRef,
        setScreen: (screen) => latest.current.setScreen(screen),
        registerHotkey: (shortcut) => latest.current.registerHotkey(shortcut),
        autoConfigureFn: () => latest.current.autoConfigureFn(),
      }),
    // The handlers read everything that changes through references.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  useEffect(() => {
    void syncAutostart(latest.current.host, settings.isAutostart);
  }, [settings.isAutostart]);

  const setSetting = <K extends keyof Settings>(key: K, value: Settings[K]) => {
    if (key === "insertMethod") insertMethodRef.current = value as string;
    if (key === "enhancementLevel") enhancementLevelRef.current = value as string;
    setSettings((s) => ({ ...s, [key]: value }));
    storage.setItem(SETTING_KEYS[key], String(value));
  };

  return { settings, insertMethodRef, enhancementLevelRef, handlers, setSetting };
}
