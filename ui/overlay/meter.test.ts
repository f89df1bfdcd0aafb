import { afterEach, describe, expect, it, vi } from "vitest";
import { barArc, LevelMeter, normalizeLevel } from "./meter";
import { startPage, useFakeClock } from "./testing";

function meter(random: () => number) {
  const container = document.createElement("div");
  return { m: new LevelMeter(container, random), container };
}

describe("level curve and arc", () => {
  it.each([
    [0, 0],
    [0.004, 0.224],
    [0.01, 0.406],
    [0.04, 1],
    [0.5, 1],
  ])("a smoothed level of %f shows %f of the scale", (level, shown) => {
    expect(normalizeLevel(level)).toBeCloseTo(shown, 3);
  });

  it("the arc is 0.72 at both ends and 0.9985 for the two middle bars", () => {
    expect(barArc(0)).toBeCloseTo(0.72, 10);
    expect(barArc(15)).toBeCloseTo(0.72, 10);
    expect(barArc(7)).toBeCloseTo(0.9985, 4);
    expect(barArc(8)).toBeCloseTo(0.9985, 4);
  });
});

describe("LevelMeter", () => {
  it("creates 16 bars of class bar", () => {
    const { m, container } = meter(() => 0.5);
    expect(container.querySelectorAll(":scope > div.bar")).toHaveLength(16);
    expect(m.bars.every((b) => b.value === 0)).toBe(true);
  });

  it("smooths the level by 0.45 per call and each bar by 0.45 towards its target, unrounded", () => {
    const r = [0, 0.999, 0.25, 0.5, 0.75];
    let n = 0;
    const { m } = meter(() => r[n++ % r.length]);
    m.render(0.02);
    expect(m.smoothLevel).toBeCloseTo(0.009, 12);
    m.render(0.02);
    expect(m.smoothLevel).toBeCloseTo(0.009 + 0.011 * 0.45, 12);

    // Replay the same random sequence to compute the expected bar values.
    n = 0;
    const values = new Array(16).fill(0);
    for (const level of [0.009, 0.009 + 0.011 * 0.45]) {
      for (let i = 0; i < 16; i++) {
        const target = normalizeLevel(level) * barArc(i) * (0.1 + 0.9 * r[n++ % r.length]);
        values[i] += (target - values[i]) * 0.45;
      }
    }
    m.bars.forEach((b, i) => {
      expect(b.value).toBeCloseTo(values[i], 12);
      expect(parseFloat(b.el.style.height)).toBeCloseTo(Math.max(3, values[i] * 22), 9);
      expect(b.el.style.height).toBe(`${Math.max(3, b.value * 22)}px`);
    });
    expect(m.bars.some((b) => !Number.isInteger(parseFloat(b.el.style.height)))).toBe(true);
  });

  it("a loud constant level drives the meter to full scale and never past 22 × arc", () => {
    const { m } = meter(() => 0.999999);
    for (let i = 0; i < 200; i++) m.render(0.2);
    const heights = m.bars.map((b) => parseFloat(b.el.style.height));
    heights.forEach((h, i) => {
      expect(h).toBeLessThanOrEqual(22 * barArc(i));
      expect(h).toBeGreaterThan(22 * barArc(i) * 0.999);
    });
    expect(heights[0]).toBeCloseTo(15.84, 2);
    expect(heights[15]).toBeCloseTo(15.84, 2);
    expect(Math.max(...heights)).toBeLessThan(22);
  });

  it("silence keeps every bar at the 3 px floor", () => {
    const { m } = meter(() => 0.999);
    m.render(0);
    expect(m.bars.every((b) => b.el.style.height === "3px")).toBe(true);
  });
});

describe("the meter in the page", () => {
  afterEach(() => vi.useRealTimers());

  it("audio:level outside recording changes nothing", () => {
    useFakeClock();
    const { host, page } = startPage();
    for (const s of ["idle", "transcribing"]) {
      host.emit("overlay:state", s);
      host.emit("audio:level", 0.3);
      expect(page.meter.smoothLevel).toBe(0);
      expect(page.meter.bars.every((b) => b.value === 0)).toBe(true);
    }
  });

  it("levels move the bars while recording; leaving recording puts every bar at 3 px", () => {
    useFakeClock();
    const { host, page } = startPage();
    host.emit("overlay:state", "recording");
    host.emit("audio:level", 0.05);
    host.emit("audio:level", 0.05);
    expect(page.meter.bars.every((b) => parseFloat(b.el.style.height) > 3)).toBe(true);
    host.emit("overlay:state", "transcribing");
    expect(page.meter.smoothLevel).toBe(0);
    expect(page.meter.bars.every((b) => b.value === 0 && b.el.style.height === "3px")).toBe(true);
  });

  it("a level that is not a finite number is dropped and does not stop the meter", () => {
    useFakeClock();
    const { host, page } = startPage();
    host.emit("overlay:state", "recording");
    host.emit("audio:level", 0.02);
    const level = page.meter.smoothLevel;
    for (const p of ["0.5", null, { rms: 1 }]) host.emit("audio:level", p);
    expect(page.meter.smoothLevel).toBe(level);
    host.emit("audio:level", 0.02);
    expect(page.meter.smoothLevel).toBeGreaterThan(level);
  });

  it("the 50 ms tick decays the level by 0.964 per tick, to about half in 19 ticks", () => {
    useFakeClock();
    const { host, page } = startPage();
    vi.advanceTimersByTime(25); // off the tick grid
    host.emit("overlay:state", "recording");
    host.emit("audio:level", 0.1);
    const start = page.meter.smoothLevel;
    vi.advanceTimersByTime(25);
    expect(page.meter.smoothLevel).toBeCloseTo(start * 0.964, 12);
    vi.advanceTimersByTime(18 * 50);
    expect(page.meter.smoothLevel / start).toBeCloseTo(0.964 ** 19, 10);
    expect(page.meter.smoothLevel / start).toBeLessThan(0.5);
    expect(page.meter.smoothLevel / start).toBeGreaterThan(0.49);
  });

  it("the tick runs without a host", () => {
    useFakeClock();
    const { page } = startPage({ host: null });
    page.setState("recording");
    page.renderLevel(0.1);
    const start = page.meter.smoothLevel;
    vi.advanceTimersByTime(100);
    expect(page.meter.smoothLevel).toBeCloseTo(start * 0.964 ** 2, 12);
  });
});
