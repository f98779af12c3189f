// Helpers of the engineering task pages that lists and other screens share: the
// countdown, the platform's clock, sizes, why a file is left out of a package, and how
// a list shows an attempt.
import type { StatusTone } from "./Status";

export type CountdownTone = "ok" | "low" | "over";
export type Countdown = { label: string; tone: CountdownTone };

const LOW_MS = 600_000;

const two = (n: number) => String(n).padStart(2, "0");

// The time left until `due` at `now` (the platform's present time in ms), or none
// when there is no readable due time.
export function countdownLabel(due: string | null | undefined, now: number): Countdown | null {
  if (!due) return null;
  const dueMs = Date.parse(due);
  if (!Number.isFinite(dueMs)) return null;
  const remaining = dueMs - now;
  if (remaining <= 0) {
    const over = Math.floor(-remaining / 60_000);
    return { label: over < 1 ? "Time is up" : `${over} min over`, tone: "over" };
  }
  const s = Math.floor(remaining / 1000);
  const hours = Math.floor(s / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  const seconds = s % 60;
  const label = hours > 0 ? `${hours}:${two(minutes)}:${two(seconds)} left` : `${minutes}:${two(seconds)} left`;
  return { label, tone: remaining <= LOW_MS ? "low" : "ok" };
}

// What to add to the local clock to read the platform's: serverNow minus the local
// time the answer arrived; 0 when serverNow does not parse.
export function serverClockOffset(serverNow: unknown, localMs: number): number {
  const server = typeof serverNow === "string" ? Date.parse(serverNow) : NaN;
  return Number.isFinite(server) ? server - localMs : 0;
}

export function byteSize(n: number): string {
  if (n < 1024) return `${n} B`;
  if (n < 1_048_576) return `${(n / 1024).toFixed(1)} KB`;
  return `${(n / 1_048_576).toFixed(2)} MB`;
}

const EXCLUSION_LABELS: Record<string, string> = {
  ignored_folder: "Cache, environment or build folder",
  system_file: "System file",
  possible_secret: "Possible credentials, never uploaded",
  nested_archive: "Archive inside the project",
  link: "Link (not followed)",
};

// Why the package leaves a file out; a reason this build does not know shows as sent.
export function exclusionLabel(reason: string): string {
  return Object.hasOwn(EXCLUSION_LABELS, reason) ? EXCLUSION_LABELS[reason] : reason;
}

export type TaskStatusKey =
  | "accepted"
  | "preflight_passed"
  | "in_progress"
  | "submitted"
  | "released"
  | "withdrawn"
  | "expired";

export type TaskStatusCard = {
  key: TaskStatusKey;
  text: string;
  tone: StatusTone;
  action: string;
  // Still needs the candidate.
  open: boolean;
  released: boolean;
};

const CARDS: Record<TaskStatusKey, Omit<TaskStatusCard, "key">> = {
  accepted: { text: "Setup not finished", tone: "pending", action: "Continue setup", open: true, released: false },
  preflight_passed: { text: "Ready to start", tone: "pending", action: "Start task", open: true, released: false },
  in_progress: { text: "Timer running", tone: "attention", action: "Return to task", open: true, released: false },
  submitted: { text: "Being reviewed", tone: "pending", action: "View submission", open: false, released: false },
  released: { text: "Report ready", tone: "success", action: "Open report", open: false, released: true },
  withdrawn: { text: "Withdrawn", tone: "neutral", action: "View", open: false, released: false },
  expired: { text: "Expired", tone: "neutral", action: "View", open: false, released: false },
};

const OPEN_STATUSES = new Set(["accepted", "preflight_passed", "in_progress"]);

// How a list shows an attempt. An open attempt whose due time has passed (at `now`,
// the local clock unless given) is expired; a status this build does not know reads
// as being reviewed.
export function taskStatusCard(
  status: string,
  reportReleased: boolean,
  due?: { dueAt: string | null | undefined; now?: number },
): TaskStatusCard {
  let key: TaskStatusKey;
  if (status === "submitted" && reportReleased) {
    key = "released";
  } else if (OPEN_STATUSES.has(status) && isPast(due?.dueAt, due?.now ?? Date.now())) {
    key = "expired";
  } else if (Object.hasOwn(CARDS, status) && status !== "released") {
    key = status as TaskStatusKey;
  } else {
    key = "submitted";
  }
  return { key, ...CARDS[key] };
}

function isPast(time: string | null | undefined, now: number): boolean {
  if (!time) return false;
  const t = Date.parse(time);
  return Number.isFinite(t) && t <= now;
}
