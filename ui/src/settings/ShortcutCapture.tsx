// The shortcut box of the Settings dialog: shows the current shortcut's key caps, and on a click
// records a new one from the keyboard (or the Fn key, which the native side reports).
import { Check } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import type { HostApi, Unlisten } from "../dictation/deps";
import { captureKeyDown, captureKeyUp, isMacPlatform, shortcutKeyCaps } from "./shortcut";

export function KeyCaps({ caps }: { caps: string[] }) {
  return (
    <span className="shortcut-keys">
      {caps.map((cap, i) => (
        <kbd className="key-cap" key={`${i}-${cap}`}>
          {cap}
        </kbd>
      ))}
    </span>
  );
}

export interface ShortcutCaptureProps {
  shortcut: string;
  onShortcutChange(shortcut: string): void;
  host: HostApi;
  mac?: boolean;
}

export function ShortcutCapture({ shortcut, onShortcutChange, host, mac = isMacPlatform() }: ShortcutCaptureProps) {
  const [active, setActive] = useState(false);
  const [caps, setCaps] = useState<string[]>([]);
  const [accelerator, setAccelerator] = useState<string | null>(null);
  const fieldRef = useRef<HTMLDivElement>(null);
  const fnListener = useRef<Promise<Unlisten | null> | null>(null);

  const stopListening = () => {
    const pending = fnListener.current;
    fnListener.current = null;
    void pending?.then((remove) => remove?.());
  };

  const start = () => {
    setActive(true);
    setCaps([]);
    setAccelerator(null);
    host.invoke("start_shortcut_capture").catch(() => {});
    stopListening();
    fnListener.current = host
      .listen("shortcut-capture:fn", () => {
        setCaps(["fn"]);
        setAccelerator("fn");
      })
      .catch(() => null);
  };

  const end = () => {
    setActive(false);
    host.invoke("stop_shortcut_capture").catch(() => {});
    stopListening();
  };

  useEffect(() => {
    if (active) fieldRef.current?.focus();
  }, [active]);
  // The native capture must not outlive the page that asked for it.
  const activeRef = useRef(false);
  activeRef.current = active;
  useEffect(
    () => () => {
      stopListening();
      if (activeRef.current) host.invoke("stop_shortcut_capture").catch(() => {});
    },
    // Once, at unmount: the ref holds whether a capture is still running.
    [],
  );

  const onKeyDown = (e: KeyboardEvent) => {
    e.preventDefault();
    e.stopPropagation();
    if (e.key === "Escape") {
      end();
      return;
    }
    const result = captureKeyDown(e, mac);
    if (!result) return;
    setCaps(result.caps);
    setAccelerator(result.accelerator);
  };

  const onKeyUp = (e: KeyboardEvent) => {
    if (accelerator === null) setCaps(captureKeyUp(e, mac));
  };

  if (!active) {
    return (
      <button type="button" className="shortcut-box" title="Change shortcut" onClick={start}>
        <KeyCaps caps={shortcutKeyCaps(shortcut, mac)} />
      </button>
    );
  }

  return (
    <div className="shortcut-editor inline">
      <div
        ref={fieldRef}
        className="shortcut-input small"
        tabIndex={0}
        role="textbox"
        aria-label="Shortcut"
        onKeyDown={onKeyDown}
        onKeyUp={onKeyUp}
      >
        {caps.length > 0 ? <KeyCaps caps={caps} /> : <span className="shortcut-placeholder">Press...</span>}
      </div>
      <div className="shortcut-actions">
        <button
          type="button"
          className="btn primary icon-only small"
          title="Save shortcut"
          disabled={accelerator === null}
          onMouseDown={(e) => {
            e.preventDefault();
            if (accelerator === null) return;
            onShortcutChange(accelerator);
            end();
          }}
        >
          <Check size={14} />
        </button>
      </div>
    </div>
  );
}
