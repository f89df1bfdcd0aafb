import type { DashboardProps } from "../appProps";
import { UpdateBanner } from "../update/UpdateBanner";

// Minimal working screen: the full Dashboard replaces this file.
export function Dashboard({ isGuest, statusMessage, onDismissStatus, onSignUp, onLogout, buildWebUrl }: DashboardProps) {
  return (
    <div className="container">
      <UpdateBanner buildWebUrl={buildWebUrl} />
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
          <button type="button" className="btn ghost" onClick={() => void onLogout()}>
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
