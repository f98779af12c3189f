// The command palette's matching and results.

export type PaletteActionId = "run-tests" | "open-brief" | "open-team" | "open-analysis" | "open-submit" | "sync";

export const PALETTE_ACTIONS: readonly { id: PaletteActionId; label: string; hint: string }[] = [
  { id: "run-tests", label: "Run tests", hint: "public suite" },
  { id: "open-brief", label: "Open brief", hint: "assignment" },
  { id: "open-team", label: "Open team thread", hint: "chat" },
  { id: "open-analysis", label: "Review code analysis", hint: "findings" },
  { id: "open-submit", label: "Submit for review", hint: "immutable" },
  { id: "sync", label: "Sync now", hint: "server" },
];

const MAX_FILES = 8;

// The query's characters appear in the text in order, case ignored.
export function subsequenceMatch(text: string, query: string): boolean {
  const t = text.toLowerCase();
  let at = 0;
  for (const c of query.toLowerCase()) {
    const found = t.indexOf(c, at);
    if (found < 0) return false;
    at = found + c.length;
  }
  return true;
}

export type PaletteResult =
  | { kind: "file"; path: string }
  | { kind: "action"; id: PaletteActionId; label: string; hint: string };

export function paletteResults(files: string[], query: string): PaletteResult[] {
  const blank = query.trim() === "";
  const matched = blank ? files : files.filter((p) => subsequenceMatch(p, query));
  const actions = blank ? PALETTE_ACTIONS : PALETTE_ACTIONS.filter((a) => subsequenceMatch(`${a.label} ${a.hint}`, query));
  return [
    ...matched.slice(0, MAX_FILES).map((path): PaletteResult => ({ kind: "file", path })),
    ...actions.map((a): PaletteResult => ({ kind: "action", ...a })),
  ];
}
