import { afterEach, describe, expect, it, vi } from "vitest";
import type { PageEnv } from "./env";
import { SizeAnimator } from "./resize";
import { settle, startPage, useFakeClock } from "./testing";

// A hand-driven frame clock: frames run only when the test says, at the time it says.
function frameClock() {
  let now = 0;
  let nextId = 1;
  const frames = new Map<number, () => void>();
  const env: Pick<PageEnv, "monotonic" | "requestFrame" | "cancelFrame"> = {
    monotonic: () => now,
    requestFrame: (fn) => {
      frames.set(nextId, fn);
      return nextId++;
    },
    cancelFrame: (id) => void frames.delete(id),
  };
  return {
    env,
    pending: () => frames.size,
    frameAt(t: number) {
      now = t;
      const due = [...frames.values()];
      frames.clear();
      due.forEach((f) => f());
    },
    setNow(t: number) {
      now = t;
    },
  };
}

const ease = (t: number) => 1 - (1 - t) ** 3;

describe("SizeAnimator", () => {
  it("sends one whole-number size per frame along the ease-out curve, the exact target last", () => {
    const clock = frameClock();
    const sent: [number, number][] = [];
    const a = new SizeAnimator((w, h) => sent.push([w, h]), clock.env);
    a.animatedResize(146, 30);
    expect(sent).toEqual([]);
    const times = [16, 33, 50, 67, 83, 100, 117, 133, 150, 167, 183, 200, 217, 233, 250];
    for (const t of times) {
      const before = sent.length;
      clock.frameAt(t);
      expect(sent.length).toBe(before + 1);
      const e = ease(Math.min(t / 250, 1));
      expect(sent[sent.length - 1]).toEqual([Math.round(30 + 116 * e), Math.round(7 + 23 * e)]);
    }
    expect(sent.every(([w, h]) => Number.isInteger(w) && Number.isInteger(h))).toBe(true);
    expect(sent[sent.length - 1]).toEqual([146, 30]);
    expect([a.currentW, a.currentH]).toEqual([146, 30]);
    expect(clock.pending()).toBe(0);
  });

  it("repeats a request when the rounded size has not changed, and ends on a late frame", () => {
    const clock = frameClock();
    const sent: [number, number][] = [];
    const a = new SizeAnimator((w, h) => sent.push([w, h]), clock.env);
    a.resizeOverlay(54, 30);
    a.animatedResize(55, 30);
    clock.frameAt(1);
    clock.frameAt(2);
    expect(sent).toEqual([
      [54, 30],
      [54, 30],
      [54, 30],
    ]);
    clock.frameAt(1000);
    expect(sent[sent.length - 1]).toEqual([55, 30]);
    expect(clock.pending()).toBe(0);
  });

  it("an interrupted animation starts from the fractional size reached and cancels the old frames", () => {
    const clock = frameClock();
    const sent: [number, number][] = [];
    const a = new SizeAnimator((w, h) => sent.push([w, h]), clock.env);
    a.animatedResize(146, 30);
    clock.frameAt(40);
    const fw = a.currentW;
    const fh = a.currentH;
    expect(Number.isInteger(fw)).toBe(false);
    expect(fw).toBeCloseTo(30 + 116 * ease(40 / 250), 10);

    a.animatedResize(54, 30); // t0 = 40
    expect(clock.pending()).toBe(1);
    const before = sent.length;
    clock.frameAt(56);
    expect(sent.length).toBe(before + 1); // the cancelled animation sent nothing
    const e = ease(16 / 250);
    expect(sent[sent.length - 1]).toEqual([Math.round(fw + (54 - fw) * e), Math.round(fh + (30 - fh) * e)]);
    clock.frameAt(290);
    expect(sent[sent.length - 1]).toEqual([54, 30]);
  });

  it("resizeOverlay sends once, at once, without a frame", () => {
    const clock = frameClock();
    const sent: [number, number][] = [];
    const a = new SizeAnimator((w, h) => sent.push([w, h]), clock.env);
    a.resizeOverlay(30, 7);
    expect(sent).toEqual([[30, 7]]);
    expect(clock.pending()).toBe(0);
  });
});

describe("the page's resizing through the host", () => {
  afterEach(() => vi.useRealTimers());

  it("recording to transcribing and back never jumps: each step is a small move", () => {
    useFakeClock();
    const { host } = startPage();
    host.emit("overlay:state", "recording");
    vi.advanceTimersByTime(70);
    host.emit("overlay:state", "transcribing");
    vi.advanceTimersByTime(60);
    host.emit("overlay:state", "recording");
    settle();
    const widths = host.sizes().map(([w]) => w);
    expect(widths[0]).toBe(30); // the load's own request
    expect(widths[widths.length - 1]).toBe(146);
    // The largest move one 17 ms frame makes in a 116 px animation; a restart from a state's nominal
    // size instead of the size reached would jump far more.
    const maxStep = Math.ceil(116 * ease(17 / 250)) + 1;
    for (let i = 1; i < widths.length; i++) expect(Math.abs(widths[i] - widths[i - 1])).toBeLessThanOrEqual(maxStep);
  });

  it("one request per animation frame, then silence", () => {
    useFakeClock();
    const { host } = startPage();
    host.emit("overlay:state", "transcribing");
    let frames = 0;
    for (;;) {
      const before = host.sizes().length;
      vi.advanceTimersToNextFrame();
      const added = host.sizes().length - before;
      if (added === 0) break;
      expect(added).toBe(1);
      frames++;
      expect(frames).toBeLessThan(40);
    }
    // 250 ms at one frame per 16 ms.
    expect(frames).toBe(16);
    expect(host.lastSize()).toEqual([54, 30]);
    const done = host.sizes().length;
    vi.advanceTimersByTime(1000);
    expect(host.sizes().length).toBe(done);
  });

  it("a failing resize_overlay changes nothing: the next animation starts from the requested size", async () => {
    useFakeClock();
    const { FakeHost } = await import("./testing");
    const host = new FakeHost();
    host.answers.resize_overlay = () => Promise.reject(new Error("no window"));
    const { page } = startPage({ host });
    host.emit("overlay:state", "recording");
    vi.advanceTimersByTime(100);
    const w = page.size.currentW;
    host.emit("overlay:state", "transcribing");
    vi.advanceTimersToNextFrame();
    expect(host.lastSize()![0]).toBeLessThanOrEqual(Math.round(w));
    settle();
    await Promise.resolve();
    expect(host.lastSize()).toEqual([54, 30]);
    expect([page.size.currentW, page.size.currentH]).toEqual([54, 30]);
  });
});
