// The collector's built-in skip lists: dependency and build folders, AI tool transcripts,
// credential names, the coverage rule, the late path rules and the secret scan.
import { DEPENDENCY_FOLDERS } from "../../shared/dependencyFolders";

const DEPENDENCY_SET: ReadonlySet<string> = new Set(DEPENDENCY_FOLDERS);

export const isDependencyFolderName = (name: string) => DEPENDENCY_SET.has(name);

const asciiLower = (s: string) => s.replace(/[A-Z]/g, (c) => c.toLowerCase());

const TRANSCRIPT_FOLDERS = new Set([
  ".claude",
  ".codex",
  ".specstory",
  ".continue",
  ".windsurf",
  ".aider",
  ".cline",
  ".roo",
  "agent-transcripts",
  "chat-history",
]);

const aiderPrefixed = (name: string) => name.startsWith(".aider.") || name.startsWith(".aider-");

export function isTranscriptFolder(name: string): boolean {
  const lower = asciiLower(name);
  return TRANSCRIPT_FOLDERS.has(lower) || aiderPrefixed(lower);
}

export function isTranscriptFile(name: string): boolean {
  const lower = asciiLower(name);
  return aiderPrefixed(lower) || lower.endsWith(".chat.history.md");
}

const CREDENTIAL_NAME =
  /^(?:\.env|\.env\..*|.*\.(?:pem|key|p12|pfx|keystore|jks)|id_(?:rsa|dsa|ecdsa|ed25519)(?:\.pub)?|\.npmrc|\.pypirc|\.netrc|credentials(?:\.json)?|secrets?\.(?:json|yaml|yml|toml))$/is;

export const isCredentialName = (name: string) => CREDENTIAL_NAME.test(name);

// The text after the last "." that is not the name's first character.
function extension(name: string): string | null {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1) : null;
}

const COVERAGE_PROOF = new Set([
  "lcov.info",
  "coverage-final.json",
  "coverage-summary.json",
  "clover.xml",
  "cobertura-coverage.xml",
]);
const COVERAGE_REPORT_NAMES = new Set(["prettify.js", "sorter.js", "block-navigation.js"]);
const COVERAGE_REPORT_EXTENSIONS = new Set(["html", "htm", "json", "xml", "info", "lcov", "css"]);
const COVERAGE_SOURCE_EXTENSIONS = new Set(
  "py pyi ipynb ts tsx mts cts js jsx mjs cjs go rs java kt kts rb php cs swift scala sql sh r jl c cc cpp h hpp m mm vue svelte dart ex exs lua scss".split(
    " ",
  ),
);

// Whether a folder named "coverage" holds a test-coverage report, judged by the names
// of the files directly in it, in path order.
export function isCoverageReport(names: string[]): boolean {
  let reports = 0;
  for (const raw of names) {
    const name = asciiLower(raw);
    if (COVERAGE_PROOF.has(name)) return true;
    const ext = extension(name);
    if (COVERAGE_REPORT_NAMES.has(name) || (ext !== null && COVERAGE_REPORT_EXTENSIONS.has(ext))) reports++;
    else if (ext !== null && COVERAGE_SOURCE_EXTENSIONS.has(ext)) return false;
  }
  return reports > 0;
}

const LATE_DEPENDENCY_SEGMENTS = new Set([
  "node_modules",
  "vendor",
  "third_party",
  "dist",
  "build",
  "out",
  ".next",
  ".nuxt",
  "__pycache__",
  ".venv",
  "venv",
  "env",
  "site-packages",
  "target",
  "htmlcov",
  ".nyc_output",
  ".git",
  ".idea",
  ".vscode",
  "bower_components",
  "Pods",
]);

const LOCKFILES = new Set([
  "package-lock.json",
  "yarn.lock",
  "pnpm-lock.yaml",
  "poetry.lock",
  "Pipfile.lock",
  "Cargo.lock",
  "composer.lock",
  "Gemfile.lock",
  "go.sum",
  "uv.lock",
]);

