import { BrandCard } from "../../shared/BrandLockup";

// Until the provisioning run is built: its frame, and the way back.
export function ProvisioningScreen({ onBack }: { onBack: () => void; onDone: (session: unknown) => void }) {
  return (
    <BrandCard title="Prepare your workspace">
      <div className="row mt-4">
        <button type="button" className="btn ghost" onClick={onBack}>
          Back
        </button>
      </div>
    </BrandCard>
  );
}
