import type { SessionView } from "../../shared/session";

// Until the session workbench is built: its title, and the way home.
export function Workbench({
  session,
  onHome,
}: {
  session: SessionView;
  onHome: () => void;
  onSubmitted: (receipt: unknown) => void;
}) {
  return (
    <main className="page">
      <div className="page-head">
        <h1 className="page-title">{session.title ?? "Your assignment"}</h1>
        <span className="spacer" />
        <button type="button" className="btn ghost" onClick={onHome}>
          Home
        </button>
      </div>
    </main>
  );
}
