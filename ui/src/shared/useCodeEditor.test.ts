import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { useCodeEditor, type EditorModule } from "./useCodeEditor";

afterEach(cleanup);

it("shows a failed start with its error and starts again on retry", async () => {
  const init = vi.fn().mockRejectedValueOnce(new Error("worker blocked")).mockResolvedValue(undefined);
  const load = vi.fn(async () => ({ initEditor: init }) as unknown as EditorModule);
  const { result } = renderHook(() => useCodeEditor(load));
  expect(result.current.load.status).toBe("loading");
  await waitFor(() => expect(result.current.load.status).toBe("failed"));
  expect(result.current.load).toMatchObject({ error: new Error("worker blocked") });
  act(() => result.current.retry());
  await waitFor(() => expect(result.current.load.status).toBe("ready"));
  expect(init).toHaveBeenCalledTimes(2);
  // A second host finds the editor loaded.
  const second = renderHook(() => useCodeEditor(load));
  await waitFor(() => expect(second.result.current.load.status).toBe("ready"));
  expect(init).toHaveBeenCalledTimes(2);
});
