import { useState } from "react";
import { engClient, errorText, forAttempt, onEvent, whileListening } from "../../bridge";
import { isRecord, num, text } from "../../shared/decode";
import { useAlive } from "../../shared/useAlive";
import { decodeUpload, type Upload } from "./detail";
import { decodePlan, isPhase, type Plan, type UploadPhase } from "./logic";

export const UPLOAD_EVENT = "eng-upload-progress";

export type UploadOutcome = { upload: Upload; localSha256: string; localBytes: number; fileCount: number; matchesLocal: boolean };

function decodeOutcome(value: unknown): UploadOutcome | null {
  if (!isRecord(value)) return null;
  const upload = decodeUpload(value.upload);
  if (!upload) return null;
  return {
    upload,
    localSha256: text(value.localSha256) ?? "",
    localBytes: num(value.localBytes) ?? 0,
    fileCount: num(value.fileCount) ?? 0,
    matchesLocal: value.matchesLocal === true,
  };
}

// Checking the package and uploading it. A check may run while an upload does; the
// plan shown is the one whose check finished last.
export function useUpload(attemptId: string, onUploaded: () => void) {
  const [plan, setPlan] = useState<Plan | null>(null);
  const [checking, setChecking] = useState(false);
  const [phase, setPhase] = useState<UploadPhase | null>(null);
  const [outcome, setOutcome] = useState<UploadOutcome | null>(null);
  const [error, setError] = useState<string | null>(null);
  const alive = useAlive();

  const check = () => {
    setError(null);
    setChecking(true);
    engClient
      .packagePreview(attemptId)
      .then(
        (answer) => alive.current && setPlan(decodePlan(answer)),
        (failure: unknown) => alive.current && setError(errorText(failure)),
      )
      .finally(() => alive.current && setChecking(false));
  };

  const upload = () => {
    setError(null);
    setOutcome(null);
    setPhase("packaging");
    const progress = forAttempt(attemptId, (e) => {
      const next = isRecord(e.payload) ? e.payload.phase : null;
      if (alive.current && isPhase(next)) setPhase(next);
    });
    whileListening(onEvent, UPLOAD_EVENT, progress, () => engClient.uploadPackage(attemptId))
      .then(
        (answer) => {
          if (!alive.current) return;
          setOutcome(decodeOutcome(answer));
          onUploaded();
          check();
        },
        (failure: unknown) => alive.current && setError(errorText(failure)),
      )
      .finally(() => alive.current && setPhase(null));
  };

  return { plan, checking, phase, outcome, error, check, upload };
}
