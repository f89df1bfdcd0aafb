import { afterEach, describe, expect, it, vi } from "vitest";
import { findHost } from "./host";
import { startOverlayPage } from "./page";
import { FakeHost, fakeMeasuring, mountTemplate, startPage, useFakeClock } from "./testing";

const EVENTS = ["audio:level", "overlay:state", "overlay:theme", "overlay:message", "overlay:unlock"];
const theme = () => document.documentElement.getAttribute("data-theme");

afterEach(() => {
  vi.useRealTimers();
  delete (window as { __VOCARIA_HOST__?: unknown }).__VOCARIA_HOST__;
});

describe("load", () => {
  it("registers the five listeners in order without waiting, then theme, first size and show", () => {
    useFakeClock();
    const host = new FakeHost();
    // Registrations that never settle must not hold anything up.
    host.event.listen = (name) => {
      host.listened.push(name);
      return new Promise(() => {});
    };
    const { pill } = startPage({ host });
    expect(host.listened).toEqual(EVENTS);
    expect(host.calls).toEqual([
      { cmd: "get_indicator_theme", args: undefined },
      { cmd: "resize_overlay", args: { width: 30, height: 7 } },
    ]);
    expect(pill.className).toBe("idle");
    expect(document.querySelectorAll("#layer-recording > .bar")).toHaveLength(16);
    vi.advanceTimersByTime(99);
    expect(host.commands("show_overlay")).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(host.commands("show_overlay")).toHaveLength(1);
    vi.advanceTimersByTime(5000);
    expect(host.calls).toHaveLength(3);
  });

  it.each([
    ["dark", "dark"],
    ["light", "light"],
    ["system", null],
    ["sepia", "sepia"],
  ])("the theme answer %s sets data-theme to %s", async (answer, attr) => {
    const host = new FakeHost();
    host.answers.get_indicator_theme = () => Promise.resolve(answer);
    startPage({ host });
    expect(theme()).toBeNull(); // follows the system until the answer arrives
    await Promise.resolve();
    await Promise.resolve();
    expect(theme()).toBe(attr);
  });

  it("overlay:theme switches the root attribute both ways", () => {
    const { host } = startPage();
    host.emit("overlay:theme", "dark");
    expect(theme()).toBe("dark");
    host.emit("overlay:theme", "system");
    expect(theme()).toBeNull();
    host.emit("overlay:theme", "light");
    expect(theme()).toBe("light");
  });

  it("failing and throwing calls change nothing and leave no unhandled rejection", async () => {
    useFakeClock();
    const host = new FakeHost();
    host.answers.get_indicator_theme = () => Promise.reject(new Error("boom"));
    host.answers.show_overlay = () => {
      throw new Error("sync boom");
    };
    const listen = host.event.listen;
    host.event.listen = (name, h) => (name === "audio:level" ? Promise.reject(new Error("denied")) : listen(name, h));
    const { pill } = startPage({ host });
    vi.advanceTimersByTime(100);
    await Promise.resolve();
    expect(theme()).toBeNull();
    host.emit("overlay:state", "transcribing");
    expect(pill.className).toBe("transcribing");
  });

  it("without the global object nothing is registered or called, and the pill stays idle", () => {
    useFakeClock();
    mountTemplate();
    fakeMeasuring();
    const page = startOverlayPage(window);
    vi.advanceTimersByTime(1000);
    expect(page.state).toBe("idle");
    expect(document.getElementById("pill")!.className).toBe("idle");
    expect(document.querySelectorAll(".bar")).toHaveLength(16);
  });

  it("uses the host's global object when it is there", () => {
    mountTemplate();
    const host = new FakeHost();
    (window as { __VOCARIA_HOST__?: unknown }).__VOCARIA_HOST__ = host;
    startOverlayPage(window);
    expect(host.listened).toEqual(EVENTS);
  });

  it.each([
    [undefined, false],
    [null, false],
    [{}, false],
    [{ core: {}, event: {} }, false],
    [{ core: { invoke: () => {} } }, false],
    [{ core: { invoke: () => {} }, event: { listen: () => {} } }, true],
  ])("findHost(%j) finds a host: %s", (value, found) => {
    (window as { __VOCARIA_HOST__?: unknown }).__VOCARIA_HOST__ = value;
    expect(findHost(window) !== null).toBe(found);
  });
});
