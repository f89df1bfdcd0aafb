import type { Theme } from "./storage";

// "system" leaves the colours to the system scheme; "light" and "dark" force a set.
export function applyAppTheme(theme: Theme | string): void {
  const root = document.documentElement;
  if (theme === "system") root.removeAttribute("data-theme");
  else root.setAttribute("data-theme", theme);
}
