import { act, cleanup, render } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import type { ServiceApi } from "../dictation/deps";
import { FakeHost, flush } from "../dictation/fakeHost";
import { useSettings, type UseSettings } from "./useSettings";

afterEach(cleanup);

it("syncs start at login at mount and after a change, and keeps the references current", async () => {
  localStorage.clear();
  localStorage.setItem("vocaria:enhancement_level", "LIGHT");
  const host = new FakeHost();
  let registered = false;
  host.on("plugin:autostart|is_enabled", () => registered);
  host.on("plugin:autostart|enable", () => void (registered = true));
  host.on("plugin:autostart|disable", () => void (registered = false));
  let s!: UseSettings;
  function Page() {
    s = useSettings({
      host,
      service: { request: vi.fn(async () => null) } as ServiceApi,
      setScreen: vi.fn(),
      registerHotkey: vi.fn(async () => {}),
      autoConfigureFn: vi.fn(async () => false),
    });
    return null;
  }
  render(<Page />);
  await act(flush);
  expect(registered).toBe(true);
  expect(s.settings.enhancementLevel).toBe("LIGHT");

  await act(async () => s.handlers.onAutostartChange(false));
  await act(flush);
  expect(registered).toBe(false);
  expect(s.settings.isAutostart).toBe(false);
  expect(localStorage.getItem("vocaria:autostart")).toBe("false");

  await act(async () => s.handlers.onEnhancementLevelChange("HEAVY"));
  await act(async () => s.handlers.onInsertMethodChange("clipboard"));
  expect(s.enhancementLevelRef.current).toBe("HEAVY");
  expect(s.insertMethodRef.current).toBe("clipboard");
  expect(s.settings.insertMethod).toBe("clipboard");
});
