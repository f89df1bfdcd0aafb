import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeNative, installFakeService, reply, type FakeNative, type FakeService } from "../test/fakes";
import { UPDATE_CHECK_INTERVAL_MS, UpdateBanner, isNewerVersion } from "./UpdateBanner";

describe("isNewerVersion", () => {
  it.each([
    ["0.1.10", "0.1.9", true],
    ["0.2", "0.1.9", true],
    ["0.1.9", "0.1.9", false],
    ["0.1.10-beta", "0.1.9", true],
    ["0.1.9.5", "0.1.9", false],
    ["0.1.8", "0.1.9", false],
    ["1", "0.9.9", true],
    ["0.1", "0.1.0", false],
    ["x.2.0", "0.1.0", true],
    ["v1.0.0", "0.1.0", false],
    ["", "0.0.1", false],
  ])("%j against %j is %s", (candidate, current, newer) => {
    expect(isNewerVersion(candidate, current)).toBe(newer);
  });
});

describe("UpdateBanner", () => {
  let native: FakeNative;
  let service: FakeService;
  let latest: () => Response;

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2026-03-01T08:00:00Z"));
    Object.defineProperty(document, "visibilityState", { value: "visible", configurable: true });
    native = installFakeNative({ "plugin:app|version": () => "0.1.9", "plugin:opener|open_url": () => null });
    latest = () => reply(200, { version: "0.1.9" });
    service = installFakeService({ "GET /api/v1/desktop/latest": () => latest() });
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  const becomeVisible = async () => {
    await act(async () => {
      document.dispatchEvent(new Event("visibilitychange"));
    });
  };
  const checks = () => service.to("/api/v1/desktop/latest").length;

  it("checks at once without authorisation and draws nothing for the same version", async () => {
    await act(async () => {
      render(<UpdateBanner buildWebUrl={(p) => "https://web.test" + p} />);
    });
    expect(checks()).toBe(1);
    expect(service.requests[0].headers.authorization).toBeUndefined();
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("checks again on becoming visible only after four hours, and draws a newer version", async () => {
    await act(async () => {
      render(<UpdateBanner buildWebUrl={(p) => "https://web.test" + p} />);
    });
    vi.setSystemTime(Date.now() + UPDATE_CHECK_INTERVAL_MS - 1000);
    await becomeVisible();
    expect(checks()).toBe(1);
    latest = () => reply(200, { version: "0.1.10" });
    vi.setSystemTime(Date.now() + 2000);
    await becomeVisible();
    expect(checks()).toBe(2);
    const banner = screen.getByRole("button");
    expect(banner.textContent).toBe("New version 0.1.10 available \u2014 update now");
    fireEvent.click(banner);
    expect(native.callsOf("plugin:opener|open_url")).toEqual([{ url: "https://web.test/download" }]);
  });

  it.each([
    ["404", () => reply(404, { error: "not found" })],
    ["no version", () => reply(200, { version: "" })],
  ])("a reply with %s leaves the next visibility change free to check", async (_name, route) => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    latest = route;
    await act(async () => {
      render(<UpdateBanner buildWebUrl={(p) => p} />);
    });
    await becomeVisible();
    expect(checks()).toBe(2);
    expect(errors).not.toHaveBeenCalled();
    expect(screen.queryByRole("button")).toBeNull();
    errors.mockRestore();
  });

  it("logs a failed check and stays as it was", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    latest = () => reply(200, "<html>");
    await act(async () => {
      render(<UpdateBanner buildWebUrl={(p) => p} />);
    });
    expect(errors).toHaveBeenCalledWith("Update check failed", expect.any(SyntaxError));
    expect(screen.queryByRole("button")).toBeNull();
    errors.mockRestore();
  });
});
