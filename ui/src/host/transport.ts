// The desktop backend's transport: what `window.__VOCARIA_IPC__` is in a WebKit view. The host injects
// it into every frame of the app's origin at document start, before the page API (api.ts) that posts
// through it; api.ts describes the contract (post, subscribe, channelId). Underneath, requests go to the
// engine's script message handler "vocaria", which answers each with one text: "1" and the answer's JSON
// text, "2" and a byte vector as base64, "3<name>:<length>" for a big byte vector the host keeps, or
// anything else and the rejection text. The host calls
// `__receive` to hand events and channel messages to every subscribed copy of the page API.

type Receiver = (kind: string, id: number, payloadJson: string, event: string) => void;

// The engine's handler: a message of strings is posted as an array, and the promise holds the reply.
export interface MessageHandler {
  postMessage(message: string | string[]): Promise<unknown>;
}

// A byte vector the host keeps: its name and length, and its bytes read from the host on demand.
export interface KeptBytes {
  readonly kept: string;
  readonly length: number;
  load(): Uint8Array;
}

export function isKept(part: unknown): part is KeptBytes {
  return part !== null && typeof part === "object" && typeof (part as KeptBytes).kept === "string";
}

// A big byte answer stays with the host: the page gets its name and length, reads its bytes from the byte
// path only when asked to (at once, as reading an array is), and names it in a request as it is.
export function keptAnswer(name: string, length: number): KeptBytes {
  let bytes: Uint8Array | null = null;
  return Object.freeze({
    kept: name,
    length,
    load(): Uint8Array {
      if (bytes) return bytes;
      const request = new XMLHttpRequest();
      request.open("GET", "/__bytes/" + name, false);
      request.overrideMimeType("text/plain; charset=x-user-defined");
      request.send();
      const text = request.status === 200 ? request.responseText : "";
      if (text.length !== length) throw new Error("the answer's bytes are gone");
      const read = new Uint8Array(length);
      for (let i = 0; i < length; i++) read[i] = text.charCodeAt(i) & 0xff;
      bytes = read;
      return bytes;
    },
  });
}

export interface Transport {
  post(message: string, bytes?: (Uint8Array | KeptBytes)[]): Promise<string | Uint8Array | KeptBytes>;
  subscribe(receiver: Receiver): void;
  channelId(): number;
  __receive(kind: string, id: number, payloadJson: string, event: string): void;
}

// The parts of a window the transport reads and sets.
export interface TransportWindow {
  webkit?: { messageHandlers?: { vocaria?: MessageHandler } };
  __VOCARIA_IPC__?: unknown;
}

// Base64 methods newer engines have and the language's type library does not know yet.
type WithToBase64 = Uint8Array & { toBase64?: () => string };
type WithFromBase64 = typeof Uint8Array & { fromBase64?: (text: string) => Uint8Array };

// Script messages carry no binary values (a typed array arrives as an object of numbered keys, a long
// array of numbers takes hundreds of milliseconds): byte vectors travel as base64 text, coded by the
// engine's own base64 methods where it has them.
export function toBase64(bytes: Uint8Array): string {
  const own = bytes as WithToBase64;
  if (typeof own.toBase64 === "function") return own.toBase64();
  const chunks: string[] = [];
  // In pieces: one call with millions of arguments would overflow the engine's stack.
  for (let i = 0; i < bytes.length; i += 0x8000)
    chunks.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000) as unknown as number[]));
  return btoa(chunks.join(""));
}

