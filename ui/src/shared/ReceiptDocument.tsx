import { BrandLockup } from "./BrandLockup";
import { receiptView, type Receipt } from "./receipt";
import "./screenStyles";

export function ReceiptDocument({
  receipt,
  onHome,
  onSignOut,
}: {
  receipt: Receipt | null;
  onHome: () => void;
  onSignOut: () => void;
}) {
  const view = receiptView(receipt);
  return (
    <main className="screen light-surface">
      <article className="receipt-document">
        <header className="receipt-head">
          <BrandLockup size={32} />
          <span className="receipt-kind">Submission receipt</span>
        </header>
        <p className={view.acknowledged ? "receipt-status ok" : "receipt-status"}>{view.status}</p>
        <h1 className="page-title">{view.heading}</h1>
        <p className="page-sub">{view.intro}</p>
        {receipt ? (
          <>
            <dl className="receipt-facts">
              {view.facts.map((fact) => (
                <div className="receipt-fact" key={fact.term}>
                  <dt>{fact.term}</dt>
                  <dd className={fact.mono ? "mono" : undefined}>{fact.value}</dd>
                </div>
              ))}
            </dl>
            <details className="receipt-integrity">
              <summary>Integrity (SHA-256)</summary>
              <dl>
                <dt>Local snapshot hash</dt>
                <dd className="mono hash">{receipt.sha256}</dd>
                {receipt.server_receipt_hash ? (
                  <>
                    <dt>Server receipt hash</dt>
                    <dd className="mono hash">{receipt.server_receipt_hash}</dd>
                  </>
                ) : null}
              </dl>
            </details>
            {receipt.already_submitted ? (
              <p className="muted">This is the original submission. Retrying did not create a duplicate.</p>
            ) : null}
          </>
        ) : null}
        <section className="receipt-next">
          <h2 className="section-label">What happens next</h2>
          <p>
            Your hiring team reviews the work in Quorin. This receipt confirms delivery only — not scoring or hiring
            decisions.
          </p>
        </section>
        <div className="row mt-4">
          <button type="button" className="btn" onClick={onHome}>
            Return home
          </button>
          <button type="button" className="btn ghost" onClick={onSignOut}>
            Sign out
          </button>
        </div>
      </article>
    </main>
  );
}
