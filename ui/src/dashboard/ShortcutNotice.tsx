import { DEFAULT_SHORTCUT, KEYS } from "../storage";
import { KeyCaps } from "../settings/ShortcutCapture";
import { shortcutKeyCaps } from "../settings/shortcut";

export const NOTICE_DISMISSED_KEY = KEYS.shortcutBannerDismissed;

export interface ShortcutNoticeProps {
  shortcut: string;
  dismissed: boolean;
  onDismiss(): void;
  onOpenSettings(): void;
}

export function ShortcutNotice({ shortcut, dismissed, onDismiss, onOpenSettings }: ShortcutNoticeProps) {
  if (dismissed || shortcut !== DEFAULT_SHORTCUT) return null;
  return (
    <div className="modal-overlay">
      <div className="modal shortcut-notice" role="dialog" aria-label="Shortcut" style={{ maxWidth: 340, textAlign: "center" }}>
        <div className="modal-body">
          <p>Your current shortcut is</p>
          <KeyCaps caps={shortcutKeyCaps(shortcut)} />
          <p>You can change this anytime in Settings.</p>
          <div className="modal-actions">
            <button
              className="btn ghost"
              onClick={() => {
                onOpenSettings();
                onDismiss();
              }}
            >
              Change in Settings
            </button>
            <button className="btn primary" onClick={onDismiss}>
              Got it
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
