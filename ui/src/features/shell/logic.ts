// The app shell's rules: its pages and where the candidate goes between them, the
// assignment code, the account line, the badges and the deep links.
import { answeredAttemptId, type AttemptKind, type OpenAttempt } from "../../shared/attempts";
import { isRecord, list } from "../../shared/decode";

export { attemptKind, normaliseAssignmentCode, redeemed, sanitiseCodeInput } from "../../shared/attempts";
export type { AttemptKind, OpenAttempt };

export type PageId =
  | "home"
  | "projects"
  | "simulations"
  | "workrooms"
  | "profile"
  | "reports"
  | "agent-sessions"
  | "analytics"
  | "connections"
  | "settings";

export type NavIconName = "house" | "folder" | "code" | "monitor" | "person" | "page" | "lines" | "bars" | "link" | "sliders";

export type NavItem = { id: PageId; label: string; icon: NavIconName };

export const NAV_GROUPS: { label: string; items: NavItem[] }[] = [
  {
    label: "Work",
    items: [
      { id: "home", label: "Home", icon: "house" },
      { id: "projects", label: "Projects", icon: "folder" },
      { id: "simulations", label: "Simulations", icon: "code" },
      { id: "workrooms", label: "My Workrooms", icon: "monitor" },
    ],
  },
  {
    label: "Evidence",
    items: [
      { id: "profile", label: "Passport", icon: "person" },
      { id: "reports", label: "Reports", icon: "page" },
      { id: "agent-sessions", label: "Agent sessions", icon: "lines" },
      { id: "analytics", label: "Analytics", icon: "bars" },
    ],
  },
  {
    label: "Account",
    items: [
      { id: "connections", label: "Connections", icon: "link" },
      { id: "settings", label: "Privacy & settings", icon: "sliders" },
    ],
  },
];

export function pageLabel(page: PageId): string {
  for (const group of NAV_GROUPS) for (const item of group.items) if (item.id === page) return item.label;
  return "";
}

export type ReportTarget = { projectId?: string; reportId?: string; attemptId?: string; from: PageId };
export type SimulationsTab = "tasks" | "invitations";

export type Nav = {
  page: PageId;
  attempt: OpenAttempt | null;
  simulationsTab: SimulationsTab;
  projectRow: string | null;
  report: ReportTarget | null;
};

export const START: Nav = { page: "home", attempt: null, simulationsTab: "tasks", projectRow: null, report: null };

export type NavEvent =
  | { type: "go"; page: PageId }
  | { type: "open-attempt"; attempt: OpenAttempt; page?: PageId }
  | { type: "close-attempt" }
  | { type: "simulations-tab"; tab: SimulationsTab }
  | { type: "open-report"; target: Omit<ReportTarget, "from"> }
  | { type: "back-from-report" }
  | { type: "open-project-row"; key: string }
  | { type: "close-project-row" };

export function navigate(nav: Nav, e: NavEvent): Nav {
  switch (e.type) {
    case "go":
      return {
        ...nav,
        page: e.page,
        projectRow: e.page === "projects" ? null : nav.projectRow,
        attempt: e.page === "simulations" ? null : nav.attempt,
        report: e.page === "reports" ? null : nav.report,
      };
    case "open-attempt":
      return { ...nav, attempt: e.attempt, page: e.page ?? "simulations" };
    case "close-attempt":
      return { ...nav, attempt: null };
    case "simulations-tab":
      return { ...nav, simulationsTab: e.tab };
    case "open-report": {
      // Opening one report from another keeps the place the first was opened from.
      const from = nav.page === "reports" ? (nav.report?.from ?? "home") : nav.page;
      return { ...nav, report: { ...e.target, from }, page: "reports" };
    }
    case "back-from-report":
      return { ...nav, page: nav.report?.from ?? "home", report: null };
    case "open-project-row":
      return { ...nav, projectRow: e.key, page: "projects" };
    case "close-project-row":
      return { ...nav, projectRow: null };
  }
}

// One item is marked: the page shown. A report counts under Reports, wherever it was
// opened from; the place it returns to stays in the target, not in the sidebar, which
// keeps the target after the candidate has moved on.
export function isActive(nav: Nav, page: PageId): boolean {
  return nav.page === page;
}

export function accountView(displayName: string | null, email: string | null) {
  const name = displayName?.trim() || null;
  const address = email?.trim() || null;
  return {
    avatar: (name ?? address ?? "Quorin").charAt(0).toUpperCase(),
    name: name ?? "Your profile",
    email: address ?? "Signed in",
    tooltip: address ?? "Your profile",
  };
}

// Linked folders whose upload waits on this computer without having failed. A preview
// that was answered leaves nothing to send: the save starts only when the candidate asks.
export function bufferedLabel(links: unknown[] | null): string | null {
  const n = (links ?? []).filter((l) => isRecord(l) && isRecord(l.pending) && !l.pending.error && l.pending.stage !== "previewed").length;
  return n > 0 ? `${n} upload(s) buffered on this device` : null;
}

// Simulation invitations plus the task list's invitations; a failed call counts as none.
export function invitationCount(simulation: unknown, tasks: unknown): number {
  const taskInvitations = isRecord(tasks) ? list(tasks.invitations).length : 0;
  return list(simulation).length + taskInvitations;
}

export { readyReportsText as reportToastMessage } from "../../shared/reports";


export const NO_WORKROOM_ATTEMPT = "Workroom opened but no attempt was returned.";

export const workroomAttemptId = (answer: unknown): string => answeredAttemptId(answer, NO_WORKROOM_ATTEMPT);

// A deep link waiting for the candidate to say yes.
export type PendingLink = { kind: "assignment"; id: string } | { kind: "workroom"; code: string };

export function linkTaken(kind: PendingLink["kind"], taken: unknown): PendingLink | null {
  if (typeof taken !== "string" || taken === "") return null;
  return kind === "assignment" ? { kind, id: taken } : { kind, code: taken };
}
