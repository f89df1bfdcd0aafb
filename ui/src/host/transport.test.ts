import { afterEach, describe, expect, it, vi } from "vitest";
import {
  AHEAD_FROM,
  createTransport,
  fromBase64,
  installTransport,
  isKept,
  toBase64,
  type KeptBytes,
  type MessageHandler,
  type TransportWindow,
} from "./transport";

// The engine's script message handler: records what was posted and answers as `answer` says.
function fakeHandler(answer: (message: string | string[]) => Promise<unknown> = () => Promise.resolve("1null")) {
  const posted: (string | string[])[] = [];
  const handler: MessageHandler = {
    postMessage: vi.fn((message: string | string[]) => {
      posted.push(message);
      return answer(message);
    }),
  };
  return { handler, posted };
}

// Base64 written out by hand, to check the transport's coding against.
function expectedBase64(bytes: Uint8Array): string {
  let binary = "";
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary);
}

function bytesOf(length: number, seed = 1): Uint8Array {
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i++) bytes[i] = (i * 31 + seed) & 0xff;
  return bytes;
}

// A fetch whose answers the test gives when it chooses.
function pendingFetch() {
  const calls: { url: string; init: RequestInit; settle: (ok: boolean | Error) => void }[] = [];
  const fetch = vi.fn(
    (url: string, init: RequestInit) =>
      new Promise<Response>((resolve, reject) => {
        calls.push({
          url,
          init,
          settle: (ok) => (ok instanceof Error ? reject(ok) : resolve({ ok, status: ok ? 200 : 400 } as Response)),
        });
      }),
  );
  vi.stubGlobal("fetch", fetch);
  return calls;
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("installing the transport", () => {
  it("sets a frozen, fixed transport only where the engine's handler is", () => {
    const bare: TransportWindow = {};
    installTransport(bare);
    expect(bare.__VOCARIA_IPC__).toBeUndefined();
    installTransport({ webkit: { messageHandlers: {} } });

    const { handler } = fakeHandler();
    const win: TransportWindow = { webkit: { messageHandlers: { vocaria: handler } } };
    installTransport(win);
    const transport = win.__VOCARIA_IPC__;
    expect(transport).toBeDefined();
    expect(Object.isFrozen(transport)).toBe(true);
    const property = Object.getOwnPropertyDescriptor(win, "__VOCARIA_IPC__");
    expect(property).toMatchObject({ writable: false, configurable: false });
    expect(() => {
      (win as { __VOCARIA_IPC__: unknown }).__VOCARIA_IPC__ = {};
    }).toThrow(TypeError);

    installTransport(win);
    expect(win.__VOCARIA_IPC__).toBe(transport);
  });

  it("keeps a transport a frame already has", () => {
    const earlier = { post: () => Promise.resolve("") };
    const win: TransportWindow = { __VOCARIA_IPC__: earlier, webkit: { messageHandlers: { vocaria: fakeHandler().handler } } };
    installTransport(win);
    expect(win.__VOCARIA_IPC__).toBe(earlier);
  });
});

describe("base64", () => {
  it.each([0, 1, 2, 3, 0x8000 - 1, 0x8000, 0x8000 * 2 + 5])("codes %i bytes both ways without the engine's methods", (n) => {
    const bytes = bytesOf(n);
    const text = toBase64(bytes);
    expect(text).toBe(expectedBase64(bytes));
    expect(Array.from(fromBase64(text))).toEqual(Array.from(bytes));
  });

  it("uses the engine's own methods where it has them", () => {
    const bytes = Object.assign(new Uint8Array([1, 2]), { toBase64: () => "native" });
    expect(toBase64(bytes)).toBe("native");
    const decoded = new Uint8Array([9]);
    const fromBase64Native = vi.fn(() => decoded);
    Object.defineProperty(Uint8Array, "fromBase64", { value: fromBase64Native, configurable: true });
    try {
      expect(fromBase64("AAAA")).toBe(decoded);
      expect(fromBase64Native).toHaveBeenCalledWith("AAAA");
    } finally {
      delete (Uint8Array as { fromBase64?: unknown }).fromBase64;
    }
  });
});

describe("posting requests", () => {
  it("reads the three kinds of answer: text, bytes, rejection", async () => {
    const answers: Record<string, string> = { a: '1{"x":1}', b: "2" + btoa("\x00\x01\xff"), c: "0Command c not found", d: "" };
    const { handler, posted } = fakeHandler((m) => Promise.resolve(answers[m as string]));
    const transport = createTransport(handler);
    await expect(transport.post("a")).resolves.toBe('{"x":1}');
    const bytes = await transport.post("b");
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect(Array.from(bytes as Uint8Array)).toEqual([0, 1, 255]);
    await expect(transport.post("c")).rejects.toBe("Command c not found");
    await expect(transport.post("d")).rejects.toBe("");
    expect(posted).toEqual(["a", "b", "c", "d"]);
  });

  it("answers a kept byte vector by its name, reads its bytes only when loaded, and sends it back by name", async () => {
    const { handler, posted } = fakeHandler((m) => Promise.resolve(m === "stop" ? "3rec-1:3" : "1null"));
    const transport = createTransport(handler);
    const kept = await transport.post("stop");
    expect(isKept(kept)).toBe(true);
    expect((kept as KeptBytes).kept).toBe("rec-1");
    expect((kept as KeptBytes).length).toBe(3);
    const opened: string[] = [];
    class FakeRequest {
      status = 0;
      responseText = "";
      open(method: string, url: string) {
        opened.push(method + " " + url);
      }
      overrideMimeType() {}
      send() {
        this.status = 200;
        this.responseText = "\x00\x01\uf7ff"; // x-user-defined: the high byte comes as U+F7xx
      }
    }
    vi.stubGlobal("XMLHttpRequest", FakeRequest);
    // Passed back unread: only its name travels, and nothing was fetched.
    await transport.post("upload", [kept as KeptBytes, bytesOf(2)]);
    expect(posted[1]).toEqual(["upload", "@rec-1", expectedBase64(bytesOf(2))]);
    expect(opened).toEqual([]);
    const bytes = (kept as KeptBytes).load();
    expect(Array.from(bytes)).toEqual([0, 1, 255]);
    expect((kept as KeptBytes).load()).toBe(bytes);
    expect(opened).toEqual(["GET /__bytes/rec-1"]);
    vi.unstubAllGlobals();
  });

  it("posts a plain request at once, and small byte vectors in the message as base64", () => {
    const fetch = pendingFetch();
    const { handler, posted } = fakeHandler();
    const transport = createTransport(handler);
    void transport.post("plain");
    void transport.post("empty list", []);
    const small = [bytesOf(10), bytesOf(AHEAD_FROM - 1, 7)];
    void transport.post("with bytes", small);
    expect(posted).toEqual(["plain", "empty list", ["with bytes", expectedBase64(small[0]), expectedBase64(small[1])]]);
    expect(fetch).toHaveLength(0);
  });

  it("sends a big byte vector ahead as a body of its own and names it in the request", async () => {
    const fetch = pendingFetch();
    const { handler, posted } = fakeHandler();
    const transport = createTransport(handler);
    const big = bytesOf(AHEAD_FROM);
    const small = bytesOf(3);
    const answer = transport.post("upload", [small, big]);
    await vi.waitFor(() => expect(fetch).toHaveLength(1));
    expect(fetch[0].url).toMatch(/^\/__bytes\/[0-9A-Za-z-]+-1$/);
    const { body, ...init } = fetch[0].init;
    expect(body).toBe(big);
    expect(init).toEqual({ method: "POST", cache: "no-store" });
    expect(posted).toEqual([]);
    fetch[0].settle(true);
    await expect(answer).resolves.toBe("null");
    const name = fetch[0].url.slice("/__bytes/".length);
    expect(posted).toEqual([["upload", expectedBase64(small), "@" + name]]);

    void transport.post("second", [bytesOf(AHEAD_FROM + 1)]);
    await vi.waitFor(() => expect(fetch).toHaveLength(2));
    expect(fetch[1].url.slice("/__bytes/".length)).toBe(name.replace(/1$/, "2"));
  });

  it.each([
    ["refused", false],
    ["failed", new Error("network")],
  ] as const)("sends the big vector in the message when the body is %s", async (_, outcome) => {
    const fetch = pendingFetch();
    const { handler, posted } = fakeHandler();
    const transport = createTransport(handler);
    const big = bytesOf(AHEAD_FROM, 3);
    const answer = transport.post("upload", [big]);
    await vi.waitFor(() => expect(fetch).toHaveLength(1));
    fetch[0].settle(outcome);
    await answer;
    expect(posted).toEqual([["upload", expectedBase64(big)]]);
  });

  it("keeps the order of requests while a big vector goes ahead, without waiting for its answer", async () => {
    const fetch = pendingFetch();
    // The first request's answer never comes: the ones after it must not wait for it, only for its
    // hand-over.
    const { handler, posted } = fakeHandler((m) => (m[0] === "first" ? new Promise(() => {}) : Promise.resolve("1ok")));
    const transport = createTransport(handler);
    void transport.post("first", [bytesOf(AHEAD_FROM)]);
    const plain = transport.post("plain");
    const withSmall = transport.post("small", [bytesOf(4)]);
    await vi.waitFor(() => expect(fetch).toHaveLength(1));
    expect(posted).toEqual([]);

    fetch[0].settle(true);
    await expect(plain).resolves.toBe("ok");
    await expect(withSmall).resolves.toBe("ok");
    expect(posted.map((m) => (Array.isArray(m) ? m[0] : m))).toEqual(["first", "plain", "small"]);

    // Once everything has been handed over, a request goes at once again.
    await vi.waitFor(() => {
      const before = posted.length;
      void transport.post("later");
      expect(posted).toHaveLength(before + 1);
    });
    expect(posted[posted.length - 1]).toBe("later");
  });
});

describe("receiving from the host", () => {
  it("calls every subscribed receiver once, in order, past one that throws", () => {
    const transport = createTransport(fakeHandler().handler);
    const heard: string[] = [];
    const first = (kind: string, id: number, payload: string, event: string) => heard.push(`1 ${kind} ${id} ${payload} ${event}`);
    const throwing = () => {
      throw new Error("receiver fault");
    };
    const last = (kind: string) => heard.push(`3 ${kind}`);
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    transport.subscribe(first);
    transport.subscribe(throwing);
    transport.subscribe(first);
    transport.subscribe("not a function" as never);
    transport.subscribe(last);
    transport.__receive("event", 4, '{"a":1}', "overlay:state");
    expect(heard).toEqual(['1 event 4 {"a":1} overlay:state', "3 event"]);
    expect(logged).toHaveBeenCalledTimes(1);
    expect(String(logged.mock.calls[0][0])).toContain("receiver fault");
  });

  it("hands out channel ids from 1, shared by every caller", () => {
    const transport = createTransport(fakeHandler().handler);
    expect([transport.channelId(), transport.channelId(), transport.channelId()]).toEqual([1, 2, 3]);
  });
});
