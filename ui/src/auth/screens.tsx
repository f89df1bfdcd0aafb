import { useState, type FormEvent } from "react";
import { errorText } from "../errors";
import { authRequest } from "../session/authRequest";
import { currentSessionToken } from "../session/session";
import { AuthFrame, CodeSentLine, ErrorLine, OtpField, backButtonStyle, infoLineStyle, linkLineStyle } from "./AuthFrame";

const EMAIL_PLACEHOLDER = "you@example.com";
const TAGLINE = "European Voice Dictation";

function post(path: string, body: Record<string, string>, bearer?: string | null) {
  return authRequest(path, { method: "POST", body: JSON.stringify(body), bearer });
}

// Runs one submit: stop the navigation, clear the error, run the screen's own checks, then the requests
// with the busy flag held; a failure lands in the error line.
function useSubmit(fallback: string) {
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const submit =
    (work: () => Promise<void>, check?: () => string | null) =>
    async (event: FormEvent) => {
      event.preventDefault();
      setError(null);
      const problem = check?.();
      if (problem) {
        setError(problem);
        return;
      }
      setBusy(true);
      try {
        await work();
      } catch (err) {
        setError(errorText(err, fallback));
      } finally {
        setBusy(false);
      }
    };
  return { error, busy, submit };
}

export interface LoginScreenProps {
  onSuccess: (token: string) => Promise<void> | void;
  onSwitchToSignup: () => void;
  onSwitchToForgot: () => void;
}

export function LoginScreen({ onSuccess, onSwitchToSignup, onSwitchToForgot }: LoginScreenProps) {
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const { error, busy, submit } = useSubmit("Login failed");
  const onSubmit = submit(async () => {
    const reply = await post("/sign-in/email", { email, password });
    const token = reply.headers.get("set-auth-token");
    if (!token) throw new Error("No auth token received");
    await onSuccess(token);
  });
  return (
    <AuthFrame subtitle={TAGLINE}>
      <form className="form" onSubmit={onSubmit}>
        <div className="field">
          <label htmlFor="email">Email</label>
          <input id="email" type="email" placeholder={EMAIL_PLACEHOLDER} required autoFocus value={email} onChange={(e) => setEmail(e.target.value)} />
        </div>
        <div className="field">
          <label htmlFor="password">Password</label>
          <input id="password" type="password" placeholder="Your password" required value={password} onChange={(e) => setPassword(e.target.value)} />
        </div>
        <ErrorLine text={error} />
        <button type="submit" className="btn primary" disabled={busy}>
          {busy ? "Signing in..." : "Sign in"}
        </button>
      </form>
      <p style={linkLineStyle(true)}>
        Don't have an account?{" "}
        <button type="button" className="link-button" onClick={onSwitchToSignup}>
          Sign up
        </button>
      </p>
      <p style={linkLineStyle(false)}>
        <button type="button" className="link-button" onClick={onSwitchToForgot}>
          Forgot password?
        </button>
      </p>
    </AuthFrame>
  );
}

export interface SignupScreenProps {
  onSuccess: (email: string, password: string) => void;
  onSwitchToLogin: () => void;
}

export function SignupScreen({ onSuccess, onSwitchToLogin }: SignupScreenProps) {
  const [name, setName] = useState("");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const { error, busy, submit } = useSubmit("Signup failed");
  const onSubmit = submit(async () => {
    // A guest who signs up sends the guest session's token, so the account takes over its history.
    const bearer = await currentSessionToken();
    await post("/sign-up/email", { email, password, name }, bearer);
    onSuccess(email, password);
  });
  return (
    <AuthFrame subtitle={TAGLINE}>
      <form className="form" onSubmit={onSubmit}>
        <div className="field">
          <label htmlFor="fullName">Full name</label>
          <input id="fullName" type="text" placeholder="Your name" required autoFocus value={name} onChange={(e) => setName(e.target.value)} />
        </div>
        <div className="field">
          <label htmlFor="email">Email</label>
          <input id="email" type="email" placeholder={EMAIL_PLACEHOLDER} required value={email} onChange={(e) => setEmail(e.target.value)} />
        </div>
        <div className="field">
          <label htmlFor="password">Password</label>
          <input id="password" type="password" placeholder="Min. 6 characters" minLength={6} required value={password} onChange={(e) => setPassword(e.target.value)} />
        </div>
        <ErrorLine text={error} />
        <button type="submit" className="btn primary" disabled={busy}>
          {busy ? "Creating account..." : "Sign up"}
        </button>
      </form>
      <p style={linkLineStyle(true)}>
        Already have an account?{" "}
        <button type="button" className="link-button" onClick={onSwitchToLogin}>
          Sign in
        </button>
      </p>
    </AuthFrame>
  );
}

