import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeHost, flush } from "../dictation/fakeHost";
import { SettingsModal, type SettingsModalProps } from "./SettingsModal";

afterEach(cleanup);

function open(overrides: Partial<SettingsModalProps> = {}) {
  const host = new FakeHost();
  const props: SettingsModalProps = {
    isOpen: true,
    onClose: vi.fn(),
    version: "1.2.3",
    onDeleteAccount: vi.fn(),
    host,
    mac: false,
    shortcut: "CommandOrControl+Shift+Space",
    insertMethod: "clipboard",
    appTheme: "system",
    indicatorTheme: "dark",
    isAutostart: true,
    enhancementLevel: "STANDARD",
    writingStyle: "AUTO",
    preferredLanguage: "auto",
    onShortcutChange: vi.fn(),
    onInsertMethodChange: vi.fn(),
    onAppThemeChange: vi.fn(),
    onIndicatorThemeChange: vi.fn(),
    onAutostartChange: vi.fn(),
    onEnhancementLevelChange: vi.fn(),
    onWritingStyleChange: vi.fn(),
    onPreferredLanguageChange: vi.fn(),
    ...overrides,
  };
  const view = render(<SettingsModal {...props} />);
  return { host, props, ...view };
}

function choose(label: string, option: RegExp) {
  const column = screen.getByText(label, { selector: ".setting-label-small" }).parentElement!;
  fireEvent.click(within(column).getByRole("button"));
  fireEvent.click(within(column).getByRole("option", { name: option }));
}

const caps = () => [...document.querySelectorAll(".shortcut-input .key-cap")].map((k) => k.textContent);
const field = () => screen.getByRole("textbox", { name: "Shortcut" });

describe("Settings dialog", () => {
  it("lists every setting in order with the version line", () => {
    open();
    expect([...document.querySelectorAll(".setting-label-small")].map((l) => l.textContent).slice(0, 8)).toEqual([
      "Shortcut",
      "Insert Method",
      "App Theme",
      "Indicator Theme",
      "Start at Login",
      "Enhancement",
      "Writing Style",
      "Language",
    ]);
    expect(screen.getByText("Vocaria v1.2.3")).toBeTruthy();
    expect([...document.querySelectorAll(".shortcut-box .key-cap")].map((k) => k.textContent)).toEqual([
      "Ctrl",
      "\u21e7",
      "\u2423",
    ]);
  });

  it("hides the version line when it is unknown and refreshes the permission flag on opening", () => {
    const { host } = open({ version: null });
    expect(screen.queryByText(/Vocaria v/)).toBeNull();
    expect(host.callsOf("check_accessibility_permission")).toHaveLength(1);
  });

  it("passes dropdown choices and flips Start at Login", () => {
    const { props } = open();
    choose("Language", /Frysk/);
    expect(props.onPreferredLanguageChange).toHaveBeenCalledWith("fy");
    choose("Enhancement", /Heavy/);
    expect(props.onEnhancementLevelChange).toHaveBeenCalledWith("HEAVY");
    fireEvent.click(screen.getByRole("button", { name: "Start at Login" }));
    expect(props.onAutostartChange).toHaveBeenCalledWith(false);
  });

  it("on macOS a switch to typing without permission opens the system settings", async () => {
    const { host, props } = open({ mac: true });
    host.on("check_accessibility_permission", () => false);
    choose("Insert Method", /Type at Cursor/);
    await act(flush);
    expect(props.onInsertMethodChange).toHaveBeenCalledWith("typing");
    expect(host.callsOf("open_accessibility_settings")).toHaveLength(1);
  });
});

describe("shortcut capture", () => {
  it("captures Ctrl+Shift+K and saves it on the mouse press", async () => {
    const { host, props } = open();
    fireEvent.click(document.querySelector(".shortcut-box")!);
    await act(flush);
    expect(host.commands()).toContain("start_shortcut_capture");
    expect(document.activeElement).toBe(field());
    expect(screen.getByText("Press...")).toBeTruthy();
    const save = screen.getByTitle("Save shortcut") as HTMLButtonElement;
    expect(save.disabled).toBe(true);

    fireEvent.keyDown(field(), { key: "Control", ctrlKey: true });
    expect(caps()).toEqual(["Ctrl"]);
    fireEvent.keyDown(field(), { key: "K", ctrlKey: true, shiftKey: true });
    expect(caps()).toEqual(["Ctrl", "\u21e7", "K"]);
    fireEvent.keyUp(field(), { key: "K", ctrlKey: true, shiftKey: true });
    expect(caps()).toEqual(["Ctrl", "\u21e7", "K"]);
    expect(save.disabled).toBe(false);

    fireEvent.mouseDown(save);
    expect(props.onShortcutChange).toHaveBeenCalledWith("CommandOrControl+Shift+K");
    expect(host.commands()).toContain("stop_shortcut_capture");
    expect(document.querySelector(".shortcut-input")).toBeNull();
    await act(flush);
    expect(host.listenerCount("shortcut-capture:fn")).toBe(0);
  });

  it("Escape ends without a change; a lone letter is not taken; key up shows held modifiers", async () => {
    const { host, props } = open();
    fireEvent.click(document.querySelector(".shortcut-box")!);
    fireEvent.keyDown(field(), { key: "k" });
    expect(screen.getByText("Press...")).toBeTruthy();
    fireEvent.keyDown(field(), { key: "Alt", altKey: true });
    fireEvent.keyUp(field(), { key: "Shift", altKey: true });
    expect(caps()).toEqual(["Alt"]);
    fireEvent.keyDown(field(), { key: "Escape" });
    expect(props.onShortcutChange).not.toHaveBeenCalled();
    expect(host.commands().filter((c) => c === "stop_shortcut_capture")).toHaveLength(1);
    expect(document.querySelector(".shortcut-box")).not.toBeNull();
  });

  it("the Fn key reported by the native side is captured as fn", async () => {
    const { host, props } = open();
    fireEvent.click(document.querySelector(".shortcut-box")!);
    await act(flush);
    await act(async () => host.fire("shortcut-capture:fn"));
    expect(caps()).toEqual(["fn"]);
    fireEvent.mouseDown(screen.getByTitle("Save shortcut"));
    expect(props.onShortcutChange).toHaveBeenCalledWith("fn");
  });

  it("stays active while the dialog is closed and reopened, and ends with the page", () => {
    const { props, rerender, unmount, host } = open();
    fireEvent.click(document.querySelector(".shortcut-box")!);
    fireEvent.keyDown(field(), { key: "F9" });
    rerender(<SettingsModal {...props} isOpen={false} />);
    rerender(<SettingsModal {...props} isOpen />);
    expect(caps()).toEqual(["F9"]);
    expect(host.callsOf("stop_shortcut_capture")).toHaveLength(0);
    unmount();
    expect(host.callsOf("stop_shortcut_capture")).toHaveLength(1);
  });
});
