import { invoke } from "./native";

// Keeps the start-at-login registration in step with the setting.
export async function syncAutostart(wanted: boolean): Promise<void> {
  try {
    const enabled = await invoke<boolean>("plugin:autostart|is_enabled");
    if (wanted && !enabled) await invoke("plugin:autostart|enable");
    else if (!wanted && enabled) await invoke("plugin:autostart|disable");
  } catch (err) {
    console.error("Failed to init autostart:", err);
  }
}
