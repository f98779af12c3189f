// The passport screen's reading of the profile overview and its texts.
import { isRecord, list, num, text } from "../../shared/decode";
import { shortDate } from "../../shared/format";
import type { StatusTone } from "../../shared/Status";

export type Chip = { kind: string; label: string };
export type ProfileLink = { label: string; url: string };

export type Identity = {
  displayName: string;
  handle: string;
  headline: string;
  chips: Chip[];
  focusBasisLabel: string;
  bio: string;
  location: string;
  openTo: string;
  links: ProfileLink[];
  accounts: string[];
};

export type Tone = { tone: string; label: string };

export type Project = {
  key: string;
  title: string;
  language: string;
  status: Tone | null;
  draft: boolean;
  attribution: string;
  meta: string[];
  summary: string;
  relationship: string;
  contribution: { text: string; basisLabel: string } | null;
  top: { title: string; methodLabel: string; findingId: string }[];
  narrowedNote: string;
  revision: { shortSha: string; revisionRef: string; analyzedAt: string } | null;
  earlierRevisions: number;
  snapshotId: string;
  latestReport: { id: string; version: number } | null;
  url: string;
};

export type Capability = {
  id: string;
  label: string;
  coverage: string;
  coverageLabel: string;
  linked: number;
  projectOnly: number;
  examples: { title: string; methodLabel: string; project: string }[];
  contradictedIn: string[];
  followUp: string;
};

export type WorkSample = {
  id: string;
  title: string;
  status: string;
  tone: string;
  releasedAt: string;
  checks: string[];
  summary: string;
  attemptId: string;
};

export type Evaluation = {
  id: string;
  title: string;
  status: string;
  tone: string;
  organization: string;
  kind: string;
  receipt: string;
  completedAt: string;
};

export type Activity = { id: string; title: string; detail: string; provenance: string; occurredAt: string };

export type Overview = {
  identity: Identity;
  stats: { projects: number; findings: number; evaluations: number; languages: string[] };
  visibility: { publicAddress: string; liveShares: number };
  technologyNote: string;
  projects: Project[];
  capabilities: Capability[];
  workSamples: WorkSample[];
  evaluations: { released: number; unreleased: number; items: Evaluation[] };
  activity: Activity[];
};

const str = (value: unknown) => text(value) ?? "";
const count = (value: unknown) => num(value) ?? 0;
const texts = (value: unknown) => list(value).filter((t): t is string => typeof t === "string");
const obj = (value: unknown) => (isRecord(value) ? value : {});
const records = (value: unknown) => list(value).filter(isRecord);

function project(p: Record<string, unknown>): Project {
  const revision = isRecord(p.revision) ? p.revision : null;
  const latest = isRecord(p.latestReport) ? p.latestReport : null;
  const contribution = isRecord(p.contribution) ? p.contribution : null;
  const status = isRecord(p.status) ? p.status : null;
  return {
    key: str(p.key),
    title: str(p.title),
    language: str(p.language),
    status: status ? { tone: str(status.tone), label: str(status.label) } : null,
    draft: p.draft === true,
    attribution: str(p.attribution),
    meta: texts(p.meta),
    summary: str(p.summary),
    relationship: str(p.relationship),
    contribution: contribution ? { text: str(contribution.text), basisLabel: str(contribution.basisLabel) } : null,
    top: records(p.top).map((t) => ({ title: str(t.title), methodLabel: str(t.methodLabel), findingId: str(t.findingId) })),
    narrowedNote: str(p.narrowedNote),
    revision: revision
      ? { shortSha: str(revision.shortSha), revisionRef: str(revision.revisionRef), analyzedAt: str(revision.analyzedAt) }
      : null,
    earlierRevisions: records(p.revisions).filter((r) => r.current !== true).length,
    snapshotId: str(p.snapshotId),
    latestReport: latest ? { id: str(latest.id), version: count(latest.version) } : null,
    url: str(p.url),
  };
}

