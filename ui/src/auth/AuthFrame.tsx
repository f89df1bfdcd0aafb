import type { CSSProperties, ReactNode } from "react";

export const linkLineStyle = (first: boolean): CSSProperties => ({
  textAlign: "center",
  fontSize: 13,
  opacity: 0.7,
  marginTop: first ? 12 : 4,
});
export const infoLineStyle: CSSProperties = { textAlign: "center", marginBottom: 16, opacity: 0.8 };
export const backButtonStyle: CSSProperties = { marginTop: 8 };

export function AuthFrame({ subtitle, children }: { subtitle: string; children: ReactNode }) {
  return (
    <div className="container center">
      <div className="card">
        <h1 className="title">Vocaria</h1>
        <p className="subtitle">{subtitle}</p>
        {children}
      </div>
    </div>
  );
}

export function ErrorLine({ text }: { text: string | null }) {
  return text ? <p className="error">{text}</p> : null;
}

export function CodeSentLine({ email }: { email: string }) {
  return (
    <p style={infoLineStyle}>
      We sent a code to <strong>{email}</strong>.
    </p>
  );
}

// The six-digit code: only digits survive a change, at most six of them.
export function OtpField({ label, value, onChange }: { label: string; value: string; onChange: (code: string) => void }) {
  return (
    <div className="field">
      <label htmlFor="otpCode">{label}</label>
      <input
        id="otpCode"
        type="text"
        inputMode="numeric"
        pattern="[0-9]*"
        maxLength={6}
        placeholder="000000"
        required
        autoFocus
        value={value}
        onChange={(event) => onChange(event.target.value.replace(/\D/g, "").slice(0, 6))}
        style={{ textAlign: "center", fontSize: 24, letterSpacing: 8 }}
      />
    </div>
  );
}
