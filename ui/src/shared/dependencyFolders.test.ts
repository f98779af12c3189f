import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { DEPENDENCY_FOLDERS } from "./dependencyFolders";

describe("the dependency folders", () => {
  it("are the list the native listing is tested against", () => {
    const shared = JSON.parse(
      readFileSync(join(__dirname, "..", "..", "..", "tests", "data", "dependency_folders.json"), "utf8"),
    ) as { names: string[] };
    expect([...DEPENDENCY_FOLDERS]).toEqual(shared.names);
    expect(DEPENDENCY_FOLDERS).toHaveLength(60);
  });
});
