import { BrandLockup } from "../../shared/BrandLockup";

// Until the provisioning run is built: its frame, and the way back.
export function ProvisioningScreen({ onBack }: { onBack: () => void; onDone: (session: unknown) => void }) {
  return (
    <main className="screen light-surface">
      <section className="card">
        <div className="brand">
          <BrandLockup size={32} />
        </div>
        <h1 className="page-title">Prepare your workspace</h1>
        <div className="row mt-4">
          <button type="button" className="btn ghost" onClick={onBack}>
            Back
          </button>
        </div>
      </section>
    </main>
  );
}
