// The text a screen shows for a failure: the failure's own text, else the screen's fallback.
export function errorText(err: unknown, fallback: string): string {
  if (err instanceof Error && err.message) return err.message;
  if (typeof err === "string" && err) return err;
  return fallback;
}
