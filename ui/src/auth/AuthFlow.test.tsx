import { cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { apiBaseUrl } from "../config";
import { KEYS } from "../storage";
import { installFakeNative, installFakeService, reply, type FakeNative, type FakeService } from "../test/fakes";
import { AuthFlow } from "./AuthFlow";

let native: FakeNative;
let service: FakeService;
const user = userEvent.setup();

beforeEach(() => {
  localStorage.clear();
  native = installFakeNative();
  service = installFakeService();
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const button = (name: string | RegExp) => screen.getByRole("button", { name });
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;

describe("the code field", () => {
  it("keeps only digits, at most six, and enables the submit at six", async () => {
    service.routes["POST /api/auth/forget-password/email-otp"] = () => reply(200, "");
    render(<AuthFlow onSuccess={() => {}} />);
    await user.click(button("Forgot password?"));
    await user.type(field("Email"), "ann@example.com");
    await user.click(button("Send code"));
    const code = await screen.findByLabelText("Reset code");
    await user.type(code, "1a2-b3");
    expect((code as HTMLInputElement).value).toBe("123");
    expect((button("Update password") as HTMLButtonElement).disabled).toBe(true);
    await user.clear(code);
    await user.click(code);
    await user.paste("98765432");
    expect((code as HTMLInputElement).value).toBe("987654");
    expect((button("Update password") as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("password reset", () => {
  async function openReset() {
    service.routes["POST /api/auth/forget-password/email-otp"] = () => reply(200, "");
    render(<AuthFlow onSuccess={() => {}} />);
    await user.click(button("Forgot password?"));
    await user.type(field("Email"), "ann@example.com");
    await user.click(button("Send code"));
    await screen.findByText("ann@example.com");
    await user.type(field("Reset code"), "123456");
  }

  it("sends nothing while the passwords differ", async () => {
    await openReset();
    await user.type(field("New password"), "secret-1");
    await user.type(field("Confirm password"), "secret-2");
    await user.click(button("Update password"));
    expect(screen.getByText("Passwords do not match.").isConnected).toBe(true);
    expect(service.to("/api/auth/email-otp/reset-password")).toEqual([]);
  });

  it("returns to an empty sign-in screen once the password changed", async () => {
    await openReset();
    service.routes["POST /api/auth/email-otp/reset-password"] = () => reply(200, { status: true });
    await user.type(field("New password"), "secret-1");
    await user.type(field("Confirm password"), "secret-1");
    await user.click(button("Update password"));
    expect((await screen.findByRole("button", { name: "Sign in" })).isConnected).toBe(true);
    expect(field("Email").value).toBe("");
    expect(service.to("/api/auth/email-otp/reset-password")[0].body).toEqual({
      email: "ann@example.com",
      otp: "123456",
      password: "secret-1",
    });
  });

  it("shows the service's text and keeps what was typed", async () => {
    await openReset();
    service.routes["POST /api/auth/email-otp/reset-password"] = () => reply(400, { error: { message: "Invalid OTP" } });
    await user.type(field("New password"), "secret-1");
    await user.type(field("Confirm password"), "secret-1");
    await user.click(button("Update password"));
    expect((await screen.findByText("Invalid OTP")).isConnected).toBe(true);
    expect(field("Reset code").value).toBe("123456");
  });
});

describe("sign-in", () => {
  async function signIn() {
    await user.type(field("Email"), "ann@example.com");
    await user.type(field("Password"), "pw");
    await user.click(button("Sign in"));
  }

  it("sends set_api_url, then completes, with the busy label held until the routing ends", async () => {
    service.routes["POST /api/auth/sign-in/email"] = () => reply(200, { user: {} }, { "set-auth-token": "acc-1" });
    let finish: () => void = () => {};
    const onSuccess = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    render(<AuthFlow onSuccess={onSuccess} />);
    await signIn();
    await waitFor(() => expect(onSuccess).toHaveBeenCalledWith("acc-1"));
    expect(native.callsOf("set_api_url")).toEqual([{ url: apiBaseUrl }]);
    expect((button("Signing in...") as HTMLButtonElement).disabled).toBe(true);
    finish();
    expect(((await screen.findByRole("button", { name: "Sign in" })) as HTMLButtonElement).disabled).toBe(false);
  });

  it.each([
    [() => reply(200, {}), "No auth token received"],
    [() => reply(401, { message: "Invalid email or password" }), "Invalid email or password"],
  ])("shows the failure (%#)", async (route, text) => {
    service.routes["POST /api/auth/sign-in/email"] = route;
    const onSuccess = vi.fn();
    render(<AuthFlow onSuccess={onSuccess} />);
    await signIn();
    expect((await screen.findByText(text)).className).toBe("error");
    expect(onSuccess).not.toHaveBeenCalled();
  });

  it("shows a failure of the completion", async () => {
    service.routes["POST /api/auth/sign-in/email"] = () => reply(200, "", { "set-auth-token": "acc-1" });
    native.commands.set_api_url = () => Promise.reject(new Error("Invalid URL"));
    render(<AuthFlow onSuccess={vi.fn()} />);
    await signIn();
    expect((await screen.findByText("Invalid URL")).isConnected).toBe(true);
  });

  it("falls back to its own text for a failure without one", async () => {
    service.routes["POST /api/auth/sign-in/email"] = () => reply(200, "", { "set-auth-token": "acc-1" });
    native.commands.set_api_url = () => Promise.reject(new Error(""));
    render(<AuthFlow onSuccess={vi.fn()} />);
    await signIn();
    expect((await screen.findByText("Login failed")).isConnected).toBe(true);
  });
});

describe("sign-up and verification", () => {
  async function signUp() {
    service.routes["POST /api/auth/sign-up/email"] = () => reply(200, { token: null });
    render(<AuthFlow onSuccess={vi.fn()} initialMode="signup" />);
    await user.type(field("Full name"), "Ann");
    await user.type(field("Email"), "ann@example.com");
    await user.type(field("Password"), "secret-1");
    await user.click(button("Sign up"));
    await screen.findByText("Enter verification code");
  }

  it.each([
    ["the local copy", "local-guest", null, "Bearer local-guest"],
    ["the current session", null, "session-guest", "Bearer session-guest"],
    ["nothing", null, null, undefined],
  ])("sends the bearer from %s", async (_name, local, current, header) => {
    if (local) localStorage.setItem(KEYS.authToken, local);
    native.commands.get_auth_token = () => current;
    await signUp();
    const [request] = service.to("/api/auth/sign-up/email");
    expect(request.headers.authorization).toBe(header);
    expect(request.body).toEqual({ email: "ann@example.com", password: "secret-1", name: "Ann" });
  });

  it("verifies, signs in with the typed password and hands the token on", async () => {
    const onSuccess = vi.fn();
    service.routes["POST /api/auth/email-otp/verify-email"] = () => reply(200, { status: true });
    service.routes["POST /api/auth/sign-in/email"] = () => reply(200, {}, { "set-auth-token": "acc-2" });
    service.routes["POST /api/auth/sign-up/email"] = () => reply(200, {});
    render(<AuthFlow onSuccess={onSuccess} initialMode="signup" />);
    await user.type(field("Full name"), "Ann");
    await user.type(field("Email"), "ann@example.com");
    await user.type(field("Password"), "secret-1");
    await user.click(button("Sign up"));
    await user.type(await screen.findByLabelText("Verification code"), "654321");
    await user.click(button("Verify"));
    await waitFor(() => expect(onSuccess).toHaveBeenCalledWith("acc-2"));
    expect(service.to("/api/auth/email-otp/verify-email")[0].body).toEqual({ email: "ann@example.com", otp: "654321" });
    expect(service.to("/api/auth/sign-in/email")[0].body).toEqual({ email: "ann@example.com", password: "secret-1" });
  });

  it("names a verification that gives no token, and sends the code again on the next try", async () => {
    service.routes["POST /api/auth/email-otp/verify-email"] = () => reply(200, "");
    service.routes["POST /api/auth/sign-in/email"] = () => reply(200, "");
    await signUp();
    await user.type(field("Verification code"), "111111");
    await user.click(button("Verify"));
    expect((await screen.findByText("No auth token received after verification")).isConnected).toBe(true);
    await user.click(button("Verify"));
    await waitFor(() => expect(service.to("/api/auth/email-otp/verify-email")).toHaveLength(2));
  });

  it("goes back to an empty sign-up form without sending the code", async () => {
    await signUp();
    await user.type(field("Verification code"), "123");
    await user.click(button("Back"));
    expect(field("Full name").value).toBe("");
    expect(field("Email").value).toBe("");
    expect(service.to("/api/auth/email-otp/verify-email")).toEqual([]);
  });
});
