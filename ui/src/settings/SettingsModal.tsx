// The Settings dialog of the Dashboard: one card with every setting, the version line and the
// account section.
import { Check, Monitor, Moon, Settings as SettingsIcon, Sun, WandSparkles, X } from "lucide-react";
import { useEffect, useState } from "react";
import type { HostApi } from "../dictation/deps";
import { CustomDropdown, type DropdownOption } from "../components/CustomDropdown";
import { ShortcutCapture } from "./ShortcutCapture";
import { isMacPlatform } from "./shortcut";
import { dialogTitle } from "../dialogs/styles";

const themeOptions: DropdownOption[] = [
  { value: "system", label: "System", icon: <Monitor size={14} /> },
  { value: "light", label: "Light", icon: <Sun size={14} /> },
  { value: "dark", label: "Dark", icon: <Moon size={14} /> },
];

export const INSERT_METHOD_OPTIONS: DropdownOption[] = [
  { value: "clipboard", label: "Copy to Clipboard" },
  { value: "typing", label: "Type at Cursor" },
];

export const ENHANCEMENT_OPTIONS: DropdownOption[] = [
  { value: "NONE", label: "None", icon: <WandSparkles size={14} style={{ opacity: 0.4 }} /> },
  { value: "LIGHT", label: "Light", icon: <WandSparkles size={14} /> },
  { value: "STANDARD", label: "Standard", icon: <WandSparkles size={14} /> },
  { value: "HEAVY", label: "Heavy", icon: <WandSparkles size={14} /> },
];

export const WRITING_STYLE_OPTIONS: DropdownOption[] = [
  { value: "AUTO", label: "Automatic" },
  { value: "FORMAL", label: "Formal" },
  { value: "INFORMAL", label: "Informal" },
  { value: "CHEEKY", label: "Cheeky" },
];

export const LANGUAGE_OPTIONS: DropdownOption[] = [
  { value: "auto", label: "Auto-detect" },
  { value: "en", label: "English" },
  { value: "nl", label: "Nederlands" },
  { value: "nl-twents", label: "Twents", indent: true },
  { value: "fy", label: "Frysk", indent: true },
  { value: "de", label: "Deutsch" },
  { value: "fr", label: "Français" },
  { value: "es", label: "Español" },
  { value: "it", label: "Italiano" },
  { value: "pt", label: "Português" },
];

export interface SettingsValues {
  shortcut: string;
  insertMethod: string;
  appTheme: string;
  indicatorTheme: string;
  isAutostart: boolean;
  enhancementLevel: string;
  writingStyle: string;
  preferredLanguage: string;
}

export interface SettingsChangeHandlers {
  onShortcutChange(shortcut: string): void;
  onInsertMethodChange(method: string): void;
  onAppThemeChange(theme: string): void;
  onIndicatorThemeChange(theme: string): void;
  onAutostartChange(enabled: boolean): void;
  onEnhancementLevelChange(level: string): void;
  onWritingStyleChange(style: string): void;
  onPreferredLanguageChange(language: string): void;
}

export interface SettingsModalProps extends SettingsValues, SettingsChangeHandlers {
  isOpen: boolean;
  onClose(): void;
  /** The program's version; null hides the version line. */
  version: string | null;
  onDeleteAccount(): void;
  host: HostApi;
  mac?: boolean;
}

function Setting({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <div className="setting-col">
      <div className="setting-label-small">{label}</div>
      {children}
    </div>
  );
}