const SECRET_ENDING = /\.(?:pem|key|p12|pfx)$/i;
const SECRET_FILE = /^(?:credentials(?:\.json)?|secrets?\.(?:json|yaml|yml|toml))$/i;
const BINARY =
  /\.(?:png|jpg|jpeg|gif|webp|ico|bmp|svgz|pdf|zip|gz|tgz|bz2|xz|7z|rar|jar|war|class|so|dylib|dll|exe|bin|o|a|wasm|woff|woff2|ttf|otf|eot|mp3|mp4|mov|avi|wav|flac|ogg|psd|sketch|fig|pkl|pickle|pt|pth|onnx|h5|ckpt|safetensors|parquet|feather|npy|npz|db|sqlite|sqlite3|doc|docx|xls|xlsx|ppt|pptx|odt|ods|odp|pages|numbers|key|iso|dmg|apk|ipa|deb|rpm|msi|pkg|crx|vsix|ai|eps|raw|heic|tif|tiff)$/i;
const MINIFIED = /(?:\.min\.js|\.min\.css|\.bundle\.js|\.map)$/i;

// The skip reason of the last pass for a path, or none when it is kept. `isCoverage`
// tells whether a folder path named "coverage" passes the coverage rule.
export function lateSkipReason(path: string, isCoverage: (folder: string) => boolean): string | null {
  const segments = path.split("/");
  const name = segments[segments.length - 1];
  if (segments.some((s) => LATE_DEPENDENCY_SEGMENTS.has(s))) return "dependency_or_build";
  for (let k = 0; k < segments.length - 1; k++) {
    if (segments[k] === "coverage" && isCoverage(segments.slice(0, k + 1).join("/"))) return "dependency_or_build";
  }
  if (LOCKFILES.has(name)) return "not_source";
  if (SECRET_ENDING.test(path)) return "possible_secret";
  for (let k = 0; k < segments.length; k++) {
    const s = segments[k].toLowerCase();
    if ((s === ".env" && k === segments.length - 1) || s.startsWith(".env.")) return "possible_secret";
    if (s.startsWith("id_rsa") || s.startsWith("id_ed25519")) return "possible_secret";
  }
  if (SECRET_FILE.test(name)) return "possible_secret";
  if (BINARY.test(path) || MINIFIED.test(path)) return "not_source";
  return null;
}

// Secret-scan kinds in the order they are tried on a line. Each is the format its
// vendor documents; the scan looks only at a kind's first match in a line.
export const SECRET_KINDS: { kind: string; pattern: RegExp }[] = [
  { kind: "private key", pattern: /-----BEGIN [A-Z0-9 ]*PRIVATE KEY-----/ },
  { kind: "AWS access key", pattern: /\bAKIA[A-Z0-9]{16}\b/ },
  { kind: "GitHub token", pattern: /\b(?:gh[pousr]_[A-Za-z0-9]{30,}\b|github_pat_[A-Za-z0-9_]{40,}\b)/ },
  { kind: "Slack token", pattern: /\bxox[baprs]-[A-Za-z0-9-]{20,}\b/ },
  { kind: "Stripe secret key", pattern: /\b[sr]k_live_[A-Za-z0-9]{16,}\b/ },
  { kind: "API key", pattern: /\bsk-(?:ant-)?[A-Za-z0-9_-]{32,}\b/ },
  { kind: "Google API key", pattern: /\bAIza[A-Za-z0-9_-]{35}\b/ },
  { kind: "service JWT", pattern: /\beyJ[A-Za-z0-9_-]{20,}\.eyJ[A-Za-z0-9_-]{40,}\.[A-Za-z0-9_-]{20,}\b/ },
  {
    kind: "password in a connection string",
    pattern: /\b[a-z][a-z0-9+.-]*:\/\/[^\s:/@]+:[^\s:/@]{6,}@[^\s/]+/i,
  },
];

const PLACEHOLDER = /fake|example|placeholder|sample|dummy|changeme|xxxx|your|\.\.\.|<[^>]*>/i;

export const isPlaceholder = (match: string) => PLACEHOLDER.test(match);

const SCAN_LINE_MAX = 4_000;

export type SecretFinding = { line: number; kind: string };

export function scanSecrets(text: string): SecretFinding[] {
  const findings: SecretFinding[] = [];
  const lines = text.split("\n");
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (line.length > SCAN_LINE_MAX) continue;
    for (const { kind, pattern } of SECRET_KINDS) {
      const match = pattern.exec(line);
      if (match && !isPlaceholder(match[0])) {
        findings.push({ line: i + 1, kind });
        break;
      }
    }
  }
  return findings;
}
