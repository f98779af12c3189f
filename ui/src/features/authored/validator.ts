// The workspace terminal's commands never run here: the platform runs them in a sandbox
// or refuses them. This predicts its answer so the terminal can explain a refusal while
// the candidate types, and tells local actions and test runs from sandbox commands.
// Pure functions over text.

export type TerminalEnvironment = "python-stdlib" | "node-stdlib";

type EnvironmentSpec = { runtime: string; programs: readonly string[]; usage: readonly string[] };

const ENVIRONMENTS: Record<TerminalEnvironment, EnvironmentSpec> = {
  "python-stdlib": {
    runtime: "Python",
    programs: ["python", "python3"],
    usage: [
      "test",
      "python -m unittest [-v] [module or path ...]",
      "python -m unittest discover [-v] [-s dir] [-p pattern]",
      "python -m py_compile <file.py> ...",
      "python -m compileall [-q] <dir>",
      "python <file.py> [args ...]",
    ],
  },
  "node-stdlib": {
    runtime: "Node.js",
    programs: ["node"],
    usage: [
      "test",
      "node --test [path ...]",
      "node --check <file.js>",
      "node <file.js|.mjs|.ts> [args ...]",
      "npm test, npm run <script> (only scripts declared in the task's starter package.json)",
    ],
  },
};

const MAX_INPUT = 500;
const MAX_WORDS = 32;
const MAX_WORD = 200;
const MAX_TEST_PATHS = 16;
const MAX_SCRIPT_ARGS = 20;

const WRAPPERS = new Set([
  "env", "sh", "bash", "zsh", "dash", "ksh", "fish", "csh", "tcsh", "cmd", "cmd.exe", "powershell",
  "powershell.exe", "pwsh", "npx", "xargs", "sudo", "su", "doas", "nohup", "timeout", "nice", "ionice",
  "setsid", "stdbuf", "strace", "ltrace", "gdb", "exec", "eval", "source", ".", "command", "builtin",
  "time", "watch", "script", "busybox", "chroot", "unshare", "nsenter",
]);
const PACKAGE_MANAGERS = new Set([
  "pip", "pip3", "pipx", "pipenv", "poetry", "uv", "conda", "easy_install", "yarn", "pnpm", "bun", "apt",
  "apt-get", "apk", "brew",
]);
const INSTALLING_MODULES = new Set(["pip", "ensurepip", "venv", "virtualenv", "pipx"]);
const NPM_INSTALLING = new Set([
  "install", "i", "ci", "add", "uninstall", "remove", "rm", "update", "up", "link", "publish", "rebuild",
  "dedupe", "prune",
]);
const UNITTEST_FLAGS = new Set(["-v", "-q", "-f", "-b", "--verbose", "--quiet", "--failfast", "--buffer", "--locals"]);
const NODE_CODE_OPTIONS = new Set([
  "-e", "--eval", "-p", "--print", "-r", "--require", "--import", "--loader", "--experimental-loader", "-i",
  "--interactive", "--run", "--experimental-vm-modules", "--permission",
]);
const NODE_CODE_PREFIXES = ["--inspect", "--debug", "--env-file", "--allow-", "--watch"];

const NAME_PATTERN = /^[A-Za-z0-9_.:-]{1,100}$/;
const PATH_SEGMENT = /^[A-Za-z0-9_][A-Za-z0-9_.-]*$/;
const MODULE_NAME = /^[A-Za-z_][A-Za-z0-9_]*(\.[A-Za-z_][A-Za-z0-9_]*)*$/;
const SCRIPT_NAME = /^[A-Za-z0-9][A-Za-z0-9:_.-]{0,59}$/;
const ENV_ASSIGNMENT = /^[A-Za-z_][A-Za-z0-9_]*=/;

