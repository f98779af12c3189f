import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type * as Bridge from "../../bridge";
import { ReviewPanel } from "./ReviewPanel";
import { testFolder } from "./testFolder";

const native = vi.hoisted(() => ({
  calls: [] as { name: string; args: unknown[] }[],
  preview: null as unknown,
  save: null as unknown,
}));

const FILES: Record<string, string> = {
  ".gitignore": "*.log\n",
  ".quorinignore": "!keep.log\n",
  "keep.log": "kept",
  "src/a.ts": "a",
  "src/b.ts": "bb",
  "README.md": "# demo",
};

vi.mock("../../bridge", async (original) => {
  const record =
    (name: string, answer: (...args: unknown[]) => unknown) =>
    (...args: unknown[]) => {
      native.calls.push({ name, args });
      return Promise.resolve(answer(...args));
    };
  return {
    ...(await original<typeof Bridge>()),
    collectClient: {
      list: record("list", () => ({
        rootName: "demo",
        files: Object.keys(FILES)
          .sort()
          .map((path) => ({ path, size: FILES[path].length })),
        skipped: [],
        attributePaths: [],
      })),
      read: (_link: string, path: string) => Promise.resolve(new TextEncoder().encode(FILES[path])),
      git: () => Promise.resolve({ status: "none" }),
    },
    projectsClient: {
      setExclusions: record("setExclusions", () => null),
      rename: record("rename", (_id, name) => ({ id: "f1", name })),
      uploadPreview: record("uploadPreview", () => native.preview),
      uploadSave: record("uploadSave", () => native.save),
      reportVersions: record("reportVersions", () => ({ versions: [], latest: { id: "r1" } })),
    },
  };
});

beforeEach(() => {
  native.calls = [];
  // jsdom lays nothing out; the panel scrolls itself into view once the analysis starts.
  Element.prototype.scrollIntoView = vi.fn();
});
afterEach(cleanup);

const ok = (body: unknown) => ({ ok: true, status: 200, code: null, error: null, path: null, body });
const names = () => native.calls.map((c) => c.name);

async function mount(extra: Record<string, unknown> = {}) {
  const onOpenReport = vi.fn();
  const onFinished = vi.fn();
  render(
    <ReviewPanel
      folder={testFolder({ exclusions: [], lastUpload: null, ...extra })}
      baseline={null}
      serverUrl="https://app.quorin.dev"
      onClose={() => {}}
      onFinished={onFinished}
      onOpenReport={onOpenReport}
    />,
  );
  await screen.findByText("Included files (6)");
  return { onOpenReport, onFinished };
}

const analyze = () => screen.getByRole("button", { name: "Analyze this revision" }) as HTMLButtonElement;
const confirm = () => fireEvent.click(screen.getByLabelText("I checked these files and they are meant to be shared"));

// The digest the panel computed, read from its facts.
const digest = () => screen.getByText(/^[0-9a-f]{64}$/).textContent!;

it("holds the analysis back until the files .quorinignore brings back are confirmed", async () => {
  await mount();
  expect(screen.getByText("1 file is included only because .quorinignore brings back what .gitignore leaves out")).toBeTruthy();
  expect(analyze().disabled).toBe(true);
  expect(screen.getByText(/Confirm the files brought back by \.quorinignore first\.$/)).toBeTruthy();
  confirm();
  expect(analyze().disabled).toBe(false);
});

it("leaves a folder out, collects again, and puts it back", async () => {
  await mount();
  fireEvent.click(screen.getByText("src/").closest("label")!.querySelector("input")!);
  await screen.findByText("Left out by you (2 files)");
  expect(native.calls.find((c) => c.name === "setExclusions")?.args).toEqual(["f1", ["src/"]]);
  expect(screen.getByText("Included files (4)")).toBeTruthy();
  fireEvent.click(screen.getByRole("button", { name: "Put back" }));
  await screen.findByText("Included files (6)");
  expect(native.calls.filter((c) => c.name === "setExclusions").map((c) => c.args[1])).toEqual([["src/"], []]);
  expect(names().filter((n) => n === "list")).toHaveLength(3);
});

it("saves nothing when the preview's digest differs, and offers a retry", async () => {
  await mount();
  native.preview = ok({ collect: { digest: "0".repeat(64) }, preview: { contentHash: "c" } });
  confirm();
  fireEvent.click(analyze());
  await screen.findByText("Quorin computed a different content digest for these files. Nothing was saved.");
  expect(screen.getByText("Nothing was saved. Retrying sends the same reviewed files and cannot create a duplicate.")).toBeTruthy();
  expect(screen.getByRole("button", { name: "Retry" })).toBeTruthy();
  expect(names()).not.toContain("uploadSave");
});

it("renames the project before its first upload and names the stored version when the saved digest differs", async () => {
  const { onOpenReport, onFinished } = await mount();
  fireEvent.change(screen.getByLabelText("Project name on Quorin"), { target: { value: "  Ledger  " } });
  native.preview = ok({ collect: { digest: digest() }, preview: { contentHash: "c1" } });
  native.save = ok({ projectId: "p3", collect: { digest: "f".repeat(64) } });
  confirm();
  await act(async () => fireEvent.click(analyze()));
  await screen.findByText("The saved version's digest does not match the files you reviewed.");
  expect(native.calls.find((c) => c.name === "rename")?.args).toEqual(["f1", "Ledger"]);
  expect(native.calls.find((c) => c.name === "uploadSave")?.args.slice(1, 2)).toEqual(["Ledger"]);
  expect(screen.getByText("The version is stored. Open the report on app.quorin.dev or check again.")).toBeTruthy();
  expect(screen.queryByRole("button", { name: "Retry" })).toBeNull();
  fireEvent.click(screen.getByRole("button", { name: "Open report" }));
  expect(onOpenReport).toHaveBeenCalledWith("p3");
  expect(onFinished).toHaveBeenCalledOnce();
});

it("ends with the report and the confirmed digest", async () => {
  const { onOpenReport } = await mount({ lastUpload: { digest: "d0", projectId: "p0", at: "2026-01-01T00:00:00.000Z" } });
  expect(screen.queryByLabelText("Project name on Quorin")).toBeNull();
  native.preview = ok({ collect: { digest: digest() }, preview: { contentHash: "c1" } });
  native.save = ok({ projectId: "p4", reusedExistingVersion: true });
  confirm();
  fireEvent.click(analyze());
  await screen.findByText("This exact version was already analyzed");
  await waitFor(() => expect(screen.getByRole("heading", { name: "Analysis complete" })).toBeTruthy());
  fireEvent.click(screen.getByRole("button", { name: "Open report" }));
  expect(onOpenReport).toHaveBeenCalledWith("p4", "r1");
  expect(names()).not.toContain("rename");
});
