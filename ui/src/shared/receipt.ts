// The receipt of a submitted simulation session, as the receipt document shows it.
import { isRecord, num, text } from "./decode";
import { longDateTime } from "./format";

export type Receipt = {
  submission_id: string;
  sha256: string;
  server_receipt_hash: string | null;
  title: string | null;
  submitted_at: string;
  file_count: number;
  event_count: number;
  already_submitted: boolean;
  scenario_id: string | null;
  scenario_version: string | null;
  platform_receipt_id: string | null;
};

export function decodeReceipt(value: unknown): Receipt | null {
  if (!isRecord(value)) return null;
  const version = value.scenario_version;
  return {
    submission_id: text(value.submission_id) ?? "",
    sha256: text(value.sha256) ?? "",
    server_receipt_hash: text(value.server_receipt_hash) || null,
    title: text(value.title) || null,
    submitted_at: text(value.submitted_at) ?? "",
    file_count: num(value.file_count) ?? 0,
    event_count: num(value.event_count) ?? 0,
    already_submitted: value.already_submitted === true,
    scenario_id: text(value.scenario_id) || null,
    scenario_version:
      typeof version === "number" ? String(version) : typeof version === "string" && version !== "" ? version : null,
    platform_receipt_id: text(value.platform_receipt_id) || null,
  };
}

export type ReceiptFact = { term: string; value: string; mono?: boolean };

export type ReceiptView = {
  acknowledged: boolean;
  status: string;
  heading: string;
  intro: string;
  facts: ReceiptFact[];
};

export function receiptView(receipt: Receipt | null, locale?: string): ReceiptView {
  const acknowledged = receipt?.platform_receipt_id != null;
  return {
    acknowledged,
    status: acknowledged ? "Received by Quorin" : "Receipt unavailable",
    heading: receipt?.title ?? "Your submitted work",
    intro: acknowledged
      ? "Your workspace is read-only. This receipt confirms what Quorin stored when you submitted."
      : "This session is marked submitted, but a server receipt is not loaded on this device.",
    facts: receipt
      ? [
          { term: "Submission ID", value: receipt.platform_receipt_id ?? receipt.submission_id, mono: true },
          { term: "Recorded at (server time)", value: longDateTime(receipt.submitted_at, locale) },
          { term: "Status", value: acknowledged ? "Acknowledged by the platform" : "Not acknowledged in this receipt" },
          {
            term: "Scenario",
            value:
              (receipt.scenario_id ?? "Not supplied") +
              (receipt.scenario_version ? ` · version ${receipt.scenario_version}` : ""),
          },
          {
            term: "Artifacts in local snapshot",
            value: `${receipt.file_count} files · ${receipt.event_count} recorded events`,
          },
          {
            term: "Handoff answers",
            value: acknowledged ? "Included in the acknowledged submission" : "Not confirmed in this receipt",
          },
        ]
      : [],
  };
}
