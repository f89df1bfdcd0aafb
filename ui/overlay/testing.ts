// Test fixtures: the real page template mounted into jsdom, a fake host global object, and a page
// driven by Vitest's fake timers (timeouts, intervals, wall clock, monotonic clock, animation frames).
/// <reference types="vite/client" />
import { vi } from "vitest";
import { browserEnv, type PageEnv } from "./env";
import type { HostEvent, OverlayHost } from "./host";
import { findElements, OverlayPage } from "./page";

import template from "./overlay.html?raw";

export const TEMPLATE: string = template;

export function mountTemplate(doc: Document = document): void {
  const inner = /<html[^>]*>([\s\S]*)<\/html>/i.exec(TEMPLATE);
  if (!inner) throw new Error("template has no html element");
  doc.documentElement.innerHTML = inner[1];
  doc.documentElement.removeAttribute("data-theme");
}

export type Call = { cmd: string; args: Record<string, unknown> | undefined };

export class FakeHost implements OverlayHost {
  readonly calls: Call[] = [];
  readonly listened: string[] = [];
  private readonly handlers = new Map<string, (e: HostEvent) => void>();
  answers: Record<string, () => Promise<unknown>> = {};

  core = {
    invoke: (cmd: string, args?: Record<string, unknown>): Promise<unknown> => {
      this.calls.push({ cmd, args });
      const answer = this.answers[cmd];
      return answer ? answer() : Promise.resolve(null);
    },
  };

  event = {
    listen: (name: string, handler: (e: HostEvent) => void): Promise<unknown> => {
      this.listened.push(name);
      this.handlers.set(name, handler);
      return Promise.resolve(() => this.handlers.delete(name));
    },
  };

  emit(name: string, payload?: unknown): void {
    const h = this.handlers.get(name);
    if (!h) throw new Error(`no listener for ${name}`);
    h({ event: name, id: 1, payload: payload ?? null });
  }

  commands(cmd: string): Call[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  sizes(): [number, number][] {
    return this.commands("resize_overlay").map((c) => [c.args!.width as number, c.args!.height as number]);
  }

  lastSize(): [number, number] | undefined {
    const s = this.sizes();
    return s[s.length - 1];
  }
}

export function useFakeClock(): void {
  vi.useFakeTimers({
    toFake: [
      "setTimeout",
      "clearTimeout",
      "setInterval",
      "clearInterval",
      "Date",
      "performance",
      "requestAnimationFrame",
      "cancelAnimationFrame",
    ],
    now: 1_700_000_000_000,
  });
}

// Gives the measuring box a deterministic layout: 6 px per character, the spinner box 14 px, the 6 px
// gap between two children and 12 px padding on each side (jsdom lays nothing out).
export function fakeMeasuring(doc: Document = document, charWidth = 6): void {
  const box = doc.getElementById("measure")!;
  Object.defineProperty(box, "scrollWidth", {
    configurable: true,
    get() {
      let w = 24;
      const kids = Array.from(box.children) as HTMLElement[];
      kids.forEach((k, i) => {
        if (i > 0) w += 6;
        w += k.tagName === "SPAN" ? (k.textContent ?? "").length * charWidth : parseFloat(k.style.width);
      });
      return w;
    },
  });
}

export function textWidth(text: string, spinner: boolean): number {
  return 24 + text.length * 6 + (spinner ? 20 : 0) + 2;
}

export type Harness = { page: OverlayPage; host: FakeHost; env: PageEnv; pill: HTMLElement };

// A loaded page on the mounted template, with a fixed random source unless one is given.
export function startPage(opts: { random?: () => number; host?: FakeHost | null } = {}): Harness {
  mountTemplate();
  fakeMeasuring();
  const host = opts.host === undefined ? new FakeHost() : opts.host;
  const env: PageEnv = { ...browserEnv(), random: opts.random ?? (() => 0.5) };
  const page = new OverlayPage(findElements(document), host, env);
  page.load();
  return { page, host: host ?? new FakeHost(), env, pill: document.getElementById("pill")! };
}

// Lets a running size animation finish.
export function settle(): void {
  vi.advanceTimersByTime(400);
}