export function SettingsModal(props: SettingsModalProps) {
  const { host, isOpen } = props;
  const mac = props.mac ?? isMacPlatform();
  const [accessibilityGranted, setAccessibilityGranted] = useState(true);

  const refreshAccessibility = async (): Promise<boolean | null> => {
    try {
      const granted = await host.invoke<boolean>("check_accessibility_permission");
      setAccessibilityGranted(granted !== false);
      return granted;
    } catch {
      return null;
    }
  };

  useEffect(() => {
    if (isOpen) void refreshAccessibility();
    // Refreshed each time the dialog opens, and only then.
  }, [isOpen]);

  const onInsertMethod = async (method: string) => {
    props.onInsertMethodChange(method);
    if (method !== "typing") return;
    const granted = await refreshAccessibility();
    if (mac && granted === false) host.invoke("open_accessibility_settings").catch(() => {});
  };

  // Hidden rather than removed when closed, so a shortcut capture in progress survives.
  return (
    <div className="modal-overlay" style={isOpen ? undefined : { display: "none" }} onClick={props.onClose}>
      <div className="modal" role="dialog" aria-label="Settings" onClick={(e) => e.stopPropagation()}>
        <div className="modal-header">
          <h2 className="modal-title" style={dialogTitle}>
            <SettingsIcon size={18} /> Settings
          </h2>
          <button className="btn ghost icon-only modal-close" title="Close" onClick={props.onClose}>
            <X size={18} />
          </button>
        </div>
        <div className="modal-body">
          <div className="settings-cluster settings-card">
            <Setting label="Shortcut">
              <ShortcutCapture
                shortcut={props.shortcut}
                onShortcutChange={props.onShortcutChange}
                host={host}
                mac={mac}
              />
            </Setting>
            <Setting label="Insert Method">
              <CustomDropdown value={props.insertMethod}
                options={INSERT_METHOD_OPTIONS}
                onChange={(v) => void onInsertMethod(v)}
              />
              {mac && props.insertMethod === "typing" && !accessibilityGranted && (
                <div className="setting-hint">
                  Accessibility permission required.{" "}
                  <button
                    type="button"
                    className="link-button"
                    onClick={() => {
                      host.invoke("open_accessibility_settings").catch(() => {});
                      setTimeout(() => void refreshAccessibility(), 1000);
                    }}
                  >
                    Grant permission in Settings
                  </button>
                </div>
              )}
            </Setting>
            <Setting label="App Theme">
              <CustomDropdown value={props.appTheme} options={themeOptions} onChange={props.onAppThemeChange} />
            </Setting>
            <Setting label="Indicator Theme">
              <CustomDropdown value={props.indicatorTheme}
                options={themeOptions}
                onChange={props.onIndicatorThemeChange}
              />
            </Setting>
            <Setting label="Start at Login">
              <button
                type="button"
                className="custom-dropdown-trigger"
                aria-label="Start at Login"
                onClick={() => props.onAutostartChange(!props.isAutostart)}
              >
                <span className="trigger-content">
                  {props.isAutostart && (
                    <span className="trigger-icon">
                      <Check size={14} style={{ color: "var(--success)" }} />
                    </span>
                  )}
                  <span className="trigger-label">{props.isAutostart ? "Enabled" : "Disabled"}</span>
                </span>
              </button>
            </Setting>
            <Setting label="Enhancement">
              <CustomDropdown value={props.enhancementLevel}
                options={ENHANCEMENT_OPTIONS}
                onChange={props.onEnhancementLevelChange}
              />
            </Setting>
            <Setting label="Writing Style">
              <CustomDropdown value={props.writingStyle}
                options={WRITING_STYLE_OPTIONS}
                onChange={props.onWritingStyleChange}
              />
            </Setting>
            <Setting label="Language">
              <CustomDropdown value={props.preferredLanguage}
                options={LANGUAGE_OPTIONS}
                onChange={props.onPreferredLanguageChange}
              />
            </Setting>
          </div>
          {props.version && (
            <p className="settings-version" style={{ textAlign: "center", color: "var(--text-muted)", fontSize: 12, margin: 0 }}>
              Vocaria v{props.version}
            </p>
          )}
          <div className="settings-account" style={{ display: "flex", flexDirection: "column", gap: 8, alignItems: "flex-start" }}>
            <h3 className="setting-label-small" style={{ margin: 0 }}>Account</h3>
            <p style={{ margin: 0, fontSize: 13, color: "var(--text-muted)" }}>Permanently delete your account and all data.</p>
            <button
              type="button"
              className="btn"
              style={{ background: "var(--destructive, #dc2626)", color: "white" }}
              onClick={props.onDeleteAccount}
            >
              Delete account
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