export interface VerifyEmailScreenProps {
  email: string;
  password: string;
  subtitle: string;
  onVerified: (token: string) => Promise<void> | void;
  onBack: () => void;
}

export function VerifyEmailScreen({ email, password, subtitle, onVerified, onBack }: VerifyEmailScreenProps) {
  const [code, setCode] = useState("");
  const { error, busy, submit } = useSubmit("Verification failed");
  const onSubmit = submit(async () => {
    await post("/email-otp/verify-email", { email, otp: code });
    const reply = await post("/sign-in/email", { email, password });
    const token = reply.headers.get("set-auth-token");
    if (!token) throw new Error("No auth token received after verification");
    // The completion runs on by itself; its failures are not this screen's to show.
    void Promise.resolve()
      .then(() => onVerified(token))
      .catch((err: unknown) => console.error("[auth] Sign-in after verification failed:", err));
  });
  return (
    <AuthFrame subtitle={subtitle}>
      <CodeSentLine email={email} />
      <form className="form" onSubmit={onSubmit}>
        <OtpField label="Verification code" value={code} onChange={setCode} />
        <ErrorLine text={error} />
        <button type="submit" className="btn primary" disabled={busy || code.length < 6}>
          {busy ? "Verifying..." : "Verify"}
        </button>
      </form>
      <button type="button" className="btn ghost" style={backButtonStyle} onClick={onBack}>
        Back
      </button>
    </AuthFrame>
  );
}

export interface ForgotPasswordScreenProps {
  onCodeSent: (email: string) => void;
  onBack: () => void;
}

export function ForgotPasswordScreen({ onCodeSent, onBack }: ForgotPasswordScreenProps) {
  const [email, setEmail] = useState("");
  const { error, busy, submit } = useSubmit("Request failed");
  const onSubmit = submit(async () => {
    await post("/forget-password/email-otp", { email });
    onCodeSent(email);
  });
  return (
    <AuthFrame subtitle="Reset your password">
      <p style={infoLineStyle}>Enter your email and we'll send you a code.</p>
      <form className="form" onSubmit={onSubmit}>
        <div className="field">
          <label htmlFor="forgotEmail">Email</label>
          <input id="forgotEmail" type="email" placeholder={EMAIL_PLACEHOLDER} required autoFocus value={email} onChange={(e) => setEmail(e.target.value)} />
        </div>
        <ErrorLine text={error} />
        <button type="submit" className="btn primary" disabled={busy}>
          {busy ? "Sending..." : "Send code"}
        </button>
      </form>
      <button type="button" className="btn ghost" style={backButtonStyle} onClick={onBack}>
        Back to sign in
      </button>
    </AuthFrame>
  );
}

export interface ResetPasswordScreenProps {
  email: string;
  onSuccess: () => void;
  onBack: () => void;
}

export function ResetPasswordScreen({ email, onSuccess, onBack }: ResetPasswordScreenProps) {
  const [code, setCode] = useState("");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const { error, busy, submit } = useSubmit("Update failed");
  const onSubmit = submit(
    async () => {
      await post("/email-otp/reset-password", { email, otp: code, password });
      onSuccess();
    },
    () => {
      if (password !== confirm) return "Passwords do not match.";
      if (password.length < 6) return "Password must be at least 6 characters.";
      return null;
    },
  );
  return (
    <AuthFrame subtitle="Reset your password">
      <CodeSentLine email={email} />
      <form className="form" onSubmit={onSubmit}>
        <OtpField label="Reset code" value={code} onChange={setCode} />
        <div className="field">
          <label htmlFor="newPassword">New password</label>
          <input id="newPassword" type="password" placeholder="Min. 6 characters" minLength={6} required value={password} onChange={(e) => setPassword(e.target.value)} />
        </div>
        <div className="field">
          <label htmlFor="confirmPassword">Confirm password</label>
          <input id="confirmPassword" type="password" placeholder="Repeat your password" minLength={6} required value={confirm} onChange={(e) => setConfirm(e.target.value)} />
        </div>
        <ErrorLine text={error} />
        <button type="submit" className="btn primary" disabled={busy || code.length < 6}>
          {busy ? "Updating..." : "Update password"}
        </button>
      </form>
      <button type="button" className="btn ghost" style={backButtonStyle} onClick={onBack}>
        Back
      </button>
    </AuthFrame>
  );
}
