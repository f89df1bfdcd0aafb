// Fixed figures of the indicator pill. Sizes are logical pixels and include the 1 px border on each side.

export const NUM_BARS = 16;
export const MAX_HEIGHT = 22;
export const MIN_BAR_HEIGHT = 3;

export type Size = { w: number; h: number };

export const SIZES: Readonly<Record<string, Size>> = Object.freeze({
  idle: { w: 30, h: 7 },
  recording: { w: 146, h: 30 },
  transcribing: { w: 54, h: 30 },
});

export const MESSAGE_HEIGHT = 30;
export const RESIZE_MS = 250;
export const DEFAULT_MESSAGE_HOLD_MS = 3000;
export const TEXT_SWAP_MS = 200;
export const DECAY_TICK_MS = 50;
export const DECAY_FACTOR = 0.92;
export const SHOW_DELAY_MS = 100;

// Level meter shaping.
export const LEVEL_SMOOTHING = 0.45;
export const LEVEL_FULL_SCALE = 0.04;
export const LEVEL_CURVE = 0.65;
export const BAR_SMOOTHING = 0.45;

export const REFRESH_TEXT = "Sessie vernieuwen…";
