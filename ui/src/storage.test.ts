import { beforeEach, describe, expect, it } from "vitest";
import { KEYS, isFreshInstall, readSettings } from "./storage";

beforeEach(() => localStorage.clear());

describe("stored settings", () => {
  it("uses defaults for absent and empty values and stored values as they are", () => {
    localStorage.setItem(KEYS.shortcut, "");
    localStorage.setItem(KEYS.insertMethod, "clipboard");
    localStorage.setItem(KEYS.enhancementLevel, "odd-value");
    expect(readSettings()).toEqual({
      shortcut: "CommandOrControl+Shift+Space",
      insertMethod: "clipboard",
      enhancementLevel: "odd-value",
      appTheme: "system",
      indicatorTheme: "system",
      isAutostart: true,
      writingStyle: "AUTO",
      preferredLanguage: "auto",
    });
  });

  it.each([
    [null, true],
    ["", true],
    ["true", true],
    ["false", false],
    ["TRUE", false],
    ["yes", false],
  ])("start at login stored as %j reads %s", (value, on) => {
    if (value !== null) localStorage.setItem(KEYS.autostart, value);
    expect(readSettings().isAutostart).toBe(on);
  });

  it("counts any present first-run key, even empty, and ignores the others", () => {
    localStorage.setItem(KEYS.insertMethod, "typing");
    localStorage.setItem(KEYS.authToken, "t");
    expect(isFreshInstall()).toBe(true);
    localStorage.setItem(KEYS.indicatorTheme, "");
    expect(isFreshInstall()).toBe(false);
  });
});
