// The handoff answers and the AI statement, kept on this computer 0.4 s after the last
// change. They reach the platform only with the submission.
import { errorText } from "../../bridge";
import { text } from "../../shared/decode";
import { decodeOutbox } from "./handoff";
import type { WorkspaceOperations } from "./operations";

export type AnswersSnapshot = {
  answers: Record<string, string>;
  aiUse: string;
  load: "loading" | "ok" | "failed";
  savedAt: string | null;
  saveError: string | null;
};

const SAVE_AFTER_MS = 400;

export class HandoffAnswers {
  private state: AnswersSnapshot = { answers: {}, aiUse: "", load: "loading", savedAt: null, saveError: null };
  private readonly listeners = new Set<() => void>();
  private timer: number | null = null;
  private disposed = false;

  constructor(
    private readonly ops: WorkspaceOperations,
    private readonly attemptId: string,
  ) {}

  snapshot = (): AnswersSnapshot => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private update(change: Partial<AnswersSnapshot>): void {
    if (this.disposed) return;
    this.state = { ...this.state, ...change };
    for (const listener of this.listeners) listener();
  }

  // Loads the stored answers; the returned function ends the waits and drops answers.
  start(): () => void {
    this.disposed = false;
    void this.load();
    return () => {
      this.disposed = true;
      if (this.timer !== null) window.clearTimeout(this.timer);
      this.timer = null;
    };
  }

  private async load(): Promise<void> {
    try {
      const outbox = decodeOutbox(await this.ops.outbox(this.attemptId));
      this.update({ answers: outbox.handoff, aiUse: outbox.aiUse, savedAt: outbox.handoffSavedAt, load: "ok" });
      this.schedule();
    } catch (e) {
      this.update({ saveError: errorText(e), load: "failed" });
    }
  }

  setAnswer(id: string, value: string): void {
    this.update({ answers: { ...this.state.answers, [id]: value } });
    this.schedule();
  }

  setAiUse(value: string): void {
    this.update({ aiUse: value });
    this.schedule();
  }

  private schedule(): void {
    if (this.state.load !== "ok" || this.disposed) return;
    if (this.timer !== null) window.clearTimeout(this.timer);
    this.timer = window.setTimeout(() => {
      this.timer = null;
      void this.save();
    }, SAVE_AFTER_MS);
  }

  private async save(): Promise<void> {
    const { answers, aiUse } = this.state;
    try {
      const at = await this.ops.saveHandoff(this.attemptId, answers, aiUse);
      this.update({ savedAt: text(at) ?? this.state.savedAt, saveError: null });
    } catch (e) {
      this.update({ saveError: errorText(e) });
    }
  }
}
