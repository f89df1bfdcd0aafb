import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { boundedFetch, RequestTimeoutError, SERVICE_REQUEST_TIMEOUT_MS } from "./http";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

// A reply whose head arrives at once and whose body never ends.
function stalledBody(signal: AbortSignal): Response {
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      controller.enqueue(new TextEncoder().encode('{"data": ['));
      signal.addEventListener("abort", () => controller.error(signal.reason));
    },
  });
  return new Response(body, { status: 200 });
}

describe("boundedFetch", () => {
  it.each([
    ["no reply head", (_signal: AbortSignal) => new Promise<Response>(() => {})],
    ["a head and a body that never ends", (signal: AbortSignal) => Promise.resolve(stalledBody(signal))],
  ])("fails %s once 60 s have passed since the request, and aborts it", async (_name, answer) => {
    let seen: AbortSignal | undefined;
    const fetchFn = vi.fn((_url: string, init?: RequestInit) => {
      seen = init!.signal!;
      return answer(seen);
    });
    let outcome: unknown = "pending";
    void boundedFetch("https://api.test/x", {}, fetchFn as unknown as typeof fetch).then(
      (r) => (outcome = r),
      (e) => (outcome = e),
    );
    await vi.advanceTimersByTimeAsync(SERVICE_REQUEST_TIMEOUT_MS - 1);
    expect(outcome).toBe("pending");
    expect(seen?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(outcome).toBeInstanceOf(RequestTimeoutError);
    expect((outcome as Error).message).toBe("The service did not answer within 60 seconds");
    expect(seen?.aborted).toBe(true);
    expect(SERVICE_REQUEST_TIMEOUT_MS).toBe(60_000);
  });

  it("answers a reply within the bound with its status, headers and whole body, and stops its timer", async () => {
    const fetchFn = vi.fn(async () =>
      Response.json({ ok: 1 }, { status: 201, headers: { "set-auth-token": "t-1" } }),
    ) as unknown as typeof fetch;
    const reply = await boundedFetch("https://api.test/x", { method: "POST" }, fetchFn);
    expect([reply.status, reply.ok, reply.headers.get("set-auth-token")]).toEqual([201, true, "t-1"]);
    expect(await reply.json()).toEqual({ ok: 1 });
    expect(vi.getTimerCount()).toBe(0);
    const empty = await boundedFetch("https://api.test/x", {}, (async () => new Response(null, { status: 204 })) as never);
    expect([empty.status, await empty.text()]).toEqual([204, ""]);
  });

  it("passes a failure to connect on as it came, and honours the caller's own signal", async () => {
    const offline = new TypeError("Load failed");
    await expect(boundedFetch("https://api.test/x", {}, (async () => Promise.reject(offline)) as never)).rejects.toBe(
      offline,
    );
    const caller = new AbortController();
    let seen: AbortSignal | undefined;
    const pending = boundedFetch("https://api.test/x", { signal: caller.signal }, ((_u: string, init: RequestInit) => {
      seen = init.signal!;
      return new Promise((_, reject) => seen!.addEventListener("abort", () => reject(seen!.reason)));
    }) as never);
    caller.abort(new Error("left the screen"));
    await expect(pending).rejects.toThrow("left the screen");
    expect(seen?.aborted).toBe(true);
  });
});
