import { useCallback, useEffect, useMemo, useState } from "react";
import { errorText, projectsClient } from "../../bridge";
import { isRecord, list } from "../../shared/decode";
import { buildProjectRows, decodeFolders, decodeSnapshots, type ProjectsData } from "../../shared/projects";
import { useAlive } from "../../shared/useAlive";

const member = (value: unknown, key: string) => list(isRecord(value) ? value[key] : undefined);

export function useProjectsData(): ProjectsData {
  const [data, setData] = useState<Omit<ProjectsData, "reload" | "rows">>({
    links: null,
    server: null,
    jobs: null,
    linksError: null,
    serverError: null,
    loading: true,
  });
  const alive = useAlive();

  const load = useCallback(
    () =>
      Promise.allSettled([projectsClient.links(), projectsClient.serverList(), projectsClient.imports()]).then(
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
    ),
    [alive],
  );

  // The first load runs with `loading` already set.
  useEffect(() => {
    void load();
  }, [load]);

  const reload = useCallback(() => {
    setData((d) => ({ ...d, loading: true }));
    return load();
  }, [load]);

  const { links, server } = data;
  const rows = useMemo(() => buildProjectRows(decodeFolders(links), decodeSnapshots(server)), [links, server]);

  return { ...data, rows, reload };
}
