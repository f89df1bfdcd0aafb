import { ChevronLeft, ChevronRight, Keyboard, ShieldCheck, type LucideIcon } from "lucide-react";
import { useState } from "react";

interface Slide {
  logo?: string;
  icon?: LucideIcon;
  title: string;
  description: string;
}

export const SLIDES: Slide[] = [
  {
    logo: "/images/vocaria-logo.png",
    title: "Welcome to Vocaria",
    description:
      "An accessibility tool for people with RSI, motor impairments, dyslexia, or anyone for whom extended typing is difficult. Speak \u2014 Vocaria types.",
  },
  {
    icon: Keyboard,
    title: "How does it work?",
    description:
      "Hold a shortcut, speak, release. Your words are inserted at the cursor in any app \u2014 giving you full keyboard-free text input across macOS.",
  },
  {
    icon: ShieldCheck,
    title: "Privacy first",
    description:
      "Your audio is processed by European AI and deleted immediately after transcription. Your data stays within Europe.",
  },
];

export interface OnboardingScreenProps {
  onSignUp: () => void;
  onLogin: () => void;
  /** May answer a promise: the button then stays disabled until it settles. */
  onContinueAsGuest?: () => void | Promise<unknown>;
}

export function OnboardingScreen({ onSignUp, onLogin, onContinueAsGuest }: OnboardingScreenProps) {
  const [index, setIndex] = useState(0);
  const [signingInAsGuest, setSigningInAsGuest] = useState(false);
  const continueAsGuest = () => {
    if (!onContinueAsGuest || signingInAsGuest) return;
    const running = onContinueAsGuest();
    if (!(running instanceof Promise)) return;
    setSigningInAsGuest(true);
    void running.catch(() => {}).finally(() => setSigningInAsGuest(false));
  };
  const slide = SLIDES[index];
  const Icon = slide.icon;
  const first = index === 0;
  const last = index === SLIDES.length - 1;
  return (
    <div className="onboarding-container">
      <div className="onboarding-content">
        {/* keyed by the index so the entry animation plays on every change */}
        <div className="onboarding-slide" key={index}>
          <div className="onboarding-icon">
            {slide.logo ? (
              <img src={slide.logo} alt="Vocaria" width={48} height={48} style={{ objectFit: "contain" }} />
            ) : (
              Icon && <Icon size={48} strokeWidth={1.5} />
            )}
          </div>
          <h2 className="onboarding-title">{slide.title}</h2>
          <p className="onboarding-description">{slide.description}</p>
        </div>
        <div className="onboarding-nav">
          <button
            type="button"
            className="btn ghost icon-only"
            aria-label="Previous"
            disabled={first}
            style={{ visibility: first ? "hidden" : "visible" }}
            onClick={() => setIndex((i) => Math.max(0, i - 1))}
          >
            <ChevronLeft size={20} />
          </button>
          <div className="onboarding-dots">
            {SLIDES.map((s, i) => (
              <button
                key={s.title}
                type="button"
                aria-label={`Slide ${i + 1}`}
                className={i === index ? "onboarding-dot active" : "onboarding-dot"}
                onClick={() => setIndex(i)}
              />
            ))}
          </div>
          <button
            type="button"
            className="btn ghost icon-only"
            aria-label="Next"
            disabled={last}
            style={{ visibility: last ? "hidden" : "visible" }}
            onClick={() => setIndex((i) => Math.min(SLIDES.length - 1, i + 1))}
          >
            <ChevronRight size={20} />
          </button>
        </div>
      </div>
      <div className="onboarding-footer">
        <button type="button" className="btn primary" onClick={onSignUp}>
          Create account
        </button>
        <button type="button" className="btn ghost" onClick={onLogin}>
          I already have an account
        </button>
        {onContinueAsGuest && (
          <button
            type="button"
            className="btn ghost"
            style={{ marginTop: 4, opacity: 0.7, fontSize: 13 }}
            disabled={signingInAsGuest}
            onClick={continueAsGuest}
          >
            Continue as guest
          </button>
        )}
      </div>
    </div>
  );
}