const NODE_TEST_VALUES: Record<string, (value: string) => boolean> = {
  "--test-name-pattern": (v) => NAME_PATTERN.test(v),
  "--test-skip-pattern": (v) => NAME_PATTERN.test(v),
  "--test-reporter": (v) => v === "spec" || v === "tap" || v === "dot",
  "--test-timeout": (v) => /^[0-9]{1,6}$/.test(v),
};

const PYTHON_FILES = [".py"];
const NODE_SCRIPTS = [".js", ".mjs", ".cjs", ".ts", ".mts", ".cts"];
const NODE_CHECKED = [".js", ".mjs", ".cjs"];

const INSTALL_MESSAGE = "Installing packages is not available. The sandbox has no network; the task uses the standard library.";
const EXTRA_NPM_ARGUMENTS = "Package scripts run exactly as declared; extra arguments are not passed.";

export type CommandKind =
  | "test"
  | "unittest"
  | "py_compile"
  | "compileall"
  | "python_script"
  | "node_test"
  | "node_check"
  | "node_script"
  | "package_script";

export type Refusal = { accepted: false; code: string; message: string; allowed: string[] };
export type Validation = { accepted: true; kind: CommandKind } | Refusal;

export type Classification =
  | { kind: "empty" }
  | { kind: "help" }
  | { kind: "clear" }
  | { kind: "run_tests"; command: string }
  | { kind: "sandbox"; command: string; validation: Validation };

export function terminalEnvironment(runtime: string | null | undefined): TerminalEnvironment | null {
  if (runtime === "python") return "python-stdlib";
  if (runtime === "node") return "node-stdlib";
  return null;
}

export function usageLines(environment: TerminalEnvironment | null | ""): string[] {
  return environment ? [...ENVIRONMENTS[environment].usage] : [];
}

