// The shipped page's script: inlined into the document head, so it starts once the body is parsed.
import { startOverlayPage } from "./page";

if (document.readyState === "loading") {
  document.addEventListener("DOMContentLoaded", () => startOverlayPage(window), { once: true });
} else {
  startOverlayPage(window);
}
