// The dictation controller bound to a React component's life: made once, reading the component's
// latest settings and callbacks through a reference, its listeners removed on unmount.
import { useEffect, useRef, useState } from "react";
import { createDictationController, type DictationController, type DictationSettings } from "./controller";
import { hostApi, type HostApi, type Unlisten } from "./deps";

export interface UseDictationOptions {
  /** The settings a release reads; called at the moment of the release. */
  getSettings(): DictationSettings;
  setStatus(text: string | null): void;
  onLogout(): void | Promise<void>;
  host?: HostApi;
}

export function useDictation(options: UseDictationOptions): DictationController {
  const latest = useRef(options);
  latest.current = options;
  const [controller] = useState(() =>
    createDictationController({
      host: options.host ?? hostApi,
      getSettings: () => latest.current.getSettings(),
      setStatus: (text) => latest.current.setStatus(text),
      onLogout: () => latest.current.onLogout(),
    }),
  );

  useEffect(() => {
    const pending = controller.registerAppListeners();
    return () => {
      controller.dispose();
      void controller.unregisterHotkeys();
      for (const registration of pending) {
        registration.then((remove: Unlisten) => remove()).catch(() => {});
      }
    };
  }, [controller]);

  return controller;
}