// The answer of `profile_overview`, read defensively: what is missing or of another
// type reads as empty.
export function decodeOverview(value: unknown): Overview {
  const o = obj(value);
  const identity = obj(o.identity);
  const stats = obj(o.stats);
  const visibility = obj(o.visibility);
  const evaluations = obj(o.evaluations);
  return {
    identity: {
      displayName: str(identity.displayName),
      handle: str(identity.handle),
      headline: str(identity.headline),
      chips: records(identity.chips).map((c) => ({ kind: str(c.kind), label: str(c.label) })),
      focusBasisLabel: str(identity.focusBasisLabel),
      bio: str(identity.bio),
      location: str(identity.location),
      openTo: str(identity.openTo),
      links: records(identity.links).map((l) => ({ label: str(l.label), url: str(l.url) })),
      accounts: records(identity.accounts).map((a) => str(a.label)),
    },
    stats: {
      projects: count(stats.projects),
      findings: count(stats.findings),
      evaluations: count(stats.evaluations),
      languages: texts(stats.languages),
    },
    visibility: { publicAddress: str(visibility.publicAddress), liveShares: count(visibility.liveShares) },
    technologyNote: str(o.technologyNote),
    projects: records(o.projects).map(project),
    capabilities: records(o.capabilities).map((c) => ({
      id: str(c.id),
      label: str(c.label),
      coverage: str(c.coverage),
      coverageLabel: str(c.coverageLabel),
      linked: count(c.linked),
      projectOnly: count(c.projectOnly),
      examples: records(c.examples).map((e) => ({ title: str(e.title), methodLabel: str(e.methodLabel), project: str(e.project) })),
      contradictedIn: texts(c.contradictedIn),
      followUp: str(c.followUp),
    })),
    workSamples: records(o.workSamples).map((w) => ({
      id: str(w.id),
      title: str(w.title),
      status: str(w.status),
      tone: str(w.tone),
      releasedAt: str(w.releasedAt),
      checks: texts(w.checks),
      summary: str(w.summary),
      attemptId: str(w.attemptId),
    })),
    evaluations: {
      released: count(evaluations.released),
      unreleased: count(evaluations.unreleased),
      items: records(evaluations.items).map((e) => ({
        id: str(e.id),
        title: str(e.title),
        status: str(e.status),
        tone: str(e.tone),
        organization: str(e.organization),
        kind: str(e.kind),
        receipt: str(e.receipt),
        completedAt: str(e.completedAt),
      })),
    },
    activity: records(o.activity).map((a) => ({
      id: str(a.id),
      title: str(a.title),
      detail: str(a.detail),
      provenance: str(a.provenance),
      occurredAt: str(a.occurredAt),
    })),
  };
}

// The noun with "s" unless the count is exactly 1.
export function plural(n: number, noun: string): string {
  return n === 1 ? noun : `${noun}s`;
}

// Up to two letters from the first two words of the name ("?" without a name).
export function initials(displayName: string): string {
  const words = (displayName || "?").trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return "?";
  const first = (word: string) => Array.from(word)[0] ?? "";
  return (first(words[0]) + (words.length > 1 ? first(words[1]) : "")).toUpperCase();
}

export function identityLine(identity: Pick<Identity, "handle" | "location" | "openTo">): string {
  return [identity.handle ? `@${identity.handle}` : "", identity.location, identity.openTo].filter(Boolean).join(" · ");
}

export type WebLink = { href: string; display: string };

