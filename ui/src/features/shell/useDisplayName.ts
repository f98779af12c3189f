import { useEffect, useState } from "react";
import { sessionClient } from "../../bridge";
import { profileName } from "../../shared/session";
import type { PageId } from "./logic";
import { useAlive } from "../../shared/useAlive";

// Asked again on every page change except to Passport; a failure changes nothing.
export function useDisplayName(page: PageId): string | null {
  const [name, setName] = useState<string | null>(null);
  const alive = useAlive();
  useEffect(() => {
    if (page === "profile") return;
    sessionClient.getProfile().then(
      (profile) => alive.current && setName(profileName(profile)),
      () => {},
    );
  }, [page, alive]);
  return name;
}
