import { useRef, useState } from "react";
import { errorText, reportClient } from "../../bridge";
import { useAlive } from "../../shared/useAlive";
import { decodeAnswer, historyFor, QUESTION_MIN, type Exchange } from "./questions";

// The questions asked about one version of a report. They live as long as the report
// view shows that version, so closing the panel keeps them.
export function useQuestions(versionId: string) {
  const [exchanges, setExchanges] = useState<Exchange[]>([]);
  const nextId = useRef(1);
  const alive = useAlive();
  const pending = exchanges.some((e) => e.state === "pending");

  // Asks `input`, or asks exchange `id` again with it. Answers true when it was sent.
  const ask = (input: string, id: number | null = null): boolean => {
    const question = input.trim();
    if (question.length < QUESTION_MIN || pending) return false;
    const exchangeId = id ?? nextId.current++;
    const history = historyFor(exchanges, exchangeId);
    setExchanges((list) =>
      id === null
        ? [...list, { id: exchangeId, question, state: "pending" }]
        : list.map((e) => (e.id === id ? { id, question, state: "pending" } : e)),
    );
    const settle = (done: Exchange) => {
      if (alive.current) setExchanges((list) => list.map((e) => (e.id === exchangeId ? done : e)));
    };
    reportClient.ask(versionId, question, history).then(
      (value) => settle({ id: exchangeId, question, state: "answered", answer: decodeAnswer(value) }),
      (e: unknown) => settle({ id: exchangeId, question, state: "failed", error: errorText(e) }),
    );
    return true;
  };

  return { exchanges, pending, ask };
}
