import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BulletList, CopyCommand, FactsList, MarkList } from "./TaskWidgets";

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

function stubClipboard(writeText?: (text: string) => Promise<void>) {
  vi.stubGlobal("navigator", { ...navigator, clipboard: writeText ? { writeText } : undefined });
}

describe("CopyCommand", () => {
  it.each<[string, ((text: string) => Promise<void>) | undefined, string]>([
    ["a clipboard that takes the text", () => Promise.resolve(), "Copied"],
    ["a clipboard that refuses", () => Promise.reject(new Error("denied")), "Select and copy"],
    ["no clipboard at all", undefined, "Select and copy"],
  ])("with %s the button then reads %s, and keeps it", async (_, writeText, after) => {
    stubClipboard(writeText);
    render(<CopyCommand text="python3 preflight.py" label="Setup check command" />);
    expect(screen.getByLabelText("Setup check command").textContent).toBe("python3 preflight.py");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy" })));
    expect(screen.getByRole("button").textContent).toBe(after);
    await act(async () => fireEvent.click(screen.getByRole("button")));
    expect(screen.getByRole("button").textContent).toBe(after);
  });

  it("copies the command exactly", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    stubClipboard(writeText);
    render(<CopyCommand text="  py -m pytest " label="Test command" />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy" })));
    expect(writeText).toHaveBeenCalledWith("  py -m pytest ");
  });
});

describe("lists", () => {
  it("draws nothing for an empty bullet list", () => {
    const { container } = render(<BulletList items={[]} />);
    expect(container.innerHTML).toBe("");
  });

  it("keeps the order of facts, bullets and marks", () => {
    render(
      <>
        <FactsList
          items={[
            { label: "Role", value: "Backend engineer" },
            { label: "Stack", value: "python" },
          ]}
        />
        <BulletList items={["first", "second"]} />
        <MarkList items={["keystrokes", "screen"]} mark="x" />
      </>,
    );
    expect(screen.getAllByRole("term").map((t) => t.textContent)).toEqual(["Role", "Stack"]);
    expect(screen.getAllByRole("definition").map((t) => t.textContent)).toEqual(["Backend engineer", "python"]);
    const [bullets, marks] = screen.getAllByRole("list");
    expect([...bullets.children].map((li) => li.textContent)).toEqual(["first", "second"]);
    expect(marks.className).toBe("mark-list mark-x");
  });
});
