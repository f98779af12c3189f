import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type * as Bridge from "../../bridge";
import { BugReportDialog } from "./BugReportDialog";

// What the platform answers the next send, and the drafts sent.
const bridge = vi.hoisted(() => ({ reply: (): Promise<unknown> => Promise.resolve({}), sent: [] as unknown[] }));

vi.mock("../../bridge", async (original) => ({
  ...(await original<typeof Bridge>()),
  bugReportClient: {
    submit: (draft: unknown) => {
      bridge.sent.push(draft);
      return bridge.reply();
    },
    mine: () => Promise.resolve([]),
  },
}));

beforeEach(() => {
  bridge.sent = [];
});
afterEach(cleanup);

function fill(description: string) {
  fireEvent.change(screen.getByLabelText("What happened?"), { target: { value: description } });
  fireEvent.click(screen.getByRole("radio", { name: /Annoying/ }));
}

it("sends nothing for a description shorter than a few words once trimmed", () => {
  render(<BugReportDialog pageId="settings" onClose={() => {}} />);
  fill("  abcd  ");
  fireEvent.click(screen.getByRole("button", { name: "Send report" }));
  expect(screen.getByText("Tell us what happened, in at least a few words.")).toBeTruthy();
  expect(bridge.sent).toEqual([]);
});

it("stays open on Escape and a press beside it while the report is being sent, then shows Saved for an empty reference", async () => {
  let answer: (value: unknown) => void = () => {};
  bridge.reply = () => new Promise((resolve) => (answer = resolve));
  const onClose = vi.fn();
  render(<BugReportDialog pageId="agent-sessions" onClose={onClose} />);
  fill("The list never loads.");
  fireEvent.click(screen.getByRole("button", { name: "Send report" }));
  await screen.findByRole("button", { name: "Sending…" });

  fireEvent.keyDown(window, { key: "Escape" });
  fireEvent.mouseDown(document.querySelector(".dialog-overlay")!);
  expect(onClose).not.toHaveBeenCalled();
  expect(bridge.sent).toEqual([{
    description: "The list never loads.",
    steps: "",
    expected: "",
    severity: "annoying",
    screen: "agent-sessions",
    screenshotBase64: null,
  }]);

  await act(async () => answer({ id: "b1", reference: "", createdAt: "2025-03-01T10:00:00Z" }));
  expect(screen.getByRole("dialog", { name: "Report sent" })).toBeTruthy();
  expect(screen.getByText("Saved")).toBeTruthy();
  fireEvent.keyDown(window, { key: "Escape" });
  expect(onClose).toHaveBeenCalledTimes(1);
});

it("keeps every field after a failed send and offers Try again", async () => {
  bridge.reply = () => Promise.reject({ code: "platform", ref: "QUORIN-E1007", message: "could not reach Quorin: timed out" });
  render(<BugReportDialog pageId="home" onClose={() => {}} />);
  fill("The list never loads.");
  fireEvent.click(screen.getByRole("button", { name: "Send report" }));
  await screen.findByRole("button", { name: "Try again" });
  expect(screen.getByText(/could not reach Quorin: timed out/)).toBeTruthy();
  expect((screen.getByLabelText("What happened?") as HTMLTextAreaElement).value).toBe("The list never loads.");
});

it("shows the chosen screenshot's name and size beside the chooser's button, and Remove empties it", () => {
  render(<BugReportDialog pageId="home" onClose={() => {}} />);
  const input = screen.getByLabelText(/^Screenshot \(optional\)/) as HTMLInputElement;
  expect(input.type).toBe("file");
  expect(screen.getByText("No screenshot chosen")).toBeTruthy();
  fireEvent.change(input, { target: { files: [new File(["x".repeat(2048)], "list.png", { type: "image/png" })] } });
  expect(screen.getByText("list.png · 2.0 KB")).toBeTruthy();
  expect(screen.getByText("Choose another")).toBeTruthy();
  fireEvent.click(screen.getByRole("button", { name: "Remove" }));
  expect(screen.getByText("No screenshot chosen")).toBeTruthy();
  expect(input.value).toBe("");
});
