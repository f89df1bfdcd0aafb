// The recording meter: 16 bars whose heights follow a smoothed, curve-lifted input level, shaped as an
// arc (taller in the middle) and flickering randomly so a steady voice still looks alive.

import {
  BAR_SMOOTHING,
  LEVEL_CURVE,
  LEVEL_FULL_SCALE,
  LEVEL_SMOOTHING,
  MAX_HEIGHT,
  MIN_BAR_HEIGHT,
  NUM_BARS,
} from "./constants";

export type Bar = { el: HTMLElement; value: number };

// Height factor of bar i: 0.72 at both ends, close to 1 in the middle.
export function barArc(i: number): number {
  return 0.72 + 0.28 * Math.sin((Math.PI * i) / (NUM_BARS - 1));
}

// Maps a smoothed RMS level onto 0..1: full scale from 0.04 up, quiet input lifted by the power curve.
export function normalizeLevel(smoothLevel: number): number {
  return Math.min((smoothLevel / LEVEL_FULL_SCALE) ** LEVEL_CURVE, 1.0);
}

export class LevelMeter {
  smoothLevel = 0;
  readonly bars: Bar[] = [];

  constructor(
    container: HTMLElement,
    private readonly random: () => number,
  ) {
    const doc = container.ownerDocument;
    for (let i = 0; i < NUM_BARS; i++) {
      const el = doc.createElement("div");
      el.className = "bar";
      container.appendChild(el);
      this.bars.push({ el, value: 0 });
    }
  }

  render(rawLevel: number): void {
    this.smoothLevel += (rawLevel - this.smoothLevel) * LEVEL_SMOOTHING;
    const normalized = normalizeLevel(this.smoothLevel);
    this.bars.forEach((bar, i) => {
      const target = normalized * barArc(i) * (0.1 + 0.9 * this.random());
      bar.value += (target - bar.value) * BAR_SMOOTHING;
      bar.el.style.height = `${Math.max(MIN_BAR_HEIGHT, bar.value * MAX_HEIGHT)}px`;
    });
  }

  reset(): void {
    this.smoothLevel = 0;
    for (const bar of this.bars) {
      bar.value = 0;
      bar.el.style.height = `${MIN_BAR_HEIGHT}px`;
    }
  }
}
