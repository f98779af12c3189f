// The companion CLI's capture sessions as several screens read them: the rows of
// `capture_list_sessions`, their texts, and the platform's cards of one session.
import { isRecord, list, num, text } from "./decode";
import { relativeTime } from "./projects";

export type CaptureAdapter = { adapter: string; adapterVersion: string | null; toolVersion: string | null };

export type CaptureCoverage = { source: string; missingEventSignals: string[]; blindSpots: string[] };

export type CaptureSessionRow = {
  clientSessionId: string;
  serverSessionId: string | null;
  status: string;
  label: string;
  rootDisplay: string;
  startedAt: string;
  stoppedAt: string | null;
  adapters: CaptureAdapter[];
  eventsInOutbox: number;
  eventsSentTotal: number;
  pendingUpload: boolean;
  uploadStatus: string;
  coverage: CaptureCoverage;
};

export type CaptureSessionsList = { cliStateRoot: string | null; sessions: CaptureSessionRow[] };

const texts = (value: unknown) => list(value).filter((t): t is string => typeof t === "string");

function decodeRow(value: unknown): CaptureSessionRow | null {
  if (!isRecord(value)) return null;
  const id = text(value.clientSessionId);
  if (id === null) return null;
  const coverage = isRecord(value.coverage) ? value.coverage : {};
  return {
    clientSessionId: id,
    serverSessionId: text(value.serverSessionId),
    status: text(value.status) ?? "",
    label: text(value.label) ?? "",
    rootDisplay: text(value.rootDisplay) ?? "",
    startedAt: text(value.startedAt) ?? "",
    stoppedAt: text(value.stoppedAt),
    adapters: list(value.adapters)
      .filter(isRecord)
      .map((a) => ({ adapter: text(a.adapter) ?? "", adapterVersion: text(a.adapterVersion), toolVersion: text(a.toolVersion) })),
    eventsInOutbox: num(value.eventsInOutbox) ?? 0,
    eventsSentTotal: num(value.eventsSentTotal) ?? 0,
    pendingUpload: value.pendingUpload === true,
    uploadStatus: text(value.uploadStatus) ?? "",
    coverage: {
      source: text(coverage.source) ?? "",
      missingEventSignals: texts(coverage.missingEventSignals),
      blindSpots: texts(coverage.blindSpots),
    },
  };
}

// The answer of `capture_list_sessions`; rows without an id are left out.
export function decodeCaptureList(answer: unknown): CaptureSessionsList {
  if (!isRecord(answer)) return { cliStateRoot: null, sessions: [] };
  return {
    cliStateRoot: text(answer.cliStateRoot),
    sessions: list(answer.sessions)
      .map(decodeRow)
      .filter((r): r is CaptureSessionRow => r !== null),
  };
}

// The sessions of a `capture_list_sessions` answer, undecoded.
export function captureSessions(answer: unknown): unknown[] {
  return isRecord(answer) ? list(answer.sessions) : [];
}

// The capture events still waiting in the CLI's outbox on this computer.
export function pendingCaptureEvents(rows: readonly unknown[]): number {
  return rows.reduce<number>((sum, row) => sum + (isRecord(row) ? (num(row.eventsInOutbox) ?? 0) : 0), 0);
}

export function adapterNamesText(adapters: readonly { adapter: string }[]): string {
  if (adapters.length === 0) return "No adapter recorded";
  return adapters.map((a) => a.adapter.replaceAll("-", " ")).join(", ");
}

export function sendCountsText(row: { eventsSentTotal: number; eventsInOutbox: number }): string {
  const sent = `${row.eventsSentTotal} sent`;
  return row.eventsInOutbox > 0 ? `${sent} · ${row.eventsInOutbox} waiting locally` : sent;
}

const SHOWN_SIGNALS = 2;

export function notObservedText(coverage: { missingEventSignals: readonly string[] }): string {
  const all = coverage.missingEventSignals;
  if (all.length === 0) return "Installed hooks only — see blind spots for limits.";
  const more = all.length - SHOWN_SIGNALS;
  const head = `Not observed: ${all.slice(0, SHOWN_SIGNALS).join("; ")}`;
  return more > 0 ? `${head} (+${more} more not observed)` : head;
}

export type CardsSnapshot = { status: "stored" | "created" | "not_stored"; generatedAt: string; eventCount: number };

export function snapshotText(snapshot: CardsSnapshot | null, now: number = Date.now()): string | null {
  if (!snapshot) return null;
  const events = `${snapshot.eventCount} event${snapshot.eventCount === 1 ? "" : "s"}`;
  const when = relativeTime(snapshot.generatedAt, now);
  return snapshot.status === "not_stored"
    ? `Rebuilt ${when} from ${events}; not stored on this server yet.`
    : `Generated ${when} from ${events}.`;
}

export type CardCitation = { eventId: string; at: string; kind: string };
export type CardClaim = { text: string; citations: CardCitation[] };
export type SessionCard = {
  key: string;
  title: string;
  status: "observed" | "abstained";
  claims: CardClaim[];
  abstention: string | null;
  note: string;
};

export type ParsedCards = {
  cards: SessionCard[];
  abstainLead: string;
  modelNote: string;
  doesNotEstablish: string[];
  inputHash: string;
  snapshot: CardsSnapshot | null;
  note: string;
};

const textOr = (value: unknown) => text(value) ?? "";

function card(value: unknown): SessionCard | null {
  if (!isRecord(value)) return null;
  const key = text(value.key);
  const title = text(value.title);
  const status = value.status;
  if (key === null || title === null || (status !== "observed" && status !== "abstained")) return null;
  const claims: CardClaim[] = [];
  for (const c of list(value.claims)) {
    if (!isRecord(c) || text(c.text) === null) continue;
    const citations: CardCitation[] = [];
    for (const cite of list(c.citations)) {
      if (!isRecord(cite) || text(cite.eventId) === null) continue;
      citations.push({ eventId: textOr(cite.eventId), at: textOr(cite.at), kind: textOr(cite.kind) });
    }
    claims.push({ text: textOr(c.text), citations });
  }
  return { key, title, status, claims, abstention: text(value.abstention), note: textOr(value.note) };
}

const SNAPSHOT_STATES = ["stored", "created", "not_stored"];

function snapshot(value: unknown): CardsSnapshot | null {
  if (!isRecord(value) || !SNAPSHOT_STATES.includes(value.status as string)) return null;
  const generatedAt = text(value.generatedAt);
  const eventCount = num(value.eventCount);
  if (generatedAt === null || eventCount === null) return null;
  return { status: value.status as CardsSnapshot["status"], generatedAt, eventCount };
}

// The answer of `capture_session_cards`, or none when it holds no valid card.
export function parseSessionCards(answer: unknown): ParsedCards | null {
  if (!isRecord(answer) || !isRecord(answer.sessionCards) || !Array.isArray(answer.sessionCards.cards)) return null;
  const sc = answer.sessionCards;
  const cards = list(sc.cards)
    .map(card)
    .filter((c): c is SessionCard => c !== null);
  if (cards.length === 0) return null;
  return {
    cards,
    abstainLead: textOr(sc.abstainLead),
    modelNote: isRecord(sc.narrative) ? textOr(sc.narrative.note) : "",
    doesNotEstablish: Array.isArray(sc.doesNotEstablish) ? texts(sc.doesNotEstablish) : [],
    inputHash: textOr(sc.inputHash),
    snapshot: snapshot(answer.snapshot),
    note: textOr(answer.note),
  };
}
