// Shortcut registration and the Fn key set-up without the dictation controller: registers the shortcut so
// the session routing and the set-up screens work; key presses go to the handlers App passes in.
import { channel, invoke, listen, type UnlistenFn } from "../native";
import { waitForEvent } from "../setup/waitForEvent";

export const FN_AUTO_CONFIGURE_WAIT_MS = 3000;

export interface ShortcutHandlers {
  onPressed(): void;
  onReleased(): void;
  setStatusMessage(message: string | null): void;
}

export function createShortcuts(handlers: ShortcutHandlers) {
  let fnListeners: UnlistenFn[] = [];

  async function unregisterHotkeys(): Promise<void> {
    await invoke("plugin:global-shortcut|unregister_all", {}).catch(() => {});
    await invoke("stop_hotkey").catch(() => {});
  }

  async function registerHotkey(shortcut: string): Promise<void> {
    await unregisterHotkeys();
    for (const stop of fnListeners) stop();
    fnListeners = [];
    if (shortcut === "fn") {
      try {
        await invoke("start_hotkey", { shortcut: "fn" });
        fnListeners.push(await listen("hotkey:pressed", () => handlers.onPressed()));
        fnListeners.push(await listen("hotkey:released", () => handlers.onReleased()));
        handlers.setStatusMessage(null);
      } catch (err) {
        console.error("Failed to start Fn hotkey:", err);
        handlers.setStatusMessage("Failed to register Fn key \u2014 check Accessibility permissions");
      }
      return;
    }
    try {
      const handler = channel<{ state?: string }>((message) => {
        if (message?.state === "Pressed") handlers.onPressed();
        else if (message?.state === "Released") handlers.onReleased();
      });
      await invoke("plugin:global-shortcut|register", { shortcuts: [shortcut], handler });
      handlers.setStatusMessage(null);
    } catch (err) {
      console.error("Failed to register shortcut:", shortcut, err);
      const text = err instanceof Error ? err.message : String(err);
      handlers.setStatusMessage(`Failed to register shortcut: ${shortcut} \u2014 ${text}`);
      setTimeout(() => handlers.setStatusMessage(null), 5000);
    }
  }

  async function autoConfigureFn(): Promise<boolean> {
    try {
      const usage = await invoke("get_fn_usage_type");
      console.info("[fn] Current AppleFnUsageType:", usage);
      if (usage !== 0) {
        await invoke("set_fn_usage_type", { value: 0 });
        console.info("[fn] Set AppleFnUsageType to 0 (Do Nothing)");
      }
      await invoke("start_shortcut_capture");
      const seen = await waitForEvent("shortcut-capture:fn", FN_AUTO_CONFIGURE_WAIT_MS);
      await invoke("stop_shortcut_capture");
      return seen;
    } catch (err) {
      console.error("[fn] Auto-configure failed:", err);
      return false;
    }
  }

  function dispose(): void {
    for (const stop of fnListeners) stop();
    fnListeners = [];
    void unregisterHotkeys();
  }

  return { registerHotkey, unregisterHotkeys, autoConfigureFn, dispose };
}
