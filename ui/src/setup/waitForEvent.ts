import { listen } from "../native";

// Resolves true when the event arrives within `ms`, false on the timeout or when listening fails. The
// listener is removed in every case, also when its registration answers only after the wait ended.
export function waitForEvent(event: string, ms: number): Promise<boolean> {
  return new Promise<boolean>((resolve) => {
    let done = false;
    let unlisten: (() => void) | null = null;
    const finish = (seen: boolean) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      unlisten?.();
      resolve(seen);
    };
    const timer = setTimeout(() => finish(false), ms);
    listen(event, () => finish(true)).then(
      (stop) => {
        if (done) stop();
        else unlisten = stop;
      },
      () => finish(false),
    );
  });
}
