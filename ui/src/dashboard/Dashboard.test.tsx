import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createServiceApi } from "../dictation/deps";
import { FakeHost, flush } from "../dictation/fakeHost";
import { Dashboard, type DashboardProps } from "./Dashboard";
import { dashboardProps } from "./testProps";
import type { Settings } from "../storage";
import { transcriptionView } from "./transcriptions";

const json = (value: unknown, status = 200) => Response.json(value, { status });

function setup(
  opts: {
    token?: string | null;
    reply?: () => Promise<Response>;
    props?: Partial<DashboardProps>;
    settings?: Partial<Settings>;
  } = {},
) {
  const host = new FakeHost();
  host.on("get_auth_token", () => (opts.token === undefined ? "tok" : opts.token));
  host.on("plugin:app|version", () => "0.1.9");
  const fetchFn = vi.fn(opts.reply ?? (async () => json({ data: [] })));
  const service = createServiceApi(host, "https://api.test/api/v1", fetchFn as unknown as typeof fetch);
  localStorage.clear();
  const props = { ...dashboardProps(host, service, localStorage, opts.settings), ...opts.props };
  const view = render(<Dashboard {...props} />);
  return { host, fetchFn, props, ...view };
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("recent transcriptions", () => {
  it("shows placeholders, then the items in the service's order", async () => {
    let answer!: (r: Response) => void;
    const { fetchFn } = setup({ reply: () => new Promise((r) => (answer = r)) });
    expect(screen.getAllByTestId("transcription-placeholder")).toHaveLength(3);
    await flush();
    expect(fetchFn).toHaveBeenCalledWith("https://api.test/api/v1/transcriptions?limit=5", {
      method: "GET",
      headers: { Authorization: "Bearer tok" },
      body: undefined,
      signal: expect.any(AbortSignal),
    });
    await act(async () =>
      answer(
        json({
          data: [
            { id: "a", polished_text: "Second", processing_ms: 2460, created_at: "2026-01-01T10:05:00Z" },
            { id: "b", rawTranscript: "raw only", processingMs: 900, status: "FAILED" },
            { id: "c", status: "TIMEOUT", processingMs: 30000 },
            { id: "d" },
          ],
        }),
      ),
    );
    expect(screen.queryAllByTestId("transcription-placeholder")).toHaveLength(0);
    const rows = document.querySelectorAll(".transcription-item");
    expect([...rows].map((r) => r.querySelector(".transcription-text")?.textContent)).toEqual([
      "Second",
      "raw only",
      "\u2014",
      "\u2014",
    ]);
    expect(rows[0].querySelector(".transcription-badge")?.textContent).toBe(" 2.5s");
    const colour = (row: Element, label: string) =>
      (within(row as HTMLElement).getByLabelText(label) as unknown as SVGElement).style.color;
    expect(colour(rows[0], "completed")).toBe("var(--success)");
    expect(colour(rows[1], "failed")).toBe("var(--danger)");
    expect(colour(rows[2], "timed out")).toBe("var(--text-muted)");
    expect(rows[1].querySelector(".transcription-badge")?.textContent).toBe(" 0.9s");
    expect(rows[2].querySelector(".transcription-badge")?.textContent).toBe(" 30.0s");
    expect(rows[3].querySelector(".transcription-badge")).toBeNull();
  });

  it("refetches on every finished transcription and keeps the list when a fetch fails", async () => {
    const replies = [
      async () => json({ data: [{ id: "1", polishedText: "one" }] }),
      async () => {
        throw new TypeError("offline");
      },
      async () => json({ error: "x" }, 500),
      async () => json({ data: [{ id: "2", polishedText: "two" }] }),
    ];
    const spy = vi.spyOn(console, "error").mockImplementation(() => {});
    const { host, fetchFn } = setup({ reply: () => replies.shift()!() });
    await act(flush);
    expect(screen.getByText("one")).toBeTruthy();
    await act(async () => host.fire("transcribe:done", { id: "x" }));
    await act(flush);
    expect(spy).toHaveBeenCalledWith("Failed to fetch transcriptions", expect.any(TypeError));
    expect(screen.getByText("one")).toBeTruthy();
    await act(async () => host.fire("transcribe:done", null));
    await act(flush);
    expect(screen.getByText("one")).toBeTruthy();
    await act(async () => host.fire("transcribe:done", null));
    await act(flush);
    expect(screen.getByText("two")).toBeTruthy();
    expect(fetchFn).toHaveBeenCalledTimes(4);
  });

  it("leaves out and logs the items that are not objects, and draws the others", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const replies = [
      async () => json({ data: [null, { id: "a", polishedText: "kept" }, 5, "text", [1], true] }),
      async () => json({ data: [{ id: "b", polishedText: "next" }] }),
    ];
    const { host } = setup({ reply: () => replies.shift()!() });
    await act(flush);
    expect([...document.querySelectorAll(".transcription-text")].map((e) => e.textContent)).toEqual(["kept"]);
    expect(warn).toHaveBeenCalledWith("Skipped 5 of 6 recent transcriptions that are not objects:", [
      null,
      5,
      "text",
      [1],
      true,
    ]);
    await act(async () => host.fire("transcribe:done", null));
    await act(flush);
    expect([...document.querySelectorAll(".transcription-text")].map((e) => e.textContent)).toEqual(["next"]);
  });

  it.each([
    ["the older answers last", [1, 0]],
    ["the older answers first", [0, 1]],
  ])("shows the reply to the latest of two overlapping fetches when %s", async (_name, order) => {
    const pending: ((r: Response) => void)[] = [];
    const { host } = setup({ reply: () => new Promise((r) => pending.push(r)) });
    await act(flush);
    await act(async () => host.fire("transcribe:done", null));
    await act(flush);
    expect(pending).toHaveLength(2);
    const lists = [[{ id: "old", polishedText: "older list" }], [{ id: "new", polishedText: "newer list" }]];
    for (const index of order) {
      await act(async () => pending[index](json({ data: lists[index] })));
      await act(flush);
      // The older reply alone never ends the placeholders nor fills the list.
      if (index === 0) expect(screen.queryByText("older list")).toBeNull();
    }
    expect(screen.getByText("newer list")).toBeTruthy();
    expect(screen.queryByText("older list")).toBeNull();
    expect(screen.queryAllByTestId("transcription-placeholder")).toHaveLength(0);
  });

  it("without a session nothing is fetched and the empty text shows", async () => {
    const { fetchFn } = setup({ token: null });
    await act(flush);
    expect(fetchFn).not.toHaveBeenCalled();
    expect(screen.getByText("No transcriptions yet. Use your shortcut to dictate!")).toBeTruthy();
  });

  it("copies a row's text with the webview clipboard and marks it for 2 s", async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const { host } = setup({ reply: async () => json({ data: [{ id: "7", polishedText: "copy me" }] }) });
    await act(flush);
    vi.useFakeTimers();
    try {
      const button = screen.getByTitle("Copy to clipboard");
      await act(async () => fireEvent.click(button));
      expect(writeText).toHaveBeenCalledWith("copy me");
      expect(host.callsOf("plugin:clipboard-manager|write_text")).toHaveLength(0);
      expect(document.querySelector(".copy-btn .lucide-check-check")).not.toBeNull();
      await act(async () => vi.advanceTimersByTime(2000));
      expect(document.querySelector(".copy-btn .lucide-check-check")).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("item fields", () => {
  it("falls back to now without a creation time and treats a missing status as completed", () => {
    const now = new Date("2026-02-03T04:05:06Z");
    expect(transcriptionView({ id: 1 }, () => now)).toEqual({
      id: "1",
      text: "\u2014",
      createdAt: now,
      processingMs: null,
      status: "COMPLETED",
    });
    const v = transcriptionView({ polishedText: "", raw_transcript: "r", processingMs: null, created_at: "bogus" }, () => now);
    expect(v.text).toBe("r");
    expect(v.processingMs).toBeNull();
    expect(v.createdAt).toBe(now);
  });
});

describe("layout and dialogs", () => {
  it("offers Sign up free to a guest and Sign out to an account", () => {
    const guest = setup({ props: { isGuest: true } });
    fireEvent.click(screen.getByText("Sign up free"));
    expect(guest.props.onSignUp).toHaveBeenCalled();
    cleanup();
    const account = setup();
    fireEvent.click(screen.getByText("Sign out"));
    expect(account.props.onLogout).toHaveBeenCalled();
  });

  it("opens the web dashboard and shows the footer", () => {
    const { host } = setup();
    fireEvent.click(screen.getByTitle("Open Web App"));
    fireEvent.click(screen.getByText("View full history"));
    expect(host.callsOf("plugin:opener|open_url").map((c) => c.args.url)).toEqual([
      "https://web.test/dashboard",
      "https://web.test/dashboard",
    ]);
    expect(screen.getByText("100% EU-hosted. GDPR-compliant.")).toBeTruthy();
  });

  it("a click on the status banner dismisses it", () => {
    const { props } = setup({ props: { statusMessage: "Recording..." } });
    fireEvent.click(screen.getByRole("status"));
    expect(props.onDismissStatus).toHaveBeenCalled();
  });

  it("tray:feedback and the bottom-bar button open Send Feedback", async () => {
    const { host } = setup();
    await act(flush);
    expect(screen.queryByRole("dialog", { name: "Send Feedback" })).toBeNull();
    await act(async () => host.fire("tray:feedback"));
    expect(screen.getByRole("dialog", { name: "Send Feedback" })).toBeTruthy();
    fireEvent.click(within(screen.getByRole("dialog", { name: "Send Feedback" })).getByText("Cancel"));
    expect(screen.queryByRole("dialog", { name: "Send Feedback" })).toBeNull();
    fireEvent.click(screen.getByTitle("Send Feedback"));
    expect(screen.getByRole("dialog", { name: "Send Feedback" })).toBeTruthy();
  });

  it("Delete account in Settings closes Settings and opens the deletion dialog", async () => {
    setup();
    await act(flush);
    fireEvent.click(screen.getByTitle("Settings"));
    expect(screen.getByText("Vocaria v0.1.9")).toBeTruthy();
    fireEvent.click(within(screen.getByRole("dialog", { name: "Settings" })).getByText("Delete account"));
    expect(screen.queryByRole("dialog", { name: "Settings" })).toBeNull();
    expect(screen.getByRole("dialog", { name: "Delete your account?" })).toBeTruthy();
  });
});

describe("shortcut notice", () => {
  beforeEach(() => localStorage.clear());

  it("shows for the default shortcut until dismissed, and never again", async () => {
    const { rerender, props } = setup({ settings: { shortcut: "CommandOrControl+Shift+Space" } });
    const notice = screen.getByRole("dialog", { name: "Shortcut" });
    expect(notice.textContent).toContain("Your current shortcut is");
    expect([...notice.querySelectorAll(".key-cap")].map((k) => k.textContent)).toEqual(["Ctrl", "\u21e7", "\u2423"]);
    fireEvent.click(screen.getByText("Got it"));
    expect(localStorage.getItem("vocaria:shortcut_banner_dismissed")).toBe("true");
    rerender(<Dashboard {...props} settings={{ ...props.settings, shortcut: "Alt+K" }} />);
    rerender(<Dashboard {...props} settings={{ ...props.settings, shortcut: "CommandOrControl+Shift+Space" }} />);
    expect(screen.queryByRole("dialog", { name: "Shortcut" })).toBeNull();
  });

  it("Change in Settings opens Settings and dismisses", () => {
    setup({ settings: { shortcut: "CommandOrControl+Shift+Space" } });
    fireEvent.click(screen.getByText("Change in Settings"));
    expect(screen.queryByRole("dialog", { name: "Shortcut" })).toBeNull();
    expect(screen.getByRole("dialog", { name: "Settings" })).toBeTruthy();
    expect(localStorage.getItem("vocaria:shortcut_banner_dismissed")).toBe("true");
  });
});
