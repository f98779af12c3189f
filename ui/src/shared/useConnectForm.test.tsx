import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import type * as Bridge from "../bridge";
import { useConnectForm } from "./useConnectForm";

const native = vi.hoisted(() => ({
  picked: null as unknown,
  connects: [] as { folder: string; name: string }[],
  answer: null as null | { resolve: (v: unknown) => void; reject: (e: unknown) => void },
}));

vi.mock("../bridge", async (original) => ({
  ...(await original<typeof Bridge>()),
  projectsClient: {
    pickFolder: () => Promise.resolve(native.picked),
    connect: (folder: string, name: string) => {
      native.connects.push({ folder, name });
      return new Promise((resolve, reject) => (native.answer = { resolve, reject }));
    },
  },
}));

afterEach(() => {
  cleanup();
  native.connects = [];
});

function Harness({ onConnected }: { onConnected: (id: string) => void }) {
  const form = useConnectForm((folder) => onConnected(folder.id));
  return (
    <>
      <button type="button" onClick={form.start}>
        Connect a local project
      </button>
      {form.picking ? <p>Picking a folder</p> : null}
      {form.dialog}
    </>
  );
}

async function open(path: unknown, onConnected = vi.fn()) {
  native.picked = path;
  render(<Harness onConnected={onConnected} />);
  fireEvent.click(screen.getByRole("button", { name: "Connect a local project" }));
  return onConnected;
}

it("changes nothing when the picker is cancelled", async () => {
  await open(null);
  // The picker's answer is handled before the form stops picking.
  expect(screen.getByText("Picking a folder")).toBeTruthy();
  await waitFor(() => expect(screen.queryByText("Picking a folder")).toBeNull());
  expect(screen.queryByRole("dialog")).toBeNull();
});

it("proposes the folder's name, refuses one without two letters or numbers, and connects on Enter", async () => {
  const onConnected = await open("/Users/x/my-app/");
  const field = await screen.findByLabelText("Project name");
  expect((field as HTMLInputElement).value).toBe("my-app");

  fireEvent.change(field, { target: { value: "a!" } });
  expect(screen.getByText("Use at least two letters or numbers.")).toBeTruthy();
  expect(field.getAttribute("aria-invalid")).toBe("true");
  expect((screen.getByRole("button", { name: "Connect" }) as HTMLButtonElement).disabled).toBe(true);
  fireEvent.keyDown(field, { key: "Enter" });
  expect(native.connects).toEqual([]);

  fireEvent.change(field, { target: { value: "  my app  " } });
  fireEvent.keyDown(field, { key: "Enter" });
  expect(native.connects).toEqual([{ folder: "/Users/x/my-app/", name: "my app" }]);
  expect(screen.getByRole("button", { name: "Connecting…" })).toBeTruthy();

  // Escape does nothing while the connect runs.
  fireEvent.keyDown(window, { key: "Escape" });
  expect(screen.getByRole("dialog")).toBeTruthy();
  await act(async () => native.answer!.resolve({ id: "new-link", name: "my app", folder: "/Users/x/my-app" }));
  await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  expect(onConnected).toHaveBeenCalledWith("new-link");
});

it("keeps the dialog open with the reason when the folder is refused", async () => {
  await open("/home/ana");
  fireEvent.click(await screen.findByRole("button", { name: "Connect" }));
  await act(async () =>
    native.answer!.reject({ code: "execution_error", ref: "QUORIN-E1009", message: "execution error: choose a project folder, not your whole home folder" }),
  );
  expect(screen.getByText("This folder could not be connected")).toBeTruthy();
  expect(screen.getByText("execution error: choose a project folder, not your whole home folder (QUORIN-E1009)")).toBeTruthy();
  fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
  expect(screen.queryByRole("dialog")).toBeNull();
});
