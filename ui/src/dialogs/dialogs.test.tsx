import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ServiceApi } from "../dictation/deps";
import { deferred } from "../dictation/fakeHost";
import { DeleteAccountModal } from "./DeleteAccountModal";
import { FeedbackModal } from "./FeedbackModal";

afterEach(cleanup);

function fakeService(answer: () => Promise<Response | null>) {
  const request = vi.fn((_path: string, _init?: { method?: string; body?: unknown }) => answer());
  return { service: { request } as ServiceApi, request };
}

describe("Send Feedback", () => {
  it("sends the trimmed message and thanks the user whatever the status", async () => {
    const user = userEvent.setup();
    const { service, request } = fakeService(async () => new Response("oops", { status: 500 }));
    render(<FeedbackModal isOpen onClose={() => {}} service={service} />);
    const send = screen.getByRole("button", { name: /send/i });
    expect((send as HTMLButtonElement).disabled).toBe(true);
    await user.click(screen.getByRole("button", { name: "General" }));
    await user.click(screen.getByRole("option", { name: "Bug Report" }));
    await user.type(screen.getByPlaceholderText("Tell us what's on your mind..."), "   ");
    expect((send as HTMLButtonElement).disabled).toBe(true);
    await user.type(screen.getByPlaceholderText("Tell us what's on your mind..."), "It crashed  ");
    await user.click(screen.getByRole("checkbox"));
    await user.click(send);
    expect(request).toHaveBeenCalledWith("/feedback", {
      method: "POST",
      body: { category: "bug", message: "It crashed", source: "desktop", contactable: false },
    });
    expect(await screen.findByText("Thanks for your feedback!")).toBeTruthy();
    expect(screen.getByText("🎉")).toBeTruthy();
  });

  it("caps the message at 5,000 characters", async () => {
    const user = userEvent.setup();
    const { service } = fakeService(async () => null);
    render(<FeedbackModal isOpen onClose={() => {}} service={service} />);
    const area = screen.getByPlaceholderText("Tell us what's on your mind...") as HTMLTextAreaElement;
    area.focus();
    await user.paste("x".repeat(5001));
    expect(area.value).toHaveLength(5000);
    fireEvent.change(area, { target: { value: "y".repeat(5001) } });
    expect(area.value).toHaveLength(5000);
  });

  it("keeps the form on a network failure; Cancel and the backdrop wait for the send", async () => {
    const user = userEvent.setup();
    const pending = deferred<Response | null>();
    const { service } = fakeService(() => pending.promise);
    const onClose = vi.fn();
    const spy = vi.spyOn(console, "error").mockImplementation(() => {});
    const { container } = render(<FeedbackModal isOpen onClose={onClose} service={service} />);
    await user.type(screen.getByPlaceholderText("Tell us what's on your mind..."), "hello");
    await user.click(screen.getByRole("button", { name: /send/i }));
    expect((screen.getByRole("button", { name: /sending/i }) as HTMLButtonElement).disabled).toBe(true);
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    fireEvent.click(container.querySelector(".modal-overlay")!);
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => pending.reject(new TypeError("Failed to fetch")));
    expect(spy).toHaveBeenCalledWith("Failed to send feedback:", expect.any(TypeError));
    expect((screen.getByPlaceholderText("Tell us what's on your mind...") as HTMLTextAreaElement).value).toBe("hello");
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onClose).toHaveBeenCalledTimes(1);
    spy.mockRestore();
  });
});

describe("Send Feedback after a close", () => {
  type Pending = ReturnType<typeof deferred<Response | null>>;
  const categoryShown = () => document.querySelector(".custom-dropdown-trigger .trigger-label")?.textContent;

  async function sendThenClose() {
    const user = userEvent.setup();
    const pending = deferred<Response | null>();
    const { service, request } = fakeService(() => pending.promise);
    vi.spyOn(console, "error").mockImplementation(() => {});
    const onClose = vi.fn();
    const view = render(<FeedbackModal isOpen onClose={onClose} service={service} />);
    await user.click(screen.getByRole("button", { name: "General" }));
    await user.click(screen.getByRole("option", { name: "Bug Report" }));
    await user.type(screen.getByPlaceholderText("Tell us what's on your mind..."), "hello");
    await user.click(screen.getByRole("button", { name: /send/i }));
    await user.click(screen.getByTitle("Close"));
    expect(onClose).toHaveBeenCalledTimes(1);
    view.rerender(<FeedbackModal isOpen={false} onClose={onClose} service={service} />);
    const reopen = () => view.rerender(<FeedbackModal isOpen onClose={onClose} service={service} />);
    return { user, pending, request, reopen };
  }

  it.each([
    ["a 201", (p: Pending) => p.resolve(new Response("", { status: 201 }))],
    ["a 500", (p: Pending) => p.resolve(new Response("oops", { status: 500 }))],
  ])("%s that arrives after \u00d7 empties the form for the next opening", async (_name, settle) => {
    const { user, pending, request, reopen } = await sendThenClose();
    await act(async () => settle(pending));
    reopen();
    expect(screen.queryByText("Thanks for your feedback!")).toBeNull();
    expect((screen.getByPlaceholderText("Tell us what's on your mind...") as HTMLTextAreaElement).value).toBe("");
    expect(categoryShown()).toBe("General");
    const send = screen.getByRole("button", { name: /^send$/i }) as HTMLButtonElement;
    expect(send.disabled).toBe(true);
    // The next message is sent and thanked for as usual.
    request.mockImplementation(async () => new Response("", { status: 200 }));
    await user.type(screen.getByPlaceholderText("Tell us what's on your mind..."), "again");
    await user.click(send);
    expect(await screen.findByText("Thanks for your feedback!")).toBeTruthy();
    expect(request).toHaveBeenCalledTimes(2);
    vi.restoreAllMocks();
  });

  it("a failure that arrives after \u00d7 leaves the draft to send again", async () => {
    const { pending, reopen } = await sendThenClose();
    await act(async () => pending.reject(new TypeError("Failed to fetch")));
    reopen();
    expect((screen.getByPlaceholderText("Tell us what's on your mind...") as HTMLTextAreaElement).value).toBe("hello");
    expect(categoryShown()).toBe("Bug Report");
    expect((screen.getByRole("button", { name: /^send$/i }) as HTMLButtonElement).disabled).toBe(false);
    vi.restoreAllMocks();
  });

  it("reopened while the send is still out, it shows Sending... and then the thanks", async () => {
    const { user, pending, request, reopen } = await sendThenClose();
    reopen();
    const sending = screen.getByRole("button", { name: /sending/i }) as HTMLButtonElement;
    expect(sending.disabled).toBe(true);
    await user.click(sending);
    expect(request).toHaveBeenCalledTimes(1);
    await act(async () => pending.resolve(new Response("", { status: 201 })));
    expect(await screen.findByText("Thanks for your feedback!")).toBeTruthy();
    vi.restoreAllMocks();
  });
});

