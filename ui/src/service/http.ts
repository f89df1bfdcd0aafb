// The page's own requests to the dictation service end within a bound, like the native side's uploads:
// a service that accepts a request and never answers (or stops in the middle of its body) must not hold a
// screen, a sign-in or the start-up for ever. Once the bound has passed the request fails like an
// unreachable service, so every caller takes the failure path it already has.

/** From the moment the request is sent until its reply body has been read to the end. */
export const SERVICE_REQUEST_TIMEOUT_MS = 60_000;

export class RequestTimeoutError extends Error {
  constructor(readonly ms: number) {
    super(`The service did not answer within ${Math.round(ms / 1000)} seconds`);
    this.name = "RequestTimeoutError";
  }
}

// Statuses whose reply has no body; a Response made for them must be given none.
const NO_BODY = new Set([204, 205, 304]);

/**
 * fetch with the bound over the whole exchange. The reply comes back with its body already read, so a
 * caller's later `text()` or `json()` cannot wait past the bound either. The timers are looked up when
 * the request starts, so fake timers installed by tests are honoured.
 */
export async function boundedFetch(
  input: string,
  init: RequestInit = {},
  fetchFn: typeof fetch = (...args) => globalThis.fetch(...args),
  ms: number = SERVICE_REQUEST_TIMEOUT_MS,
): Promise<Response> {
  const controller = new AbortController();
  const outer = init.signal;
  if (outer) {
    if (outer.aborted) controller.abort(outer.reason);
    else outer.addEventListener("abort", () => controller.abort(outer.reason), { once: true });
  }
  let timer: ReturnType<typeof setTimeout> | undefined;
  // The race also covers a fetch that does not honour its signal.
  const expired = new Promise<never>((_, reject) => {
    timer = globalThis.setTimeout(() => {
      const error = new RequestTimeoutError(ms);
      controller.abort(error);
      reject(error);
    }, ms);
  });
  const exchange = (async () => {
    const response = await fetchFn(input, { ...init, signal: controller.signal });
    const body = await response.arrayBuffer();
    return new Response(NO_BODY.has(response.status) ? null : body, {
      status: response.status,
      statusText: response.statusText,
      headers: response.headers,
    });
  })();
  // After the bound has won the race, the aborted exchange's own rejection has nobody to hear it.
  exchange.catch(() => {});
  try {
    return await Promise.race([exchange, expired]);
  } finally {
    globalThis.clearTimeout(timer);
  }
}
