// The window's size: the page decides it and asks the host for it, animating between sizes with an
// ease-out cubic so the pill grows smoothly instead of jumping.

import { RESIZE_MS } from "./constants";
import type { PageEnv } from "./env";

export type SendSize = (width: number, height: number) => void;

export class SizeAnimator {
  /** The size last requested; fractional while an animation runs. */
  currentW = 30;
  currentH = 7;
  private resizeAnim: number | null = null;

  constructor(
    private readonly send: SendSize,
    private readonly env: Pick<PageEnv, "monotonic" | "requestFrame" | "cancelFrame">,
  ) {}

  get animating(): boolean {
    return this.resizeAnim !== null;
  }

  // Jumps to a size at once, without animation.
  resizeOverlay(w: number, h: number): void {
    this.currentW = w;
    this.currentH = h;
    this.send(w, h);
  }

  // Animates from wherever the last request left the window (an interrupted animation leaves a
  // fractional size) to the target. One request per frame, also when the rounded size repeats; the
  // last frame sends the target exactly.
  animatedResize(targetW: number, targetH: number): void {
    if (this.resizeAnim !== null) {
      this.env.cancelFrame(this.resizeAnim);
      this.resizeAnim = null;
    }
    const startW = this.currentW;
    const startH = this.currentH;
    const t0 = this.env.monotonic();
    const step = () => {
      const t = Math.min((this.env.monotonic() - t0) / RESIZE_MS, 1);
      if (t >= 1) {
        this.currentW = targetW;
        this.currentH = targetH;
      } else {
        const e = 1 - (1 - t) ** 3;
        this.currentW = startW + (targetW - startW) * e;
        this.currentH = startH + (targetH - startH) * e;
      }
      this.send(Math.round(this.currentW), Math.round(this.currentH));
      this.resizeAnim = t < 1 ? this.env.requestFrame(step) : null;
    };
    this.resizeAnim = this.env.requestFrame(step);
  }
}
