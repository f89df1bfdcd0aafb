import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeNative, type FakeNative } from "../test/fakes";
import { PermissionScreen } from "./PermissionScreen";

let native: FakeNative;
beforeEach(() => {
  vi.useFakeTimers();
  native = installFakeNative({ open_accessibility_settings: () => null, restart_app: () => null });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

describe("PermissionScreen", () => {
  it("requests, checks after 500 ms, and offers restart and continue when nothing was granted", async () => {
    native.commands.check_accessibility_permission = () => false;
    const granted = vi.fn();
    render(<PermissionScreen onPermissionGranted={granted} />);
    await act(async () => fireEvent.click(button("Request Permission")));
    expect(native.callsOf("open_accessibility_settings")).toHaveLength(1);
    fireEvent.click(button("I've enabled it"));
    expect(button("Checking...").disabled).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(400));
    expect(native.callsOf("check_accessibility_permission")).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(screen.getByText("Permission not detected yet.")).toBeTruthy();
    fireEvent.click(button("Restart app"));
    expect(button("Restarting...").disabled).toBe(true);
    expect(native.callsOf("restart_app")).toHaveLength(1);
    fireEvent.click(button("Continue anyway"));
    expect(granted).toHaveBeenCalledTimes(1);
  });

  it("passes once the check finds the permission", async () => {
    native.commands.check_accessibility_permission = () => true;
    const granted = vi.fn();
    render(<PermissionScreen onPermissionGranted={granted} />);
    await act(async () => fireEvent.click(button("Request Permission")));
    fireEvent.click(button("I've enabled it"));
    await act(() => vi.advanceTimersByTimeAsync(600));
    expect(granted).toHaveBeenCalledTimes(1);
  });
});
