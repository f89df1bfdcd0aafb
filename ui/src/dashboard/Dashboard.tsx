import type { ReactNode } from "react";

export interface DashboardProps {
  isGuest: boolean;
  onSignUp(): void;
  onLogout(): void;
  statusMessage: string | null;
  onDismissStatus(): void;
  buildWebUrl(path: string): string;
  apiBaseUrl: string;
  notice?: ReactNode;
  [setting: string]: unknown;
}

// Minimal working screen: the full Dashboard replaces this file.
export function Dashboard({ isGuest, statusMessage, onDismissStatus, onSignUp, onLogout, notice }: DashboardProps) {
  return (
    <div className="container">
      {notice}
      <div className="header">
        <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
          <img src="/images/vocaria-logo.png" alt="Vocaria" width={32} height={32} style={{ objectFit: "contain" }} />
          <h1 className="title small">Vocaria</h1>
        </div>
        {isGuest ? (
          <button type="button" className="btn primary" onClick={onSignUp}>
            Sign up free
          </button>
        ) : (
          <button type="button" className="btn ghost" onClick={onLogout}>
            Sign out
          </button>
        )}
      </div>
      <div className="content">
        {statusMessage && (
          <button type="button" className="status active" onClick={onDismissStatus}>
            {statusMessage}
          </button>
        )}
      </div>
      <div className="footer">
        <p className="footer-text">100% EU-hosted. GDPR-compliant.</p>
      </div>
    </div>
  );
}
