import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Dialog } from "./Dialog";
import { trackDroppedFocus } from "./dialogFocus";
import { Toast, TOAST_MS } from "./Toast";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("Dialog", () => {
  it("focuses its one action on opening and gives the focus back on closing", () => {
    vi.useFakeTimers();
    const opener = document.createElement("button");
    document.body.append(opener);
    opener.focus();
    const view = render(
      <Dialog title="Open this workroom?" onClose={() => {}} actions={[{ label: "Open", onClick: () => {} }]}>
        body
      </Dialog>,
    );
    act(() => vi.runAllTimers());
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Open" }));
    view.unmount();
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });

  it("gives the focus back to an opener that was disabled while the dialog was coming", () => {
    // "Connect this folder" closed with the focus on the page body: its opener was disabled while the picker was open.
    const stop = trackDroppedFocus();
    const opener = document.createElement("button");
    document.body.append(opener);
    opener.focus();
    opener.disabled = true;
    opener.blur();
    const view = render(
      <Dialog title="Connect this folder" onClose={() => {}} actions={[{ label: "Connect", onClick: () => {} }]}>
        body
      </Dialog>,
    );
    opener.disabled = false;
    view.unmount();
    expect(document.activeElement).toBe(opener);
    opener.remove();
    stop();
  });

  it("wraps Shift+Tab from the first control to the last, and closes on Escape", () => {
    const onClose = vi.fn();
    render(
      <Dialog
        title="Choose"
        onClose={onClose}
        actions={[
          { label: "Cancel", kind: "ghost", onClick: () => {} },
          { label: "Go", onClick: () => {} },
        ]}
      >
        <input aria-label="Name" />
      </Dialog>,
    );
    screen.getByLabelText("Name").focus();
    fireEvent.keyDown(window, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Go" }));
    fireEvent.keyDown(window, { key: "Tab" });
    expect(document.activeElement).toBe(screen.getByLabelText("Name"));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("closes on a press of the overlay but not of the dialog, and shows a busy label", () => {
    const onClose = vi.fn();
    render(
      <Dialog title="Busy" onClose={onClose} actions={[{ label: "Save", onClick: () => {}, disabled: true, busyLabel: "Saving…" }]}>
        body
      </Dialog>,
    );
    fireEvent.mouseDown(screen.getByRole("dialog"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByRole("dialog").parentElement!);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("button", { name: "Saving…" }).hasAttribute("disabled")).toBe(true);
  });

  it("leaves the keys and the focus alone while its host is hidden", () => {
    // A link dialog opened behind the workbench used to swallow Escape and Tab there.
    vi.useFakeTimers();
    const onClose = vi.fn();
    render(
      <>
        <input aria-label="Editor" />
        <div hidden>
          <Dialog title="Open this assignment?" onClose={onClose} actions={[{ label: "Accept", onClick: () => {} }]}>
            body
          </Dialog>
        </div>
      </>,
    );
    const editor = screen.getByLabelText("Editor");
    editor.focus();
    act(() => vi.runAllTimers());
    expect(document.activeElement).toBe(editor);
    expect(fireEvent.keyDown(window, { key: "Escape" })).toBe(true);
    expect(fireEvent.keyDown(window, { key: "Tab" })).toBe(true);
    expect(onClose).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(editor);
  });
});

describe("Toast", () => {
  it("dismisses itself after 12 s", () => {
    vi.useFakeTimers();
    const onDismiss = vi.fn();
    render(<Toast message="2 reports ready to review" onDismiss={onDismiss} />);
    act(() => vi.advanceTimersByTime(TOAST_MS - 1));
    expect(onDismiss).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onDismiss).toHaveBeenCalledTimes(1);
  });

  it("does not dismiss again after being dismissed by hand", () => {
    vi.useFakeTimers();
    const onDismiss = vi.fn();
    render(<Toast message="1 report ready to review" actionLabel="Open reports" onAction={() => {}} onDismiss={onDismiss} />);
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    act(() => vi.advanceTimersByTime(TOAST_MS * 2));
    expect(onDismiss).toHaveBeenCalledTimes(1);
  });
});
