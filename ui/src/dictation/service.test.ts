// @vitest-environment node
// The page's data requests against the test dictation service's route module.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { fetchPreferences, createSettingsHandlers } from "../settings/handlers";
import type { SettingSetters } from "../appProps";
import { createServiceApi } from "./deps";
import { FakeHost } from "./fakeHost";
import { startTestService } from "./testService.mjs";

let testService: { base: string; stop(): void };
let base = "";

beforeAll(async () => {
  testService = await startTestService();
  base = testService.base;
});
afterAll(() => testService?.stop());
beforeEach(async () => {
  await fetch(base + "/__reset", { method: "POST" });
  await fetch(base + "/__data/reset", { method: "POST" });
});

const data = async () => (await (await fetch(base + "/__data")).json()) as Record<string, unknown>;

function service(token: string | null = "tok") {
  const host = new FakeHost().on("get_auth_token", () => token);
  return { host, api: createServiceApi(host, base + "/api/v1") };
}

describe("data requests against the test service", () => {
  it("saves the writing style and the language, and reads them back", async () => {
    const { host, api } = service();
    const state: Record<string, unknown> = {};
    const setters = new Proxy({} as SettingSetters, {
      get: (_, name: string) => (value: unknown) => void (state[name] = value),
    });
    const handlers = createSettingsHandlers({
      host,
      service: api,
      setters,
      setScreen: () => {},
      registerHotkey: async () => {},
      autoConfigureFn: async () => false,
    });
    await handlers.onWritingStyleChange("CHEEKY");
    await handlers.onPreferredLanguageChange("auto");
    expect(await data()).toMatchObject({ preferences: { writingStyle: "CHEEKY" }, user: { preferredLanguage: "en" } });

    await fetchPreferences(api, setters);
    expect(state).toMatchObject({ setWritingStyle: "CHEEKY" });
  });

  it("lists at most five transcriptions and refuses a request without a bearer", async () => {
    const items = Array.from({ length: 7 }, (_, i) => ({ id: String(i), polishedText: `t${i}` }));
    await fetch(base + "/__data/transcriptions", { method: "POST", body: JSON.stringify(items) });
    const reply = await service().api.request("/transcriptions?limit=5");
    expect(((await reply!.json()) as { data: unknown[] }).data).toEqual(items.slice(0, 5));
    expect((await fetch(base + "/api/v1/transcriptions?limit=5")).status).toBe(401);
    const recorded = (await (await fetch(base + "/__requests")).json()) as {
      path: string;
      query: Record<string, string[]>;
      headers: Record<string, string>;
    }[];
    const listed = recorded.filter((r) => r.path === "/api/v1/transcriptions");
    expect(listed[0].headers.authorization).toBe("Bearer tok");
    expect(listed[0].query).toEqual({ limit: ["5"] });
  });

  it("deletes the account with the confirmation and takes feedback", async () => {
    const { api } = service();
    const deleted = await api.request("/user", { method: "DELETE", body: { confirm: "DELETE" } });
    expect(deleted!.status).toBe(204);
    const refused = await api.request("/user", { method: "DELETE", body: { confirm: "delete" } });
    expect(refused!.status).toBe(400);
    expect(((await refused!.json()) as { error: { message: string } }).error.message).toBe("Confirmation required");

    const body = { category: "bug", message: "It crashed", source: "desktop", contactable: true };
    expect((await api.request("/feedback", { method: "POST", body }))!.status).toBe(201);
    expect(await data()).toMatchObject({ deleted: ["tok"], feedback: [body] });
  });
});
