import { afterEach, describe, expect, it, vi } from "vitest";
import { authBaseUrl } from "../config";
import { installFakeService, reply } from "../test/fakes";
import { authRequest } from "./authRequest";

afterEach(() => vi.unstubAllGlobals());

describe("authRequest", () => {
  it.each([
    [400, { message: "Invalid email or password", error: "ignored" }, "Invalid email or password"],
    [422, { error: { message: "User already exists" } }, "User already exists"],
    [403, { error: "Email not verified" }, "Email not verified"],
    [401, { message: "", error: { message: "" } }, "Request failed (401)"],
    [409, {}, "Request failed (409)"],
    [400, [1, 2], "Request failed (400)"],
    [502, "<html>Bad gateway</html>", "Request failed (502): <html>Bad gateway</html>"],
    [500, "", "Request failed (500): "],
  ])("status %i with %j rejects with %j", async (status, body, text) => {
    installFakeService({ "POST /api/auth/sign-in/email": () => reply(status, body) });
    await expect(authRequest("/sign-in/email", { method: "POST", body: "{}" })).rejects.toThrow(new Error(text));
  });

  it("sends JSON with the bearer and answers data and headers", async () => {
    const service = installFakeService({
      "POST /api/auth/sign-up/email": () => reply(200, { ok: true }, { "set-auth-token": "tok-1" }),
    });
    const answer = await authRequest("/sign-up/email", { method: "POST", body: '{"email":"a@b.c"}', bearer: "guest-9" });
    expect(answer.data).toEqual({ ok: true });
    expect(answer.headers.get("set-auth-token")).toBe("tok-1");
    const [request] = service.requests;
    expect(request.url).toBe(authBaseUrl + "/sign-up/email");
    expect(request.headers).toEqual({ "content-type": "application/json", authorization: "Bearer guest-9" });
  });

  it("answers no data for an empty 2xx body and sends no empty bearer", async () => {
    const service = installFakeService({ "POST /api/auth/sign-in/anonymous": () => reply(200, "", { "set-auth-token": "g" }) });
    const answer = await authRequest("/sign-in/anonymous", { method: "POST", body: "{}", bearer: "" });
    expect(answer.data).toBeUndefined();
    expect(answer.headers.get("set-auth-token")).toBe("g");
    expect(service.requests[0].headers.authorization).toBeUndefined();
  });

  it("rejects a 2xx body that is not JSON and passes network failures on", async () => {
    installFakeService({ "POST /api/auth/x": () => reply(200, "not json") });
    await expect(authRequest("/x", { method: "POST", body: "{}" })).rejects.toThrow(SyntaxError);
    await expect(authRequest("/unknown", { method: "POST", body: "{}" })).rejects.toThrow("Failed to fetch");
  });
});