export function fromBase64(text: string): Uint8Array {
  const own = Uint8Array as WithFromBase64;
  if (typeof own.fromBase64 === "function") return own.fromBase64(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// A big byte vector goes ahead of its request as a request body of its own, which the engine hands over
// as a whole (a script message's text crosses at tens of milliseconds a megabyte); the request names it.
// Where that fails it travels in the message as base64 text, as smaller ones do: a body of its own costs
// some milliseconds more at first and saves some fifty a megabyte, so it pays from about a quarter of a
// megabyte on.
export const AHEAD_FROM = 262144;

export function createTransport(handler: MessageHandler): Transport {
  const receivers: Receiver[] = [];
  let nextChannel = 1;
  let nextName = 1;
  const prefix =
    (globalThis.crypto && crypto.randomUUID ? crypto.randomUUID() : String(Math.random()).slice(2)) + "-";

  function sendAhead(bytes: Uint8Array): Promise<string> {
    const name = prefix + nextName++;
    return fetch("/__bytes/" + name, { method: "POST", body: bytes as Uint8Array<ArrayBuffer>, cache: "no-store" })
      .then((r) => {
        if (!r.ok) throw new Error(String(r.status));
        return "@" + name;
      })
      .catch(() => toBase64(bytes));
  }

  // Requests reach the host in the order they were made: one made while an earlier one waits for its
  // bytes to go ahead waits too. `waiting` settles once the last such request has been handed over (not
  // answered: the reply is boxed so that the hand-over does not wait for it).
  let waiting: Promise<void> | null = null;
  function inTurn(ready: Promise<string | string[]>): Promise<unknown> {
    const handed = ready.then((request) => ({ reply: handler.postMessage(request) }));
    const mark = handed.then(
      () => {},
      () => {},
    );
    waiting = mark;
    void mark.then(() => {
      if (waiting === mark) waiting = null;
    });
    return handed.then((box) => box.reply);
  }

  return {
    post(message, bytes) {
      const request = String(message);
      let reply: Promise<unknown>;
      let big = false;
      // A kept answer goes back by its name alone: its bytes are with the host already.
      const encode = (part: Uint8Array | KeptBytes) => (isKept(part) ? "@" + part.kept : toBase64(part));
      const goesAhead = (part: Uint8Array | KeptBytes): part is Uint8Array =>
        !isKept(part) && part.length >= AHEAD_FROM;
      for (let i = 0; bytes && i < bytes.length; i++) big = big || goesAhead(bytes[i]);
      if (big && bytes) {
        const ahead: (Promise<unknown> | string | null)[] = [waiting];
        for (const b of bytes) ahead.push(goesAhead(b) ? sendAhead(b) : encode(b));
        reply = inTurn(Promise.all(ahead).then((names) => [request].concat(names.slice(1) as string[])));
      } else if (bytes && bytes.length) {
        const parts = [request];
        for (const b of bytes) parts.push(encode(b));
        reply = waiting ? inTurn(waiting.then(() => parts)) : handler.postMessage(parts);
      } else if (waiting) {
        reply = inTurn(waiting.then(() => request));
      } else {
        reply = handler.postMessage(request);
      }
      return reply.then((answer) => {
        const text = String(answer);
        const kind = text.charAt(0);
        if (kind === "1") return text.slice(1);
        if (kind === "2") return fromBase64(text.slice(1));
        if (kind === "3") {
          const colon = text.lastIndexOf(":");
          return keptAnswer(text.slice(1, colon), Number(text.slice(colon + 1)));
        }
        // The rejection is the plain text, which api.ts's invoke rejects with.
        throw text.slice(1);
      });
    },
    subscribe(receiver) {
      if (typeof receiver === "function" && receivers.indexOf(receiver) < 0) receivers.push(receiver);
    },
    channelId() {
      return nextChannel++;
    },
    __receive(kind, id, payloadJson, event) {
      // One receiver that throws must not keep the message from the others.
      for (const receiver of receivers) {
        try {
          receiver(kind, id, payloadJson, event);
        } catch (e) {
          console.error(e);
        }
      }
    },
  };
}

// Sets the window's transport once, frozen and fixed; a frame without the engine's handler gets none.
export function installTransport(win: TransportWindow): void {
  if (win.__VOCARIA_IPC__) return;
  const handler = win.webkit?.messageHandlers?.vocaria;
  if (!handler) return;
  Object.defineProperty(win, "__VOCARIA_IPC__", {
    value: Object.freeze(createTransport(handler)),
    writable: false,
    configurable: false,
  });
}
