// Texts and timings of hold-to-talk dictation.

export const SLOW_REPLY_DELAY_MS = 10_000;
export const SLOW_REPLY_INTERVAL_MS = 3_000;
export const ERROR_MESSAGE_HOLD_MS = 3_500;
export const STATUS_CLEAR_MS = 3_000;
export const REGISTER_FAILURE_CLEAR_MS = 5_000;
export const SESSION_EXPIRED_LOGOUT_MS = 2_000;
export const PREVIEW_INTERVAL_MS = 3_000;
export const PREVIEW_DURATION_MS = 60_000;
export const FN_CAPTURE_WAIT_MS = 3_000;

export const slowMessages: readonly string[] = [
  "Hey, this is taking a bit longer than usual",
  "Hold on, this one needs a little more time",
  "Still on it \u2014 just a moment longer",
  "Taking a bit longer than expected",
  "Almost there, hang tight",
  "This one's a bit tricky, bear with us",
  "Working hard on this one",
  "Still processing, won't be long",
  "Patience is a virtue, right?",
  "Just a few more seconds",
  "Our servers are doing their best",
  "Spinning up the engines",
  "Good things take time",
  "Hang in there, almost done",
  "We're getting there",
  "Still crunching the words",
  "Magic takes a moment",
  "Your words are worth the wait",
  "Processing your thoughts",
  "One moment, please",
  "Working on it, stay tuned",
  "Give us just a sec",
  "Wrapping things up",
  "Not much longer now",
];

export const errorMessages: readonly string[] = [
  "Oops, we hit a little bump",
  "Something went wrong",
  "That didn't work out",
  "Let's try that again",
];

/** One element drawn uniformly; `random` answers a number in [0, 1). */
export function pickRandom<T>(list: readonly T[], random: () => number = Math.random): T {
  return list[Math.floor(random() * list.length)];
}

/** Cuts a text longer than n UTF-16 code units to its first n followed by "...". */
export function truncateText(text: string, n: number): string {
  return text.length > n ? text.slice(0, n) + "..." : text;
}

/** A rejection that means the session token is no longer accepted. */
export function isSessionExpiredError(text: string): boolean {
  const lower = text.toLowerCase();
  return text.includes("401") || lower.includes("not authenticated") || lower.includes("expired");
}
