import { Lock } from "lucide-react";
import { useState, type ReactNode } from "react";
import { invoke } from "../native";

export function Steps({ steps }: { steps: ReactNode[] }) {
  return (
    <div className="permission-steps">
      {steps.map((text, i) => (
        <div className="step" key={i}>
          <span className="step-number">{i + 1}</span>
          <span>{text}</span>
        </div>
      ))}
    </div>
  );
}

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export function PermissionScreen({ onPermissionGranted }: { onPermissionGranted: () => void }) {
  const [requested, setRequested] = useState(false);
  const [notDetected, setNotDetected] = useState(false);
  const [checking, setChecking] = useState(false);
  const [restarting, setRestarting] = useState(false);

  const request = async () => {
    await invoke("open_accessibility_settings").catch(() => {});
    setRequested(true);
    setNotDetected(false);
  };

  const check = async () => {
    setChecking(true);
    await wait(500);
    let granted = false;
    try {
      granted = (await invoke<boolean>("check_accessibility_permission")) === true;
    } catch {
      granted = false;
    }
    setChecking(false);
    if (granted) onPermissionGranted();
    else setNotDetected(true);
  };

  const restart = () => {
    setRestarting(true);
    void invoke("restart_app").catch(() => setRestarting(false));
  };

  const checkLabel = checking ? "Checking..." : null;
  return (
    <div className="container center">
      <div className="card permission-card">
        <div className="permission-icon">
          <Lock size={48} strokeWidth={1.5} />
        </div>
        <h1 className="title">Accessibility Permission Required</h1>
        <p className="subtitle">
          Vocaria is an assistive input tool {"\u2014"} it lets users with RSI, motor impairments, dyslexia, or chronic pain
          interact with their Mac through speech instead of a keyboard. To insert dictated text at the cursor in any app,
          Vocaria needs the same macOS Accessibility permission that Apple's own Voice Control uses.
        </p>
        {!requested ? (
          <>
            <Steps
              steps={[
                "Click the button below to open the permission dialog",
                <>Click <strong>Open System Settings</strong> in the macOS popup</>,
                <>Toggle <strong>Vocaria</strong> on in the list</>,
              ]}
            />
            <div className="permission-buttons">
              <button type="button" className="btn primary" onClick={request}>
                Request Permission
              </button>
            </div>
          </>
        ) : (
          <>
            <Steps
              steps={[
                <>Find <strong>Vocaria</strong> in System Settings and toggle it <strong>on</strong></>,
                <>Come back here and click <strong>I've enabled it</strong></>,
              ]}
            />
            {notDetected ? (
              <div style={{ textAlign: "center" }}>
                <p className="error">Permission not detected yet.</p>
                <p className="hint" style={{ fontSize: 12, marginTop: 8 }}>
                  macOS requires a restart after enabling the permission for the first time. Click <strong>Restart app</strong> to apply it.
                </p>
                <div className="permission-buttons" style={{ flexDirection: "column", marginTop: 16 }}>
                  <button type="button" className="btn primary" disabled={restarting} onClick={restart}>
                    {restarting ? "Restarting..." : "Restart app"}
                  </button>
                  <button type="button" className="btn secondary" disabled={checking} onClick={check}>
                    {checkLabel ?? "Check again"}
                  </button>
                  <button type="button" className="btn secondary" onClick={onPermissionGranted}>
                    Continue anyway
                  </button>
                </div>
              </div>
            ) : (
              <div className="permission-buttons">
                <button type="button" className="btn primary" disabled={checking} onClick={check}>
                  {checkLabel ?? "I've enabled it"}
                </button>
                <button type="button" className="btn secondary" onClick={request}>
                  Open Settings again
                </button>
              </div>
            )}
          </>
        )}
        <p className="permission-note">
          One-time setup. Required so dictated text can be inserted at the cursor in any application {"\u2014"} the core
          accessibility function.
        </p>
      </div>
    </div>
  );
}
