// The first-run onboarding: its steps, choices and the answers kept on this computer.
import { isRecord, text } from "../../shared/decode";

export const STEPS = ["Welcome", "Identity", "Skills", "First simulation"] as const;

export const SKILLS = [
  "Python",
  "TypeScript",
  "JavaScript",
  "Go",
  "Rust",
  "Java",
  "SQL",
  "React",
  "Node.js",
  "Django",
  "Flask",
  "FastAPI",
  "AWS",
  "Docker",
  "Kubernetes",
  "CI/CD",
  "System design",
  "Debugging",
  "Testing",
  "Code review",
] as const;

export const YEARS = ["< 1 year", "1-2 years", "3-5 years", "6-10 years", "10+ years"] as const;

export const NAME_REQUIRED = "Enter the name employers should see.";

export type Fields = {
  displayName: string;
  headline: string;
  role: string;
  skills: string[];
  yearsExperience: string | null;
  githubLogin: string;
};

export const EMPTY_FIELDS: Fields = {
  displayName: "",
  headline: "",
  role: "",
  skills: [],
  yearsExperience: null,
  githubLogin: "",
};

// Chosen skills keep the order in which they were chosen.
export function toggleSkill(chosen: string[], skill: string): string[] {
  return chosen.includes(skill) ? chosen.filter((s) => s !== skill) : [...chosen, skill];
}

export function mainLabel(step: number, saving: boolean): string {
  if (saving) return "Saving…";
  return step === STEPS.length - 1 ? "Open Quorin" : "Continue";
}

export type StepDot = { name: string; state: "done" | "now" | "next" };

export function stepDots(step: number): StepDot[] {
  return STEPS.map((name, i) => ({ name, state: i < step ? "done" : i === step ? "now" : "next" }));
}

// What is stored under the onboarding key when the last step is finished.
export function answers(fields: Fields): Record<string, unknown> {
  return {
    displayName: fields.displayName.trim(),
    headline: fields.headline.trim(),
    role: fields.role.trim(),
    skills: fields.skills,
    yearsExperience: fields.yearsExperience ?? "",
    githubLogin: fields.githubLogin.trim(),
  };
}

// The display name the platform saved, to put back into the field.
export function savedName(profile: unknown, fallback: string): string {
  return (isRecord(profile) ? text(profile.displayName) : null) ?? fallback;
}