describe("Delete account", () => {
  const open = (service: ServiceApi, onDeleted = vi.fn(), onClose = vi.fn()) => {
    const view = render(
      <DeleteAccountModal isOpen onClose={onClose} onDeleted={onDeleted} apiBaseUrl="unused" service={service} />,
    );
    return { ...view, onDeleted, onClose };
  };
  const button = () => screen.getByRole("button", { name: /delete account|deleting/i });
  const field = () => screen.getByRole("textbox") as HTMLInputElement;

  it.each(["delete", "DELETE ", " DELETE", "DELET"])("%j leaves the button disabled", async (typed) => {
    const { service } = fakeService(async () => new Response(null, { status: 204 }));
    open(service);
    await userEvent.type(field(), typed);
    expect((button() as HTMLButtonElement).disabled).toBe(true);
  });

  it("deletes with the confirmation and hands over on 204", async () => {
    const { service, request } = fakeService(async () => new Response(null, { status: 204 }));
    const { onDeleted } = open(service);
    expect(document.activeElement).toBe(field());
    await userEvent.type(field(), "DELETE");
    await userEvent.click(button());
    expect(request).toHaveBeenCalledWith("/user", { method: "DELETE", body: { confirm: "DELETE" } });
    expect(onDeleted).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["the service's message", async () => Response.json({ error: { message: "Account locked" } }, { status: 409 }), "Account locked"],
    ["a body without one", async () => Response.json({ error: "x" }, { status: 500 }), "Failed (500)"],
    ["a body that is not JSON", async () => new Response("<html>", { status: 502 }), "Failed (502)"],
    ["no session", async () => null, "Not signed in"],
    ["an unreachable service", () => Promise.reject(new TypeError("Load failed")), "Load failed"],
    ["a failure without a message", () => Promise.reject(new Error("")), "Failed to delete account"],
    ["an Error made without a message", () => Promise.reject(new Error()), "Failed to delete account"],
    ["a rejection with nothing", () => Promise.reject(undefined), "Failed to delete account"],
    ["a rejection with null", () => Promise.reject(null), "Failed to delete account"],
    ["a rejection with a plain text", () => Promise.reject("error sending request"), "error sending request"],
    ["a rejection with an object's message", () => Promise.reject({ message: "builder error" }), "builder error"],
    ["a rejection with an object without one", () => Promise.reject({ code: 7 }), "Failed to delete account"],
  ])("shows %s and keeps it after reopening", async (_, answer, shown) => {
    const { service } = fakeService(answer as () => Promise<Response | null>);
    const { onDeleted, rerender, onClose } = open(service);
    await userEvent.type(field(), "DELETE");
    await userEvent.click(button());
    expect((await screen.findByRole("alert")).textContent).toBe(shown);
    expect(onDeleted).not.toHaveBeenCalled();
    expect((button() as HTMLButtonElement).disabled).toBe(false);
    const props = { onClose, onDeleted, apiBaseUrl: "unused", service };
    rerender(<DeleteAccountModal isOpen={false} {...props} />);
    rerender(<DeleteAccountModal isOpen {...props} />);
    expect(field().value).toBe("DELETE");
    expect(screen.getByRole("alert").textContent).toBe(shown);
  });

  it("while deleting only the close button works", async () => {
    const pending = deferred<Response | null>();
    const { service } = fakeService(() => pending.promise);
    const { onClose, container } = open(service);
    await userEvent.type(field(), "DELETE");
    await userEvent.click(button());
    expect(button().textContent).toBe("Deleting...");
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    fireEvent.click(container.querySelector(".modal-overlay")!);
    expect(onClose).not.toHaveBeenCalled();
    await userEvent.click(screen.getByTitle("Close"));
    expect(onClose).toHaveBeenCalledTimes(1);
    await act(async () => pending.resolve(new Response(null, { status: 204 })));
  });
});
