// The texts of the consent and start panels that depend on the task: the time limit,
// what the candidate delivers and needs, and the submission rules.
import type { AuthoredView } from "./view";
import { testCommandOf } from "./view";

export const totalMinutes = (attempt: AuthoredView["attempt"]) => attempt.allowedMinutes + attempt.extensionMinutes;

export function timeLimitText(view: Pick<AuthoredView, "attempt" | "task">): string {
  const extension = view.attempt.extensionMinutes;
  const including = extension > 0 ? ` (including a ${extension}-minute extension)` : "";
  const designed = view.task.environment.taskMinutes ?? 0;
  return `${totalMinutes(view.attempt)} minutes from the moment you press Start${including}. The task is designed for about ${designed} minutes of work.`;
}

export function roleFact(role: AuthoredView["role"]): string {
  return role.organizationName ? `${role.title} at ${role.organizationName}` : role.title;
}

export function deliverables(task: AuthoredView["task"]): string[] {
  const prompts = task.submission.handoffPrompts;
  return [
    ...task.outcomes,
    "Your project folder with the changes you made.",
    ...(prompts.length > 0 ? [`Short handoff answers: ${prompts.map((p) => p.label).join("; ")}.`] : []),
  ];
}

export function toolsNeeded(task: AuthoredView["task"]): string[] {
  const env = task.environment;
  return [
    `${env.label}, to run the tests on this computer.`,
    "A code editor. Any editor works; the app can open VS Code or Cursor for you if either is installed.",
    ...(env.setupCommands.length > 0 ? [`Run once during setup: ${env.setupCommands.join("; ")}`] : []),
    "An internet connection while the timer runs, for backups, public test runs and submitting.",
  ];
}

export function submissionRules(task: AuthoredView["task"]): string[] {
  return [
    "You submit once. After submitting you cannot change your work.",
    "Submit before the time runs out. A short grace period follows the deadline; anything submitted in it is marked late.",
    "Only text files from the project folder are sent, up to 1 MB each. Caches, environments and files that look like credentials are always left out, and you see the full list before sending.",
    ...(task.submission.handoffPrompts.length > 0 ? ["Answer at least one handoff question."] : []),
    ...task.submission.requirements,
  ];
}

export function appActions(runtime: string): string[] {
  const command = runtime === "node" ? "node --version" : "python --version";
  return [
    "Writes the starter project into one folder on this computer and reads only that folder: for backups, public test runs and submitting.",
    `During the setup checks, runs \`${command}\` and a one-line import of the standard test runner to confirm they work. It never runs your project's code.`,
    "When you submit, seals a copy of the submission in the app's own data folder first, so a retry after a dropped connection sends exactly the same files.",
    "Opens the folder in an editor only when you choose to.",
  ];
}

export const testsFact = (task: AuthoredView["task"]) => testCommandOf(task.environment);
