// Until the offline sample is built: its title, and the way out.
export default function SampleWorkspace({ onExit }: { onExit: () => void }) {
  return (
    <main className="page">
      <div className="page-head">
        <h1 className="page-title">Sample workspace</h1>
        <span className="spacer" />
        <button type="button" className="btn ghost" onClick={onExit}>
          Exit sample
        </button>
      </div>
    </main>
  );
}
