import { describe, expect, it } from "vitest";
import { authBaseFor, serviceAddresses } from "./config";

const configured = { apiBaseUrl: "https://api.example.test/api/v1", webBaseUrl: "https://example.test" };

describe("service addresses", () => {
  it.each([
    ["", configured.apiBaseUrl, "https://api.example.test/api/auth", "https://example.test"],
    ["http://127.0.0.1:8123/api/v1", "http://127.0.0.1:8123/api/v1", "http://127.0.0.1:8123/api/auth", "http://127.0.0.1:8123"],
    ["http://127.0.0.1:8123/api/v1/", "http://127.0.0.1:8123/api/v1", "http://127.0.0.1:8123/api/auth", "http://127.0.0.1:8123"],
    ["http://localhost:9/custom", "http://localhost:9/custom", "http://localhost:9/custom", "http://localhost:9"],
  ])("override %j", (override, api, auth, web) => {
    expect(serviceAddresses(configured, override)).toEqual({ apiBaseUrl: api, authBaseUrl: auth, webBaseUrl: web });
  });

  it("replaces only a final /api/v1", () => {
    expect(authBaseFor("https://h/api/v1/x/api/v1")).toBe("https://h/api/v1/x/api/auth");
    expect(authBaseFor("https://h/api/v1/x")).toBe("https://h/api/v1/x");
  });
});
