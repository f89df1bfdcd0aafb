// @vitest-environment node
// The shipped page: one document that loads nothing else, whose inline script is the bundled page.
// (The bundler needs Node's own typed arrays, so this file runs outside the shared jsdom environment and
// builds its own window for the document.)
import { beforeAll, describe, expect, it } from "vitest";
import { renderOverlay } from "../scripts/build-overlay.mjs";
import { FakeHost } from "./testing";

type Win = Window & typeof globalThis & { __VOCARIA_HOST__?: unknown };
let html: string;
let JSDOM: new (html: string, options?: Record<string, unknown>) => { window: Win };

beforeAll(async () => {
  html = await renderOverlay();
  const jsdomModule: string = "jsdom";
  ({ JSDOM } = await import(/* @vite-ignore */ jsdomModule));
}, 60_000);

describe("built overlay.html", () => {
  it("is self-contained: one inline script, one style block, no references to other files", () => {
    expect(html.match(/<script\b/gi)).toHaveLength(1);
    expect(html).toMatch(/<script>/);
    expect(html.match(/<style\b/gi)).toHaveLength(1);
    expect(html).not.toMatch(/\s(src|href)\s*=/i);
    expect(html).not.toMatch(/<link\b|<img\b|@import|@font-face|url\(/i);
    expect(html).not.toContain("<!-- overlay-script -->");
    expect(html).toContain('<meta charset="utf-8">');
  });

  it("runs its inline script against the host's global object, once the body is there", async () => {
    const host = new FakeHost();
    const { window } = new JSDOM(html, {
      runScripts: "dangerously",
      pretendToBeVisual: true,
      beforeParse(win: Win) {
        win.__VOCARIA_HOST__ = host;
      },
    });
    const doc = window.document;
    if (doc.readyState === "loading") {
      expect(host.listened).toEqual([]); // the script in the head waits for the body
      await new Promise((resolve) => doc.addEventListener("DOMContentLoaded", resolve));
    }
    expect(Array.from(doc.body.children).map((e) => e.id)).toEqual(["pill", "measure"]);
    expect(doc.querySelector(".refresh-text")!.textContent).toBe("Sessie vernieuwen…");
    expect(host.listened).toEqual(["audio:level", "overlay:state", "overlay:theme", "overlay:message", "overlay:unlock"]);
    expect(host.calls[1]).toEqual({ cmd: "resize_overlay", args: { width: 30, height: 7 } });
    expect(doc.querySelectorAll("#layer-recording > .bar")).toHaveLength(16);
    host.emit("overlay:state", "recording");
    expect(doc.getElementById("pill")!.className).toBe("recording");
    window.close();
  });
});
