// The demo platform's simulation session and the inbox invitation that joins it.
import { readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import type { App } from "./app";

export const INVITATION = { invitationId: "inv-sim-0001", organizationName: "Acme Retail", simulationTitle: "Checkout latency regression" };
export const SESSION_ID = "sim-demo-0001";

// The demo session's workspace folder, wherever under the app's data folder it is.
export function sessionWorkspace(app: App): string {
  const find = (dir: string): string | null => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (!statSync(path).isDirectory()) continue;
      if (name === SESSION_ID && dir.endsWith("sessions")) return path;
      const found = find(path);
      if (found) return found;
    }
    return null;
  };
  const found = find(join(app.home.path, ".local"));
  if (!found) throw new Error("no workspace of the demo session");
  return found;
}
