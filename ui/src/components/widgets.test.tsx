import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { CustomDropdown } from "./CustomDropdown";
import { Skeleton } from "./Skeleton";

afterEach(cleanup);

const options = [
  { value: "auto", label: "Auto-detect" },
  { value: "nl", label: "Nederlands" },
  { value: "fy", label: "Frysk", indent: true },
];

describe("CustomDropdown", () => {
  it("shows the first option when the value matches none, and picks and closes", () => {
    const onChange = vi.fn();
    render(<CustomDropdown value="zz" options={options} onChange={onChange} className="lang" />);
    const trigger = screen.getByRole("button", { name: "Auto-detect" });
    expect(trigger.parentElement?.className).toBe("custom-dropdown lang");
    fireEvent.click(trigger);
    expect(trigger.className).toBe("custom-dropdown-trigger open");
    const frysk = screen.getByRole("option", { name: /Frysk/ });
    expect(frysk.className).toBe("custom-dropdown-item grouped");
    expect(frysk.querySelector(".item-tree-prefix")?.textContent).toBe("\u2500");
    fireEvent.click(frysk);
    expect(onChange).toHaveBeenCalledWith("fy");
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("brings the whole list into view each time it opens", () => {
    // jsdom lays nothing out and has no scrollIntoView; the real webview's scrolling is tested against
    // WebKitGTK (tests/integration).
    const scrolled: { list: Element; options: unknown }[] = [];
    Element.prototype.scrollIntoView = function (this: Element, options?: boolean | ScrollIntoViewOptions) {
      scrolled.push({ list: this, options });
    };
    onTestFinished(() => {
      delete (Element.prototype as Partial<Element>).scrollIntoView;
    });
    render(<CustomDropdown value="auto" options={options} onChange={() => {}} />);
    const trigger = screen.getByRole("button", { name: "Auto-detect" });
    expect(scrolled).toEqual([]);
    fireEvent.click(trigger);
    expect(scrolled).toEqual([{ list: screen.getByRole("listbox"), options: { block: "nearest", inline: "nearest" } }]);
    fireEvent.click(trigger);
    fireEvent.click(trigger);
    expect(scrolled).toHaveLength(2);
  });

  it("marks the selected option and closes on a press outside", () => {
    render(
      <div>
        <p>outside</p>
        <CustomDropdown value="nl" options={options} onChange={() => {}} />
      </div>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Nederlands" }));
    const marked = screen.getAllByRole("option").filter((o) => o.querySelector(".item-check"));
    expect(marked.map((o) => o.textContent)).toEqual(["Nederlands"]);
    fireEvent.mouseDown(screen.getByRole("listbox"));
    expect(screen.queryByRole("listbox")).not.toBeNull();
    act(() => {
      fireEvent.mouseDown(screen.getByText("outside"));
    });
    expect(screen.queryByRole("listbox")).toBeNull();
  });
});

describe("Skeleton", () => {
  it("draws a block with defaults that the given style overrides, passing other inputs on", () => {
    render(<Skeleton data-testid="bone" className="wide" style={{ borderRadius: 4 }} />);
    const bone = screen.getByTestId("bone");
    expect(bone.className).toBe("skeleton wide");
    expect([bone.style.width, bone.style.height, bone.style.borderRadius, bone.style.background]).toEqual([
      "100%",
      "14px",
      "4px",
      "var(--bg-hover)",
    ]);
  });
});
