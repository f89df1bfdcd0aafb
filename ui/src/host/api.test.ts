import { beforeEach, describe, expect, it, vi } from "vitest";

type Receiver = (kind: "event" | "channel", id: number, payloadJson: string, event?: string) => void;

// A transport like the host's: answers by command, keeps the subscribed receivers, shares channel ids.
function installTransport(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const receivers: Receiver[] = [];
  const posted: { cmd: string; args: Record<string, unknown> }[] = [];
  let channel = 100;
  window.__VOCARIA_IPC__ = {
    post: async (message: string) => {
      const { cmd, args } = JSON.parse(message) as { cmd: string; args: Record<string, unknown> };
      posted.push({ cmd, args });
      const answer = answers[cmd];
      if (!answer) throw `Command ${cmd} not found`;
      return JSON.stringify(answer(args) ?? null);
    },
    subscribe: (r: Receiver) => receivers.push(r),
    channelId: () => channel++,
  } as never;
  return { receivers, posted, send: (...a: Parameters<Receiver>) => receivers.forEach((r) => r(...a)) };
}

describe("page-side host API", () => {
  beforeEach(() => {
    vi.resetModules();
    delete window.__VOCARIA_IPC__;
  });

  it("answers parsed JSON and rejects with the plain rejection text", async () => {
    installTransport({ "plugin:app|version": () => "0.1.9" });
    const api = await import("./api");
    await expect(api.invoke("plugin:app|version")).resolves.toBe("0.1.9");
    await expect(api.invoke("nope")).rejects.toBe("Command nope not found");
  });

  it("delivers events by listener id to every copy of the module, and unlisten stops them", async () => {
    let next = 7;
    const t = installTransport({ "plugin:event|listen": () => next++, "plugin:event|unlisten": () => null });
    const first = await import("./api");
    vi.resetModules();
    const second = await import("./api"); // e.g. the injected global object and a page bundle
    expect(t.receivers).toHaveLength(2);

    const a: unknown[] = [];
    const b: unknown[] = [];
    const stopA = await first.listen<number>("tick", (e) => a.push([e.event, e.id, e.payload]));
    await second.listen<number>("tick", (e) => b.push(e.payload));
    t.send("event", 7, "1", "tick");
    t.send("event", 8, "2", "tick");
    expect(a).toEqual([["tick", 7, 1]]);
    expect(b).toEqual([2]);

    stopA();
    t.send("event", 7, "3", "tick");
    expect(a).toHaveLength(1);
    expect(t.posted.at(-1)).toEqual({ cmd: "plugin:event|unlisten", args: { event: "tick", eventId: 7 } });
  });

  it("takes channel ids from the transport so copies never collide", async () => {
    const t = installTransport({});
    const first = await import("./api");
    vi.resetModules();
    const second = await import("./api");
    const got: unknown[] = [];
    const c1 = new first.Channel<number>((m) => got.push(["c1", m]));
    const c2 = new second.Channel<number>((m) => got.push(["c2", m]));
    expect(c1.id).not.toBe(c2.id);
    expect(JSON.stringify({ onEvent: c2 })).toBe(`{"onEvent":"__CHANNEL__:${c2.id}"}`);
    t.send("channel", c2.id, "5");
    t.send("channel", c1.id, "4");
    expect(got).toEqual([["c2", 5], ["c1", 4]]);
  });

  it("emitTo targets the window by label", async () => {
    const t = installTransport({ "plugin:event|emit_to": () => null });
    const api = await import("./api");
    await api.emitTo("overlay", "overlay:unlock", { a: 1 });
    expect(t.posted[0]).toEqual({
      cmd: "plugin:event|emit_to",
      args: { target: { kind: "AnyLabel", label: "overlay" }, event: "overlay:unlock", payload: { a: 1 } },
    });
  });
});
