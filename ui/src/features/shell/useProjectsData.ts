import { useCallback, useEffect, useState } from "react";
import { errorText, projectsClient } from "../../bridge";
import { isRecord, list } from "../../shared/decode";
import { useAlive } from "./useAlive";

// The project data the Home, Projects, Reports and Analytics pages share.
export type ProjectsData = {
  links: unknown[] | null;
  server: unknown[] | null;
  jobs: unknown[] | null;
  linksError: string | null;
  serverError: string | null;
  loading: boolean;
  reload: () => void;
};

export const EMPTY_PROJECTS: ProjectsData = {
  links: [],
  server: [],
  jobs: [],
  linksError: null,
  serverError: null,
  loading: false,
  reload: () => {},
};

const member = (value: unknown, key: string) => list(isRecord(value) ? value[key] : undefined);

export function useProjectsData(): ProjectsData {
  const [data, setData] = useState<Omit<ProjectsData, "reload">>({
    links: null,
    server: null,
    jobs: null,
    linksError: null,
    serverError: null,
    loading: true,
  });
  const alive = useAlive();

  const load = useCallback(() => {
    void Promise.allSettled([projectsClient.links(), projectsClient.serverList(), projectsClient.imports()]).then(
      ([links, server, jobs]) => {
        if (!alive.current) return;
        setData((d) => ({
          links: links.status === "fulfilled" ? list(links.value) : d.links,
          linksError: links.status === "fulfilled" ? null : errorText(links.reason),
          server: server.status === "fulfilled" ? member(server.value, "projects") : d.server,
          serverError: server.status === "fulfilled" ? null : errorText(server.reason),
          jobs: jobs.status === "fulfilled" ? member(jobs.value, "jobs") : d.jobs,
          loading: false,
        }));
      },
    );
  }, [alive]);

  // The first load runs with `loading` already set.
  useEffect(load, [load]);

  const reload = useCallback(() => {
    setData((d) => ({ ...d, loading: true }));
    load();
  }, [load]);

  return { ...data, reload };
}
