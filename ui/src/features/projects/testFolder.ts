// A connected folder for the tests, uploaded once with digest "d1".
import { decodeFolder, type ConnectedFolder } from "../../shared/projects";

export const testFolder = (extra: Record<string, unknown> = {}): ConnectedFolder =>
  decodeFolder({
    id: "f1",
    name: "demo",
    folder: "/home/ana/demo",
    folderExists: true,
    linkedAt: "2026-01-01T00:00:00.000Z",
    exclusions: ["dist/"],
    lastUpload: { digest: "d1", projectId: "p1", at: "2026-02-01T00:00:00.000Z" },
    lastCheck: null,
    ...extra,
  })!;
