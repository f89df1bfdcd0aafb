import { act, cleanup, render } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { FakeHost, flush } from "./fakeHost";
import { useDictation } from "./useDictation";
import type { DictationController } from "./controller";

afterEach(cleanup);

it("listens while mounted, reads the latest settings, and lets go on unmount", async () => {
  const host = new FakeHost();
  host.on("stop_recording", () => [1]);
  let controller!: DictationController;
  function Page({ level }: { level: string }) {
    controller = useDictation({
      host,
      getSettings: () => ({ enhancementLevel: level, insertMethod: "typing" }),
      setStatus: () => {},
      onLogout: vi.fn(),
    });
    return null;
  }
  const view = render(<Page level="LIGHT" />);
  await act(flush);
  expect(host.listenerCount("transcribe:done")).toBe(1);
  view.rerender(<Page level="HEAVY" />);
  await act(async () => {
    await controller.onStartRecording();
    await controller.onStopRecording();
  });
  expect(host.callsOf("transcribe_stream")[0].args.enhancementLevel).toBe("HEAVY");
  view.unmount();
  await act(flush);
  for (const event of ["transcribe:stt_done", "transcribe:done", "transcribe:error", "overlay:open-url"]) {
    expect(host.listenerCount(event)).toBe(0);
  }
  expect(host.commands()).toContain("plugin:global-shortcut|unregister_all");
});
