import { webLink } from "./logic";

// An address from platform data: a link that opens outside the app window when it is
// an absolute http or https address, else plain text.
export function WebLinkText({ url, label }: { url: string; label?: string }) {
  const link = webLink(url);
  const shown = label || (link ? link.display : url);
  if (!link) return <span className="pp-link-text">{shown}</span>;
  return (
    <a className="pp-link" href={link.href} target="_blank" rel="noopener noreferrer">
      {shown}
    </a>
  );
}
