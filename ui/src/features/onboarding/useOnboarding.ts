import { useState } from "react";
import { errorText, sessionClient } from "../../bridge";
import { localStore, writeText } from "../../shared/storage";
import { useAlive } from "../../shared/useAlive";
import { answers, EMPTY_FIELDS, NAME_REQUIRED, savedName, STEPS, type Fields } from "./logic";

export function useOnboarding(storageKey: string, onDone: () => void) {
  const [step, setStep] = useState(0);
  const [fields, setFields] = useState<Fields>(EMPTY_FIELDS);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const alive = useAlive();

  const change = (patch: Partial<Fields>) => setFields((f) => ({ ...f, ...patch }));

  const next = () => {
    if (step === 1) {
      const name = fields.displayName.trim();
      if (name === "") {
        setError(NAME_REQUIRED);
        return;
      }
      setSaving(true);
      setError(null);
      sessionClient
        .updateProfile(name, fields.headline.trim(), fields.role.trim())
        .then(
          (profile) => {
            if (!alive.current) return;
            change({ displayName: savedName(profile, name) });
            setStep(2);
          },
          (failure: unknown) => alive.current && setError(errorText(failure)),
        )
        .finally(() => alive.current && setSaving(false));
      return;
    }
    if (step === STEPS.length - 1) {
      // The skills, years and user name never leave this computer.
      writeText(localStore(), storageKey, JSON.stringify(answers(fields)));
      onDone();
      return;
    }
    setStep(step + 1);
  };

  const back = () => setStep((s) => Math.max(0, s - 1));

  return { step, fields, change, saving, error, next, back };
}
