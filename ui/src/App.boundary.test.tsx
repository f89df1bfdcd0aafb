// A screen that throws while drawing: App, its session and its shortcut outlive it.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { installFakeNative, installFakeService, reply, type FakeNative } from "./test/fakes";

const drawing = vi.hoisted(() => ({ fails: true }));
vi.mock("./dashboard/Dashboard", () => ({
  Dashboard: () => {
    if (drawing.fails) throw new Error("cannot draw this reply");
    return <p>Dashboard drawn</p>;
  },
}));

const { App } = await import("./App");

let native: FakeNative;

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  native = installFakeNative({ get_stored_token: () => "acc-1", start_recording: () => null });
  installFakeService({ "GET /api/v1/user": () => reply(200, { data: { isAnonymous: false } }) });
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

it("replaces only the failing screen: the shortcut stays registered and still starts a recording", async () => {
  drawing.fails = true;
  render(<App />);
  await act(async () => {});
  expect(await screen.findByText("Something went wrong")).toBeTruthy();
  expect(console.error).toHaveBeenCalledWith("[page] A screen failed to draw:", expect.any(Error), expect.any(String));
  const [registration] = native.callsOf("plugin:global-shortcut|register");
  expect(registration.shortcuts).toEqual(["CommandOrControl+Shift+Space"]);
  expect(native.callsOf("plugin:global-shortcut|unregister_all")).toHaveLength(1); // the one before registering

  // The shortcut's channel still reaches the dictation controller.
  const channel = registration.handler as { onmessage(message: unknown): void };
  await act(async () => channel.onmessage({ state: "Pressed" }));
  expect(native.callsOf("start_recording")).toHaveLength(1);

  // Once the screen can draw again, "Try again" brings it back.
  drawing.fails = false;
  fireEvent.click(screen.getByRole("button", { name: "Try again" }));
  expect(screen.getByText("Dashboard drawn")).toBeTruthy();
  expect(native.callsOf("plugin:global-shortcut|unregister_all")).toHaveLength(1);
});
