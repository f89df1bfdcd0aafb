import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "./App";
import { KEYS } from "./storage";
import { installFakeNative, installFakeService, reply, type FakeNative, type FakeService } from "./test/fakes";

let native: FakeNative;
let service: FakeService;

beforeEach(() => {
  localStorage.clear();
  document.documentElement.removeAttribute("data-theme");
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  native = installFakeNative();
  service = installFakeService({
    "POST /api/auth/sign-in/anonymous": () => reply(200, {}, { "set-auth-token": "guest-1" }),
    "GET /api/v1/user": () => reply(200, { data: { isAnonymous: false } }),
    "GET /api/v1/desktop/latest": () => reply(200, { version: "0.1.9" }),
  });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const flush = () => act(async () => {});
const button = (name: string) => screen.getByRole("button", { name });

describe("first run", () => {
  it("draws the onboarding, shows the window and pages through three slides", async () => {
    render(<App />);
    await flush();
    expect(screen.getByText("Welcome to Vocaria")).toBeTruthy();
    expect(native.callsOf("show_main_window").length).toBeGreaterThan(0);
    expect(service.requests).toEqual([]);
    const previous = document.querySelector("[aria-label=Previous]") as HTMLButtonElement;
    expect([previous.disabled, previous.style.visibility]).toEqual([true, "hidden"]);
    expect(document.querySelectorAll(".onboarding-dot")).toHaveLength(3);
    fireEvent.click(button("Next"));
    expect(screen.getByText("How does it work?")).toBeTruthy();
    fireEvent.click(button("Slide 3"));
    const next = document.querySelector("[aria-label=Next]") as HTMLButtonElement;
    expect([next.disabled, next.style.visibility]).toEqual([true, "hidden"]);
    expect(document.querySelector(".onboarding-dot.active")).toBe(button("Slide 3"));
  });

  it.each([
    ["Create account", "Full name"],
    ["I already have an account", "Password"],
  ])("%s opens the sign-in screens in the matching mode", async (label, fieldLabel) => {
    render(<App />);
    await flush();
    fireEvent.click(button("Next"));
    fireEvent.click(button(label));
    expect(screen.getByLabelText(fieldLabel)).toBeTruthy();
    expect(screen.queryByLabelText("Full name") !== null).toBe(label === "Create account");
  });

  it("continues as guest to the Dashboard with the shortcut registered", async () => {
    render(<App />);
    await flush();
    fireEvent.click(button("Continue as guest"));
    await flush();
    expect(button("Sign up free")).toBeTruthy();
    expect(native.callsOf("plugin:global-shortcut|register")[0].shortcuts).toEqual(["CommandOrControl+Shift+Space"]);
  });

  it("opens the sign-in screens when no guest session can be opened", async () => {
    delete service.routes["POST /api/auth/sign-in/anonymous"];
    render(<App />);
    await flush();
    fireEvent.click(button("Continue as guest"));
    await flush();
    expect(button("Sign in")).toBeTruthy();
  });
});

describe("a stored Fn shortcut on this platform", () => {
  it("waits about 3 s on the loading screen, then the Fn set-up leads to the default shortcut", async () => {
    vi.useFakeTimers();
    localStorage.setItem(KEYS.shortcut, "fn");
    native.commands.get_stored_token = () => "acc-1";
    render(<App />);
    await act(() => vi.advanceTimersByTimeAsync(2800));
    expect(screen.getByText("Recent Transcriptions")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(400));
    expect(screen.getByText("Fn Key Setup")).toBeTruthy();

    fireEvent.click(button("Configure & Test Fn Key"));
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect((button("Waiting for Fn key\u2026") as HTMLButtonElement).disabled).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(button("Open Keyboard Settings")).toBeTruthy();

    fireEvent.click(button("Test Fn Key"));
    await act(() => vi.advanceTimersByTimeAsync(3900));
    expect(screen.queryByText("The Fn key didn't reach Vocaria.")).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(screen.getByText("The Fn key didn't reach Vocaria.")).toBeTruthy();

    fireEvent.click(button("Use different shortcut"));
    await act(() => vi.advanceTimersByTimeAsync(10));
    expect(localStorage.getItem(KEYS.shortcut)).toBe("CommandOrControl+Shift+Space");
    expect(button("Sign out")).toBeTruthy();
    expect(native.callsOf("plugin:global-shortcut|register").at(-1)?.shortcuts).toEqual(["CommandOrControl+Shift+Space"]);
  });
});

describe("mount", () => {
  it("syncs start at login, starts the session, then listens, then sends the indicator theme", async () => {
    render(<App />);
    await flush();
    const first = (entry: string) => native.sequence.indexOf(entry);
    const order = [
      first("plugin:autostart|is_enabled"),
      first("get_stored_token"),
      first("listen transcribe:stt_done"),
      first("set_indicator_theme"),
    ];
    expect(order.every((index) => index >= 0)).toBe(true);
    expect([...order].sort((a, b) => a - b)).toEqual(order);
  });

  it("applies the stored themes and keeps a restored session's window hidden", async () => {
    localStorage.setItem(KEYS.appTheme, "dark");
    localStorage.setItem(KEYS.indicatorTheme, "light");
    native.commands.get_stored_token = () => "acc-1";
    render(<App />);
    await flush();
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(native.callsOf("set_indicator_theme")).toEqual([{ theme: "light" }]);
    expect(button("Sign out")).toBeTruthy();
    expect(native.callsOf("show_main_window")).toEqual([]);
  });
});

describe("the onboarding's choices", () => {
  // The guest sign-in answers only when the test says so.
  function slowGuestSignIn() {
    let answer!: (response: Response) => void;
    service.routes["POST /api/auth/sign-in/anonymous"] = () => new Promise<Response>((resolve) => (answer = resolve));
    return (response: Response) => act(async () => answer(response));
  }

  it("signs in one guest however often Continue as guest is pressed", async () => {
    const answer = slowGuestSignIn();
    render(<App />);
    await flush();
    const guest = button("Continue as guest") as HTMLButtonElement;
    fireEvent.click(guest);
    fireEvent.click(guest);
    await flush();
    fireEvent.click(guest);
    expect(guest.disabled).toBe(true);
    expect(service.to("/api/auth/sign-in/anonymous")).toHaveLength(1);
    await answer(reply(200, {}, { "set-auth-token": "guest-1" }));
    await flush();
    expect(button("Sign up free")).toBeTruthy();
    expect(service.to("/api/auth/sign-in/anonymous")).toHaveLength(1);
    expect(native.callsOf("plugin:global-shortcut|register")).toHaveLength(1);
  });

  it.each([
    ["Create account", "Full name", reply(200, {}, { "set-auth-token": "guest-1" })],
    ["Create account", "Full name", reply(500, { message: "down" })],
    ["I already have an account", "Password", reply(200, {}, { "set-auth-token": "guest-1" })],
  ])("%s pressed while a guest sign-in runs keeps its form when the sign-in answers %#", async (label, field, late) => {
    const answer = slowGuestSignIn();
    render(<App />);
    await flush();
    fireEvent.click(button("Continue as guest"));
    await flush();
    fireEvent.click(button(label));
    const email = screen.getByLabelText("Email") as HTMLInputElement;
    fireEvent.change(email, { target: { value: "ann@example.com" } });
    await answer(late);
    await flush();
    expect(screen.getByLabelText(field)).toBeTruthy();
    expect(screen.queryByLabelText("Full name") !== null).toBe(label === "Create account");
    expect((screen.getByLabelText("Email") as HTMLInputElement).value).toBe("ann@example.com");
    expect(screen.queryByRole("button", { name: "Sign up free" })).toBeNull();
    expect(native.callsOf("plugin:global-shortcut|register")).toEqual([]);
  });
});

describe("a service that accepts requests and never answers", () => {
  const never = () => new Promise<Response>(() => {});

  it("keeps the stored session after 60 s without GET /user and reaches the Dashboard with the shortcut", async () => {
    vi.useFakeTimers();
    native.commands.get_stored_token = () => "acc-1";
    service.routes["GET /api/v1/user"] = never;
    render(<App />);
    await act(() => vi.advanceTimersByTimeAsync(59_000));
    expect(screen.queryByRole("button", { name: "Sign out" })).toBeNull();
    expect(native.callsOf("plugin:global-shortcut|register")).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1_500));
    expect(button("Sign out")).toBeTruthy();
    expect(native.callsOf("plugin:global-shortcut|register")[0].shortcuts).toEqual(["CommandOrControl+Shift+Space"]);
    expect(native.callsOf("set_auth_token")).toEqual([{ token: "acc-1" }]);
    expect(console.warn).toHaveBeenCalledWith("[auth] Failed to fetch user for guest status:", expect.any(Error));
  });

  it("opens the sign-in screens 60 s into a guest sign-in that gets no answer", async () => {
    vi.useFakeTimers();
    localStorage.setItem(KEYS.appTheme, "system");
    service.routes["POST /api/auth/sign-in/anonymous"] = never;
    render(<App />);
    await act(() => vi.advanceTimersByTimeAsync(59_000));
    expect(screen.queryByRole("button", { name: "Sign in" })).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1_500));
    expect(button("Sign in")).toBeTruthy();
    expect(native.callsOf("plugin:global-shortcut|register")).toEqual([]);
  });

  it("ends Signing in... after 60 s with the failure shown", async () => {
    vi.useFakeTimers();
    localStorage.setItem(KEYS.appTheme, "system");
    delete service.routes["POST /api/auth/sign-in/anonymous"];
    service.routes["POST /api/auth/sign-in/email"] = never;
    render(<App />);
    await act(() => vi.advanceTimersByTimeAsync(10));
    fireEvent.change(screen.getByLabelText("Email"), { target: { value: "ann@example.com" } });
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "secret-1" } });
    fireEvent.click(button("Sign in"));
    await act(() => vi.advanceTimersByTimeAsync(59_000));
    expect(button("Signing in...")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(1_500));
    expect(screen.getByText("The service did not answer within 60 seconds")).toBeTruthy();
    expect(button("Sign in")).toBeTruthy();
  });
});
