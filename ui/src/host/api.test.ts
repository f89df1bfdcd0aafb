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

  describe("byte vectors", () => {
    // A transport like the host's for byte vectors: stop_recording answers bytes, other commands
    // record what they were sent, the JSON text and the byte parts as they arrived.
    function installByteTransport(answer: Uint8Array) {
      const posted: { message: string; bytes: Uint8Array[] | undefined }[] = [];
      window.__VOCARIA_IPC__ = {
        post: async (message: string, bytes?: Uint8Array[]) => {
          posted.push({ message, bytes });
          const { cmd } = JSON.parse(message) as { cmd: string };
          return cmd === "stop_recording" ? answer : "null";
        },
      } as never;
      return posted;
    }
    const flac = () => new Uint8Array([102, 76, 97, 67, 0, 255, 128, 7]);

    it("a byte-vector answer is the same plain array of numbers the JSON text gave", async () => {
      installByteTransport(flac());
      const api = await import("./api");
      const audio = await api.invoke<number[]>("stop_recording");
      expect(Array.isArray(audio)).toBe(true);
      expect(audio).toStrictEqual([102, 76, 97, 67, 0, 255, 128, 7]);
      expect(JSON.stringify(audio)).toBe("[102,76,97,67,0,255,128,7]");
    });

    it("the array passed back unchanged travels as its bytes, standing in the text by a placeholder", async () => {
      const posted = installByteTransport(flac());
      const api = await import("./api");
      const audio = await api.invoke<number[]>("stop_recording");
      const channel = new api.Channel();
      await api.invoke("transcribe_stream", { audioData: audio, typeDirect: true, nested: { list: [1, audio] }, onEvent: channel });
      const sent = posted.at(-1)!;
      expect(JSON.parse(sent.message)).toEqual({
        cmd: "transcribe_stream",
        args: { audioData: "__BYTES__:0", typeDirect: true, nested: { list: [1, "__BYTES__:1"] }, onEvent: `__CHANNEL__:${channel.id}` },
      });
      expect(sent.bytes).toHaveLength(2);
      expect(Array.from(sent.bytes![0])).toEqual([102, 76, 97, 67, 0, 255, 128, 7]);
      expect(Array.from(sent.bytes![1])).toEqual([102, 76, 97, 67, 0, 255, 128, 7]);
    });

    it("a changed array, or one that never came as bytes, is sent as the JSON text of its values", async () => {
      const cases: [string, (a: number[]) => unknown][] = [
        ["an element changed", (a) => ((a[5] = 300), a)],
        ["an element of another type", (a) => ((a[0] = "102" as never), a)],
        ["shortened", (a) => ((a.length = 3), a)],
        ["lengthened", (a) => (a.push(1), a)],
        ["a copy", (a) => a.slice()],
      ];
      for (const [label, change] of cases) {
        vi.resetModules();
        const posted = installByteTransport(flac());
        const api = await import("./api");
        const audio = await api.invoke<number[]>("stop_recording");
        const value = change(audio);
        await api.invoke("transcribe_stream", { audioData: value });
        const sent = posted.at(-1)!;
        expect(sent.bytes, label).toBeUndefined();
        expect(sent.message, label).toBe(JSON.stringify({ cmd: "transcribe_stream", args: { audioData: value } }));
      }
    });

    it("the answer reads as a plain array, and reading it keeps it the received bytes", async () => {
      const plain = [102, 76, 97, 67, 0, 255, 128, 7];
      const reads: [string, (a: number[]) => unknown][] = [
        ["Array.isArray", (a) => Array.isArray(a)],
        ["instanceof Array", (a) => a instanceof Array],
        ["length", (a) => a.length],
        ["indexing", (a) => [a[0], a[5], a[7], a[8], a[-1]]],
        ["in", (a) => [0 in a, 7 in a, 8 in a, "length" in a, "01" in a]],
        ["iteration", (a) => [...a]],
        ["keys and entries", (a) => [Object.keys(a), Object.entries(a)]],
        ["descriptors", (a) => [Object.getOwnPropertyDescriptor(a, "3"), Object.getOwnPropertyDescriptor(a, "length")]],
        ["array methods", (a) => [a.slice(2, 5), a.map((v) => v * 2), a.indexOf(255), a.includes(7), a.join("-"), a.at(-1)]],
        ["JSON text", (a) => JSON.stringify({ a })],
        ["string form", (a) => String(a)],
      ];
      for (const [label, read] of reads) {
        vi.resetModules();
        const posted = installByteTransport(flac());
        const api = await import("./api");
        const audio = await api.invoke<number[]>("stop_recording");
        expect(read(audio), label).toStrictEqual(read(plain.slice()));
        expect(audio, label).toStrictEqual(plain);
        await api.invoke("transcribe_stream", { audioData: audio });
        expect(Array.from(posted.at(-1)!.bytes?.[0] ?? []), label).toEqual(plain);
      }
    });

    it("bytes the host kept are read only when looked at, and passed back unread they go back by name", async () => {
      const plain = [102, 76, 97, 67, 0, 255, 128, 7];
      const cases: [string, (a: number[]) => unknown, number, boolean][] = [
        // what the page does, how often the bytes are read, whether they go back as the kept vector
        ["passed back as it came", (a) => a, 0, true],
        ["only its length read", (a) => a.length, 0, true],
        ["Array.isArray", (a) => Array.isArray(a), 0, true],
        ["indexed", (a) => [a[0], a[7], a[8]], 1, true],
        ["iterated twice", (a) => [[...a], [...a]], 1, true],
        ["written to", (a) => ((a[5] = 300), a), 1, false],
      ];
      for (const [label, use, reads, byName] of cases) {
        vi.resetModules();
        let loads = 0;
        const kept = { kept: "answer-1", length: plain.length, load: () => (loads++, new Uint8Array(plain)) };
        const posted = installByteTransport(kept as never);
        const api = await import("./api");
        const audio = await api.invoke<number[]>("stop_recording");
        const result = use(audio);
        await api.invoke("transcribe_stream", { audioData: audio });
        const sent = posted.at(-1)!;
        expect(loads, label).toBe(reads);
        if (reads > 0 && byName) expect(result, label).toStrictEqual(use(plain.slice()));
        if (byName) {
          expect(sent.bytes?.[0], label).toBe(kept);
          expect(sent.message, label).toBe(JSON.stringify({ cmd: "transcribe_stream", args: { audioData: "__BYTES__:0" } }));
        } else {
          expect(sent.bytes, label).toBeUndefined();
          expect(JSON.parse(sent.message).args.audioData, label).toEqual([102, 76, 97, 67, 0, 300, 128, 7]);
        }
      }
    });

    it("any write makes the answer an ordinary array of its new values, sent as their JSON text", async () => {
      const writes: [string, (a: number[]) => unknown][] = [
        ["sort", (a) => a.sort()],
        ["reverse", (a) => a.reverse()],
        ["fill", (a) => a.fill(1, 2, 4)],
        ["splice", (a) => a.splice(1, 2, 9)],
        ["pop", (a) => a.pop()],
        ["unshift", (a) => a.unshift(4)],
        ["delete", (a) => delete a[2]],
        ["a named property", (a) => Object.assign(a, { tag: 1 })],
        ["defineProperty", (a) => Object.defineProperty(a, "1", { value: 3, enumerable: true })],
        ["freeze", (a) => Object.freeze(a)],
      ];
      for (const [label, write] of writes) {
        vi.resetModules();
        const posted = installByteTransport(flac());
        const api = await import("./api");
        const audio = await api.invoke<number[]>("stop_recording");
        const plain = [102, 76, 97, 67, 0, 255, 128, 7];
        expect(write(audio), label).toStrictEqual(write(plain));
        expect(audio, label).toStrictEqual(plain);
        await api.invoke("transcribe_stream", { audioData: audio });
        const sent = posted.at(-1)!;
        expect(sent.bytes, label).toBeUndefined();
        expect(sent.message, label).toBe(JSON.stringify({ cmd: "transcribe_stream", args: { audioData: plain } }));
      }
    });

    it("requests without received byte vectors are written exactly as before", async () => {
      const posted = installByteTransport(flac());
      const api = await import("./api");
      const args = { list: [0, 1, 2], text: "__BYTES__:0", when: new Date(0), deep: { a: [[1], { b: null }] } };
      await api.invoke("plugin:event|emit", args);
      expect(posted[0]).toEqual({ message: JSON.stringify({ cmd: "plugin:event|emit", args }), bytes: undefined });
    });
  });
});
