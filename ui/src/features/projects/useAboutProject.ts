import { useCallback, useEffect, useState } from "react";
import { errorText, projectsClient } from "../../bridge";
import { isRecord, list, num, text } from "../../shared/decode";
import type { Load } from "../../shared/load";
import { useAlive } from "../../shared/useAlive";
import {
  contributionToSave,
  decodeContribution,
  saveOutcome,
  type Contribution,
  type ContributionForm,
} from "./contribution";

// The candidate's account of the analyzed project: loaded for the current snapshot,
// edited in a form, saved against the version it was loaded at.
export function useAboutProject(projectId: string | null) {
  const alive = useAlive();
  const [loaded, setLoaded] = useState<Load<Contribution | null>>({ status: "loading" });
  const [form, setForm] = useState<ContributionForm | null>(null);
  const [saving, setSaving] = useState(false);
  const [formError, setFormError] = useState<string | null>(null);
  const [saved, setSaved] = useState(false);

  const fetchContext = useCallback(() => {
    if (!projectId) return;
    projectsClient.context(projectId).then(
      (answer) => {
        if (alive.current) setLoaded({ status: "ready", value: decodeContribution(isRecord(answer) ? answer.contribution : undefined) });
      },
      (error: unknown) => {
        if (alive.current) setLoaded({ status: "failed", error });
      },
    );
  }, [alive, projectId]);
  // The first load runs with `loaded` already loading; the page keys this panel by project.
  useEffect(fetchContext, [fetchContext]);
  const load = () => {
    setLoaded({ status: "loading" });
    fetchContext();
  };

  const edit = () => {
    if (loaded.status !== "ready" || !loaded.value) return;
    const c = loaded.value;
    setForm({ problem: c.problem, workedOn: c.workedOn, relationship: c.relationship ?? "unspecified" });
    setFormError(null);
    setSaved(false);
  };

  const save = async () => {
    if (!projectId || !form || loaded.status !== "ready" || !loaded.value) return;
    const current = loaded.value;
    setSaving(true);
    setFormError(null);
    try {
      const outcome = saveOutcome(
        await projectsClient.saveContribution(projectId, current.version, contributionToSave(current, form)),
      );
      if (!alive.current) return;
      if (outcome.kind === "saved") {
        setLoaded({ status: "ready", value: outcome.contribution ?? current });
        setForm(null);
        setSaved(true);
      } else if (outcome.kind === "conflict") {
        if (outcome.current) setLoaded({ status: "ready", value: outcome.current });
        setFormError(outcome.message);
      } else {
        setFormError(outcome.message);
      }
    } catch (e) {
      if (alive.current) setFormError(`Not saved: ${errorText(e)}`);
    } finally {
      if (alive.current) setSaving(false);
    }
  };

  return {
    loaded,
    load,
    form,
    setForm,
    edit,
    cancel: () => setForm(null),
    save: () => void save(),
    saving,
    formError,
    saved,
  };
}

export type ReportVersion = { id: string; version: number | null; createdAt: string; reason: string };
export type ReportVersions = { versions: ReportVersion[]; stale: boolean };

export function decodeVersions(value: unknown): ReportVersions {
  const v = isRecord(value) ? value : {};
  return {
    versions: list(v.versions).flatMap((x) =>
      isRecord(x) && text(x.id)
        ? [{ id: text(x.id)!, version: num(x.version), createdAt: text(x.createdAt) ?? "", reason: text(x.reason) ?? "" }]
        : [],
    ),
    stale: v.stale === true,
  };
}

export function useReportVersions(projectId: string | null): Load<ReportVersions> | null {
  const alive = useAlive();
  const [state, setState] = useState<{ id: string | null; load: Load<ReportVersions> }>({ id: null, load: { status: "loading" } });
  useEffect(() => {
    if (!projectId) return;
    projectsClient.reportVersions(projectId).then(
      (value) => {
        if (alive.current) setState({ id: projectId, load: { status: "ready", value: decodeVersions(value) } });
      },
      (error: unknown) => {
        if (alive.current) setState({ id: projectId, load: { status: "failed", error } });
      },
    );
  }, [alive, projectId]);
  if (!projectId) return null;
  return state.id === projectId ? state.load : { status: "loading" };
}
