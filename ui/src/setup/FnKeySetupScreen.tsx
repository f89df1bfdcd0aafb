import { Globe } from "lucide-react";
import { useState } from "react";
import { invoke } from "../native";
import { Steps } from "./PermissionScreen";
import { waitForEvent } from "./waitForEvent";

export const FN_TEST_TIMEOUT_MS = 4000;

export interface FnKeySetupScreenProps {
  onComplete: () => void;
  onSkip: () => void;
  onAutoConfigureFn: () => Promise<boolean>;
}

type Phase = "initial" | "testing" | "manual";

export function FnKeySetupScreen({ onComplete, onSkip, onAutoConfigureFn }: FnKeySetupScreenProps) {
  const [phase, setPhase] = useState<Phase>("initial");
  const [waiting, setWaiting] = useState(false);
  const [failed, setFailed] = useState(false);

  const configure = async () => {
    setPhase("testing");
    if (await onAutoConfigureFn()) onComplete();
    else setPhase("manual");
  };

  const test = async () => {
    setWaiting(true);
    setFailed(false);
    let seen = false;
    try {
      await invoke("start_shortcut_capture");
      seen = await waitForEvent("shortcut-capture:fn", FN_TEST_TIMEOUT_MS);
      await invoke("stop_shortcut_capture");
    } catch {
      seen = false;
    }
    setWaiting(false);
    if (seen) onComplete();
    else setFailed(true);
  };

  return (
    <div className="container center">
      <div className="card permission-card">
        <div className="permission-icon">
          <Globe size={48} strokeWidth={1.5} />
        </div>
        <h1 className="title">Fn Key Setup</h1>
        {phase !== "manual" ? (
          <>
            <p className="subtitle">
              To use the Fn key for dictation, Vocaria needs to configure a macOS setting. This only disables the
              single-press emoji shortcut {"\u2014"} Fn+E and other Fn combinations still work.
            </p>
            {phase === "testing" && (
              <div style={{ textAlign: "center", marginBottom: 16 }}>
                <span className="status active">Configuring{"\u2026"} press the Fn key now</span>
              </div>
            )}
            <div className="permission-buttons">
              <button type="button" className="btn primary" disabled={phase === "testing"} onClick={configure}>
                {phase === "testing" ? "Waiting for Fn key\u2026" : "Configure & Test Fn Key"}
              </button>
            </div>
          </>
        ) : (
          <>
            <p className="subtitle">
              We configured the setting automatically, but macOS might need a manual change or a restart to apply it.
            </p>
            <Steps
              steps={[
                <>Click <strong>Open Keyboard Settings</strong> below</>,
                <>Set <strong>{'"Press \u{1F310} key to"'}</strong> to <strong>Do Nothing</strong></>,
                <>Come back and click <strong>Test Fn Key</strong></>,
              ]}
            />
            {waiting && (
              <div style={{ textAlign: "center", marginBottom: 16 }}>
                <span className="status active">Press the Fn key now{"\u2026"}</span>
              </div>
            )}
            {failed && (
              <div style={{ textAlign: "center", marginBottom: 16 }}>
                <p className="error">The Fn key didn't reach Vocaria.</p>
                <p className="hint">{'Make sure "Press \u{1F310} key to" is set to "Do Nothing", or try restarting your Mac.'}</p>
              </div>
            )}
            <div className="permission-buttons">
              <button type="button" className="btn secondary" onClick={() => void invoke("open_keyboard_settings").catch(() => {})}>
                Open Keyboard Settings
              </button>
              <button type="button" className="btn primary" disabled={waiting} onClick={test}>
                {waiting ? "Waiting\u2026" : "Test Fn Key"}
              </button>
            </div>
            <p className="permission-note">
              This only disables the single-press emoji shortcut. Fn+E and other Fn combinations still work.
            </p>
          </>
        )}
        <div className="permission-buttons" style={{ marginTop: 8 }}>
          <button type="button" className="btn ghost" onClick={onSkip}>
            Use different shortcut
          </button>
        </div>
      </div>
    </div>
  );
}
