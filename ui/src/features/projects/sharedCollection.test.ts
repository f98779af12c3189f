import { describe, expect, it, vi } from "vitest";
import { CollectAborted, type CollectClient } from "./collector";
import { collectionsUnderWay, collectShared } from "./sharedCollection";

// A folder of `n` files whose reads wait until released, counting each path read.
function heldFolder(n: number) {
  const reads: string[] = [];
  let calls = 0;
  let release = () => {};
  const held = new Promise<void>((resolve) => (release = resolve));
  const paths = Array.from({ length: n }, (_, i) => `f${i}.ts`);
  const client: CollectClient = {
    list: async () => ({ rootName: "demo", files: paths.map((path) => ({ path, size: 1 })), skipped: [], attributePaths: [] }),
    read: async () => new Uint8Array([120]),
    readMany: async (_link, asked) => {
      calls++;
      await held;
      reads.push(...asked);
      return asked.map(() => ({ bytes: new Uint8Array([120]) }));
    },
    git: async () => ({ status: "none" }),
  };
  return { client, reads, release, asked: () => calls };
}

describe("collectShared", () => {
  // The change check and the review each read the whole folder, side by side.
  it("lets a second ask join the collection under way, so each file is read once", async () => {
    const folder = heldFolder(300);
    const first = collectShared(folder.client, "link", ["b/", "a/"]);
    const seen: number[] = [];
    const second = collectShared(folder.client, "link", ["a/", "b/"], { onProgress: (p) => seen.push(p.read) });
    folder.release();
    const [a, b] = await Promise.all([first, second]);
    expect(b).toBe(a);
    expect(folder.reads).toHaveLength(300);
    expect(seen[seen.length - 1]).toBe(300);
    // Once done, the next ask reads the folder afresh.
    await collectShared(folder.client, "link", ["a/", "b/"]);
    expect(folder.reads).toHaveLength(600);
  });

  it("keeps reading for those still waiting, and stops once the last one leaves", async () => {
    const folder = heldFolder(2000);
    const leaving = new AbortController();
    const staying = new AbortController();
    const left = collectShared(folder.client, "link", [], { signal: leaving.signal });
    const kept = collectShared(folder.client, "link", [], { signal: staying.signal });
    leaving.abort();
    await expect(left).rejects.toBeInstanceOf(CollectAborted);
    folder.release();
    await expect(kept).resolves.toMatchObject({ rootName: "demo" });
    expect(folder.reads).toHaveLength(2000);

    const again = heldFolder(2000);
    const stop = new AbortController();
    const stopped = collectShared(again.client, "link", [], { signal: stop.signal });
    await vi.waitFor(() => expect(again.asked()).toBeGreaterThan(0));
    stop.abort();
    await expect(stopped).rejects.toBeInstanceOf(CollectAborted);
    again.release();
    await vi.waitFor(() => expect(collectionsUnderWay()).toBe(0));
    // The calls made before the stop are all that is read.
    expect(again.reads.length).toBe(again.asked() * 256);
  });
});