export function suggestions(environment: TerminalEnvironment | null | ""): string[] {
  const out: string[] = [];
  for (const line of usageLines(environment)) {
    const cut = line.search(/[[<(,]/);
    const short = (cut < 0 ? line : line.slice(0, cut)).trim();
    if (short !== "" && !out.includes(short)) out.push(short);
  }
  return out;
}

const collapse = (text: string) => text.trim().replace(/\s+/g, " ");

export function classify(input: string, testCommand: string, environment: TerminalEnvironment | null): Classification {
  const command = collapse(input);
  if (command === "") return { kind: "empty" };
  if (command === "help") return { kind: "help" };
  if (command === "clear" || command === "cls") return { kind: "clear" };
  const test = collapse(testCommand);
  if (command === "test" || (test !== "" && command === test)) return { kind: "run_tests", command };
  return { kind: "sandbox", command, validation: validate(command, environment ?? "", testCommand) };
}

// A step of the rules: a refusal ends the check, anything else lets it go on.
type Step = Refusal | null;

export function validate(input: string, environment: TerminalEnvironment | "", publicTestCommand: string): Validation {
  if (environment !== "python-stdlib" && environment !== "node-stdlib") {
    return { accepted: false, code: "environment_unsupported", message: "This task's environment has no terminal.", allowed: [] };
  }
  const allowed = usageLines(environment);
  const refuse = (code: string, message: string): Refusal => ({ accepted: false, code, message, allowed: [...allowed] });
  const lexed = lexical(input, refuse);
  if (!Array.isArray(lexed)) return lexed;
  const words = lexed;

  const test = collapse(publicTestCommand);
  const joined = words.join(" ");
  if (joined === "test" || (test !== "" && joined === test)) return { accepted: true, kind: "test" };

  const program = words[0].toLowerCase().replace(/\.exe$/, "");
  const args = words.slice(1);
  if (WRAPPERS.has(program)) {
    return refuse("wrapper_not_allowed", `${words[0]} is not allowed: it runs other programs or shell code. Run an approved command directly.`);
  }
  if (PACKAGE_MANAGERS.has(program)) return refuse("package_install", INSTALL_MESSAGE);
  if (program === "npm") return npm(args, refuse);
  const spec = ENVIRONMENTS[environment];
  if (spec.programs.includes(program)) {
    return environment === "python-stdlib" ? python(args, refuse) : node(args, refuse);
  }
  const other = ENVIRONMENTS[environment === "python-stdlib" ? "node-stdlib" : "python-stdlib"];
  if (other.programs.includes(program)) {
    return refuse("program_not_allowed", `This task runs ${spec.runtime}; ${other.runtime} is not available in its sandbox.`);
  }
  return refuse("program_not_allowed", `${words[0]} is not an approved command for this task.`);
}

type Refuse = (code: string, message: string) => Refusal;

function lexical(input: string, refuse: Refuse): string[] | Refusal {
  const text = input.trim();
  if (text === "") return refuse("empty", "Type a command.");
  if ([...text].length > MAX_INPUT) return refuse("too_long", `Commands are limited to ${MAX_INPUT} characters.`);
  if (/[\r\n]/.test(text)) return refuse("shell_syntax", "Run one command at a time. Line breaks are not allowed.");
  const shell = /[|&;<>`$()]/.exec(text);
  if (shell) {
    return refuse(
      "shell_syntax",
      `"${shell[0]}" is shell syntax. The terminal has no shell, so pipes, redirects, chaining and substitution are not available.`,
    );
  }
  if (/['"\\]/.test(text)) {
    return refuse(
      "quoting",
      text.includes("\\")
        ? "Backslashes are not supported. Write paths with forward slashes, relative to the project folder."
        : "Quotes are not supported. Arguments are separated by spaces and passed exactly as typed.",
    );
  }
  if (/[*?[\]{}]/.test(text)) return refuse("glob", "Wildcards are not expanded. Name the files or folders instead.");
  if (text.includes("~")) return refuse("home_path", "Paths must be inside the project folder. ~ is not available.");
  if (/[^A-Za-z0-9_./=,:@+%\- \t]/.test(text)) {
    return refuse(
      "unsupported_character",
      "The command contains a character the terminal does not accept. Use letters, digits and . / _ - =, : @ + % only.",
    );
  }
  const words = text.split(/[ \t]+/);
  if (words.length > MAX_WORDS) return refuse("too_many_arguments", `Commands are limited to ${MAX_WORDS} words.`);
  if (words.some((w) => w.length > MAX_WORD)) return refuse("too_long", `Each argument is limited to ${MAX_WORD} characters.`);
  if (ENV_ASSIGNMENT.test(words[0])) {
    return refuse("env_assignment", "Setting environment variables is not allowed. Commands run with a fixed, empty environment.");
  }
  for (const word of words) {
    for (const piece of word.split(/[=,]/)) {
      if (piece.startsWith("/") || /^[A-Za-z]:/.test(piece)) {
        return refuse("absolute_path", "Absolute paths are not allowed. Use paths relative to the project folder.");
      }
      if (piece.split("/").includes("..")) return refuse("path_traversal", "Paths cannot leave the project folder (..).");
    }
  }
  return words;
}

function pathRule(word: string, extensions: readonly string[], folderAllowed: boolean, refuse: Refuse): Step {
  let path = word;
  while (path.startsWith("./")) path = path.slice(2);
  if (path === "" || path === ".") {
    return folderAllowed ? null : refuse("bad_arguments", "Name a file, not the project folder.");
  }
  if (path.endsWith("/")) path = path.slice(0, -1);
  if (!path.split("/").every((segment) => PATH_SEGMENT.test(segment))) {
    return refuse("bad_arguments", `"${word}" is not a valid project path.`);
  }
  if (!folderAllowed && !extensions.some((e) => path.endsWith(e))) {
    return refuse("bad_arguments", `"${word}" must be a ${extensions.join(", ")} file.`);
  }
  return null;
}

function scriptArguments(words: readonly string[], refuse: Refuse): Step {
  return words.length > MAX_SCRIPT_ARGS
    ? refuse("too_many_arguments", `Pass at most ${MAX_SCRIPT_ARGS} arguments to a program.`)
    : null;
}

type FileList = { extraFlags: readonly string[]; extensions: readonly string[]; folder: boolean; min: number; max: number; noun: string };

function fileList(words: readonly string[], rule: FileList, refuse: Refuse): Step {
  let count = 0;
  for (const word of words) {
    if (rule.extraFlags.includes(word)) continue;
    if (word.startsWith("-")) return refuse("flag_not_allowed", `${word} is not an approved option here.`);
    const refused = pathRule(word, rule.extensions, rule.folder, refuse);
    if (refused) return refused;
    count += 1;
  }
  if (count < rule.min) return refuse("bad_arguments", `Name at least one ${rule.noun}.`);
  if (count > rule.max) return refuse("too_many_arguments", `Name at most ${rule.max} ${rule.noun}s.`);
  return null;
}

const accepted = (kind: CommandKind, refused: Step): Validation => refused ?? { accepted: true, kind };

function python(args: readonly string[], refuse: Refuse): Validation {
  const rest = args[0] === "-B" ? args.slice(1) : args;
  if (rest.length === 0) {
    return refuse(
      "bad_arguments",
      "python with no file opens an interactive prompt, which the terminal does not support. Run python <file.py>.",
    );
  }
  const first = rest[0];
  if (first === "-c") {
    return refuse(
      "wrapper_not_allowed",
      "python -c runs inline code, which the terminal does not allow. Put the code in a file and run python <file.py>.",
    );
  }
  if (first === "-m") {
    const module = rest[1];
    if (module === undefined) return refuse("bad_arguments", "python -m needs a module name.");
    const after = rest.slice(2);
    if (module === "unittest") return accepted("unittest", unittest(after, refuse));
    if (module === "py_compile") {
      const rule = { extraFlags: ["-q"], extensions: PYTHON_FILES, folder: false, min: 1, max: 16, noun: ".py file" };
      return accepted("py_compile", fileList(after, rule, refuse));
    }
    if (module === "compileall") {
      const rule = { extraFlags: ["-q"], extensions: [], folder: true, min: 1, max: 8, noun: "folder" };
      return accepted("compileall", fileList(after, rule, refuse));
    }
    if (INSTALLING_MODULES.has(module)) return refuse("package_install", INSTALL_MESSAGE);
    return refuse("module_not_allowed", `python -m ${module} is not approved. Approved modules: unittest, py_compile, compileall.`);
  }
  if (first.startsWith("-")) {
    return refuse("flag_not_allowed", `python ${first} is not approved. Run python <file.py> or an approved module.`);
  }
  return accepted("python_script", pathRule(first, PYTHON_FILES, false, refuse) ?? scriptArguments(rest.slice(1), refuse));
}

function unittest(words: readonly string[], refuse: Refuse): Step {
  const discover = words[0] === "discover";
  let positional = 0;
  for (let i = discover ? 1 : 0; i < words.length; i += 1) {
    const word = words[i];
    if (UNITTEST_FLAGS.has(word)) continue;
    if (word === "-k" || (discover && word === "-p")) {
      const pattern = words[i + 1];
      if (pattern === undefined || !NAME_PATTERN.test(pattern)) {
        return refuse("bad_arguments", `${word} needs a name pattern (letters, digits, . _ : -).`);
      }
      i += 1;
      continue;
    }
    if (discover && (word === "-s" || word === "-t")) {
      const folder = words[i + 1];
      if (folder === undefined) return refuse("bad_arguments", `${word} needs a folder.`);
      const refused = pathRule(folder, [], true, refuse);
      if (refused) return refused;
      i += 1;
      continue;
    }
    if (word.startsWith("-")) return refuse("flag_not_allowed", `${word} is not an approved unittest option.`);
    if (discover) return refuse("bad_arguments", "Give discover its folder with -s and its file pattern with -p.");
    positional += 1;
    if (positional > MAX_TEST_PATHS) {
      return refuse("too_many_arguments", `Name at most ${MAX_TEST_PATHS} test modules or files.`);
    }
    if (MODULE_NAME.test(word) && !word.endsWith(".py")) continue;
    const refused = pathRule(word, [], true, refuse);
    if (refused) return refused;
  }
  return null;
}

function node(args: readonly string[], refuse: Refuse): Validation {
  const first = args[0];
  if (first === undefined) {
    return refuse(
      "bad_arguments",
      "node with no file opens an interactive prompt, which the terminal does not support. Run node <file.js>.",
    );
  }
  const name = first.split("=")[0];
  if (NODE_CODE_OPTIONS.has(name) || NODE_CODE_PREFIXES.some((p) => first.startsWith(p))) {
    return refuse(
      "wrapper_not_allowed",
      `node ${first} runs code that is not a project file, which the terminal does not allow. Put the code in a file and run node <file.js>.`,
    );
  }
  const rest = args.slice(1);
  if (first === "--test") return accepted("node_test", nodeTest(rest, refuse));
  if (first === "--check" || first === "-c") {
    const rule = { extraFlags: [], extensions: NODE_CHECKED, folder: false, min: 1, max: 1, noun: ".js file" };
    return accepted("node_check", fileList(rest, rule, refuse));
  }
  if (first.startsWith("-")) {
    return refuse("flag_not_allowed", `node ${first} is not approved. Run node <file.js>, node --test or node --check.`);
  }
  return accepted("node_script", pathRule(first, NODE_SCRIPTS, false, refuse) ?? scriptArguments(rest, refuse));
}

function nodeTest(words: readonly string[], refuse: Refuse): Step {
  let positional = 0;
  for (const word of words) {
    if (word.startsWith("-") && positional > 0) {
      return refuse("bad_arguments", "Put node --test options before the file and folder names.");
    }
    if (word === "--test-only") continue;
    if (word.startsWith("-")) {
      const equals = word.indexOf("=");
      const name = equals < 0 ? word : word.slice(0, equals);
      const check = Object.hasOwn(NODE_TEST_VALUES, name) ? NODE_TEST_VALUES[name] : null;
      if (!check) return refuse("flag_not_allowed", `${word} is not an approved node --test option.`);
      if (equals < 0 || !check(word.slice(equals + 1))) return refuse("bad_arguments", `Write ${name} as ${name}=<value>.`);
      continue;
    }
    positional += 1;
    if (positional > MAX_TEST_PATHS) {
      return refuse("too_many_arguments", `Name at most ${MAX_TEST_PATHS} test files or folders.`);
    }
    const refused = pathRule(word, [], true, refuse);
    if (refused) return refused;
  }
  return null;
}

function npm(args: readonly string[], refuse: Refuse): Validation {
  const sub = args[0];
  if (sub === "test" || sub === "t") {
    return args.length > 1 ? refuse("bad_arguments", EXTRA_NPM_ARGUMENTS) : { accepted: true, kind: "package_script" };
  }
  if (sub === "run" || sub === "run-script") {
    const name = args[1];
    if (name === undefined) return refuse("bad_arguments", "npm run needs a script name.");
    if (!SCRIPT_NAME.test(name)) return refuse("bad_arguments", `"${name}" is not a valid script name.`);
    if (args.length > 2) return refuse("bad_arguments", EXTRA_NPM_ARGUMENTS);
    return { accepted: true, kind: "package_script" };
  }
  if (sub !== undefined && NPM_INSTALLING.has(sub)) return refuse("package_install", INSTALL_MESSAGE);
  if (sub === "exec" || sub === "x") {
    return refuse("wrapper_not_allowed", "npm exec runs arbitrary programs, which the terminal does not allow.");
  }
  return refuse(
    "program_not_allowed",
    "Only npm test and npm run <script> are available, for scripts declared in the task's starter package.json.",
  );
}
