import { useState } from "react";
import { apiBaseUrl } from "../config";
import { invoke } from "../native";
import { ForgotPasswordScreen, LoginScreen, ResetPasswordScreen, SignupScreen, VerifyEmailScreen } from "./screens";

export type AuthMode =
  | { name: "login" }
  | { name: "signup" }
  | { name: "signup-otp"; email: string; password: string }
  | { name: "forgot" }
  | { name: "forgot-reset"; email: string };

export interface AuthFlowProps {
  onSuccess: (token: string) => Promise<void> | void;
  initialMode?: "login" | "signup";
}

export function AuthFlow({ onSuccess, initialMode = "login" }: AuthFlowProps) {
  const [mode, setMode] = useState<AuthMode>(() => (initialMode === "signup" ? { name: "signup" } : { name: "login" }));

  // The native side uploads to the same service the sign-in went to.
  const complete = async (token: string) => {
    await invoke("set_api_url", { url: apiBaseUrl });
    await onSuccess(token);
  };

  switch (mode.name) {
    case "signup":
      return (
        <SignupScreen key="signup"
          onSuccess={(email, password) => setMode({ name: "signup-otp", email, password })}
          onSwitchToLogin={() => setMode({ name: "login" })}
        />
      );
    case "signup-otp":
      return (
        <VerifyEmailScreen
          email={mode.email}
          password={mode.password}
          subtitle="Enter verification code"
          onVerified={complete}
          onBack={() => setMode({ name: "signup" })}
        />
      );
    case "forgot":
      return (
        <ForgotPasswordScreen
          onCodeSent={(email) => setMode({ name: "forgot-reset", email })}
          onBack={() => setMode({ name: "login" })}
        />
      );
    case "forgot-reset":
      return (
        <ResetPasswordScreen
          email={mode.email}
          onSuccess={() => setMode({ name: "login" })}
          onBack={() => setMode({ name: "forgot" })}
        />
      );
    default:
      return (
        <LoginScreen key="login"
          onSuccess={complete}
          onSwitchToSignup={() => setMode({ name: "signup" })}
          onSwitchToForgot={() => setMode({ name: "forgot" })}
        />
      );
  }
}