// An address from platform data is a link only when it is an absolute http or https
// address; anything else (another scheme, a relative path, a script) is shown as text.
export function webLink(url: string): WebLink | null {
  if (!/^https?:\/\//i.test(url)) return null;
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  if ((parsed.protocol !== "http:" && parsed.protocol !== "https:") || parsed.hostname === "") return null;
  return { href: parsed.href, display: url.replace(/^https?:\/\//i, "") };
}

export type GlanceItem = { count: number | null; text: string };

export function atAGlance(o: Pick<Overview, "stats" | "visibility">): GlanceItem[] {
  const { projects, findings, evaluations } = o.stats;
  const { publicAddress, liveShares } = o.visibility;
  return [
    { count: projects, text: ` ${plural(projects, "project")} analyzed` },
    { count: findings, text: ` source-linked ${plural(findings, "finding")}` },
    { count: evaluations, text: ` ${plural(evaluations, "evaluation")} completed` },
    { count: null, text: publicAddress ? `Public at ${publicAddress}` : "Private. Only people with your links see your work." },
    { count: null, text: `${liveShares} active share ${plural(liveShares, "link")}` },
  ];
}

export function languagesLine(o: Pick<Overview, "stats" | "technologyNote">): string | null {
  if (o.stats.languages.length === 0) return null;
  return [o.stats.languages.join(", "), o.technologyNote].filter(Boolean).join(" · ");
}

export function contributionText(c: Project["contribution"]): string | null {
  if (!c || !c.text) return null;
  return c.basisLabel ? `“${c.text}” · ${c.basisLabel}` : `“${c.text}”`;
}

// The revision line after "Revision {shortSha}".
export function revisionTail(p: Pick<Project, "revision" | "earlierRevisions">, locale?: string): string {
  if (!p.revision) return "";
  const analyzed = shortDate(p.revision.analyzedAt, locale);
  return [
    p.revision.revisionRef ? ` on ${p.revision.revisionRef}` : "",
    analyzed ? ` · analyzed ${analyzed}` : "",
    p.earlierRevisions > 0 ? ` · ${p.earlierRevisions} earlier ${plural(p.earlierRevisions, "revision")}` : "",
  ].join("");
}

export function reportButtonLabel(p: Pick<Project, "latestReport">): string {
  return p.latestReport ? `Builder Report, version ${p.latestReport.version}` : "Builder Report";
}

export type CapabilityTone = "success" | "error" | "pending";

export function capabilityTone(coverage: string): CapabilityTone {
  return coverage === "supports" ? "success" : coverage === "contradicted" ? "error" : "pending";
}

// Everything of a capability row after its label in bold.
export function capabilityDetail(c: Capability): string {
  const counts = [
    c.linked !== 0 ? `${c.linked} linked by commits` : "",
    c.projectOnly !== 0 ? `${c.projectOnly} in a project only` : "",
  ]
    .filter(Boolean)
    .join(", ");
  const examples = c.examples
    .map((e) => {
      const about = [e.methodLabel, e.project].filter(Boolean).join(", ");
      return about ? `${e.title} (${about})` : e.title;
    })
    .join("; ");
  return [
    counts,
    examples,
    c.contradictedIn.length > 0 ? `Contradicted in ${c.contradictedIn.join(", ")}` : "",
    c.followUp ? `Ask: ${c.followUp}` : "",
  ]
    .filter(Boolean)
    .map((part) => ` · ${part}`)
    .join("");
}

export function capabilitiesEmptyText(projects: number): string {
  return projects !== 0
    ? "No project report has a capability yet. Open a project and build its report to see what the code shows."
    : "Import a project to see what its code shows.";
}

const SHOWN_CHECKS = 4;

// Everything of a work sample after its title in bold.
export function workSampleDetail(w: WorkSample, locale?: string): string {
  const released = shortDate(w.releasedAt, locale);
  const checks = w.checks.length > 0 ? w.checks.slice(0, SHOWN_CHECKS).join("; ") : w.summary;
  return (released ? ` · Released ${released}` : "") + (checks ? ` · ${checks}` : "");
}

export const SHOWN_EVALUATIONS = 6;

export function evaluationsLabel(e: Pick<Overview["evaluations"], "released" | "unreleased">): string {
  return `Evaluations · ${e.released} released, ${e.unreleased} not released yet`;
}

export function evaluationDetail(e: Evaluation, locale?: string): string {
  const parts = [e.organization, e.kind, e.receipt ? `Receipt ${e.receipt}` : "", shortDate(e.completedAt, locale)].filter(Boolean);
  return parts.length > 0 ? ` · ${parts.join(" · ")}` : "";
}

export function activityDetail(a: Activity): string {
  return (a.detail ? ` · ${a.detail}` : "") + (a.provenance ? ` · ${a.provenance}` : "");
}

const TONES: readonly StatusTone[] = ["success", "attention", "error", "pending", "ready", "muted"];

// A platform tone names one of the chip's styles; any other shows in the plain style.
export function platformTone(tone: string): StatusTone {
  return (TONES as readonly string[]).includes(tone) ? (tone as StatusTone) : "neutral";
}
