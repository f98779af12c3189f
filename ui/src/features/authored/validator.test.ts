import { describe, expect, it } from "vitest";
import { classify, suggestions, terminalEnvironment, usageLines, validate, type TerminalEnvironment } from "./validator";

const PY: TerminalEnvironment = "python-stdlib";
const NODE: TerminalEnvironment = "node-stdlib";

function refusal(input: string, env: TerminalEnvironment | "" = PY, test = "") {
  const result = validate(input, env, test);
  return result.accepted ? null : { code: result.code, message: result.message };
}

describe("terminalEnvironment", () => {
  it.each([
    ["python", "python-stdlib"],
    ["node", "node-stdlib"],
    ["ruby", null],
    ["", null],
    [null, null],
  ])("maps %s to %s", (runtime, env) => {
    expect(terminalEnvironment(runtime)).toBe(env);
  });
});

describe("classify", () => {
  it.each([
    ["", "empty"],
    ["   \t ", "empty"],
    ["help", "help"],
    ["clear", "clear"],
    ["cls", "clear"],
    ["  test  ", "run_tests"],
    ["python   -m unittest  -v", "run_tests"],
    ["Test", "sandbox"],
    ["Help", "sandbox"],
  ])("classifies %j as %s", (input, kind) => {
    expect(classify(input, "python -m unittest -v", PY).kind).toBe(kind);
  });

  it("passes the collapsed command on", () => {
    expect(classify("  python   app.py ", "", PY)).toEqual({
      kind: "sandbox",
      command: "python app.py",
      validation: { accepted: true, kind: "python_script" },
    });
    expect(classify(" test ", "", PY)).toEqual({ kind: "run_tests", command: "test" });
  });

  it("refuses Test as a command that is not approved", () => {
    const result = classify("Test", "", PY);
    expect(result.kind === "sandbox" && !result.validation.accepted && result.validation.message).toBe(
      "Test is not an approved command for this task.",
    );
  });

  it("predicts every sandbox command of an unknown runtime as unsupported, with nothing allowed", () => {
    const result = classify("python app.py", "", null);
    expect(result).toEqual({
      kind: "sandbox",
      command: "python app.py",
      validation: {
        accepted: false,
        code: "environment_unsupported",
        message: "This task's environment has no terminal.",
        allowed: [],
      },
    });
  });
});

describe("validate: accepted commands", () => {
  it.each([
    ["python3 app.py", PY, "python_script"],
    ["PYTHON.EXE app.py", PY, "python_script"],
    ["python -B app.py one two", PY, "python_script"],
    ["python -m unittest", PY, "unittest"],
    ["python -m unittest -v tests.test_app", PY, "unittest"],
    ["python -m unittest tests/test_app.py", PY, "unittest"],
    ["python -m unittest ./tests/", PY, "unittest"],
    ["python -m unittest -k round", PY, "unittest"],
    ["python -m unittest discover -v -s tests -p test_app.py", PY, "unittest"],
    ["python -m unittest discover -t .", PY, "unittest"],
    ["python -m py_compile a.py src/b.py", PY, "py_compile"],
    ["python -m compileall -q src .", PY, "compileall"],
    ["test", PY, "test"],
    ["npm test", PY, "package_script"],
    ["npm t", NODE, "package_script"],
    ["npm run build:prod", NODE, "package_script"],
    ["npm run-script lint", NODE, "package_script"],
    ["node --test", NODE, "node_test"],
    ["node --test --test-only --test-reporter=dot --test-timeout=5000 test/ a.test.mjs", NODE, "node_test"],
    ["node --test --test-name-pattern=round_half test", NODE, "node_test"],
    ["node --check app.js", NODE, "node_check"],
    ["node -c app.cjs", NODE, "node_check"],
    ["node app.ts --port=8080 a,b", NODE, "node_script"],
  ])("%s", (input, env, kind) => {
    expect(validate(input, env, "")).toEqual({ accepted: true, kind });
  });

  it("takes the public test command as a test run, spaces collapsed", () => {
    expect(validate("python -m unittest discover -s tests", PY, "python  -m unittest   discover -s tests")).toEqual({
      accepted: true,
      kind: "test",
    });
  });

  it("carries the environment's usage lines with every refusal", () => {
    const result = validate("ls", NODE, "");
    expect(result).toEqual({
      accepted: false,
      code: "program_not_allowed",
      message: "ls is not an approved command for this task.",
      allowed: usageLines(NODE),
    });
  });
});

describe("validate: lexical refusals", () => {
  const long = `python ${"a".repeat(490)}.py`;
  it.each([
    ["   ", "empty", "Type a command."],
    [`${long}xx`, "too_long", "Commands are limited to 500 characters."],
    ["python a.py\npython b.py", "shell_syntax", "Run one command at a time. Line breaks are not allowed."],
    [
      "ls | wc",
      "shell_syntax",
      '"|" is shell syntax. The terminal has no shell, so pipes, redirects, chaining and substitution are not available.',
    ],
    [
      "python a.py > out; rm x",
      "shell_syntax",
      '">" is shell syntax. The terminal has no shell, so pipes, redirects, chaining and substitution are not available.',
    ],
    ["echo $(id)", "shell_syntax", '"$" is shell syntax. The terminal has no shell, so pipes, redirects, chaining and substitution are not available.'],
    ["python 'a b.py'", "quoting", "Quotes are not supported. Arguments are separated by spaces and passed exactly as typed."],
    [
      'python "a\\b.py"',
      "quoting",
      "Backslashes are not supported. Write paths with forward slashes, relative to the project folder.",
    ],
    ["python -m unittest discover -s tests -p test_*.py", "glob", "Wildcards are not expanded. Name the files or folders instead."],
    ["python ~/a.py", "home_path", "Paths must be inside the project folder. ~ is not available."],
    [
      "python café.py",
      "unsupported_character",
      "The command contains a character the terminal does not accept. Use letters, digits and . / _ - =, : @ + % only.",
    ],
    [`python ${Array(32).fill("a").join(" ")}`, "too_many_arguments", "Commands are limited to 32 words."],
    [`python ${"a".repeat(201)}`, "too_long", "Each argument is limited to 200 characters."],
    ["FOO=1 python x.py", "env_assignment", "Setting environment variables is not allowed. Commands run with a fixed, empty environment."],
    ["python x.py --out=/tmp", "absolute_path", "Absolute paths are not allowed. Use paths relative to the project folder."],
    ["python x.py C:x", "absolute_path", "Absolute paths are not allowed. Use paths relative to the project folder."],
    ["python x.py a,../b", "path_traversal", "Paths cannot leave the project folder (..)."],
    ["python ../x.py", "path_traversal", "Paths cannot leave the project folder (..)."],
  ])("%j", (input, code, message) => {
    expect(refusal(input)).toEqual({ code, message });
  });

  it("counts 500 characters as allowed and 501 as too long, whatever else the command is", () => {
    const exact = `python -m unittest ${"a".repeat(160)} ${"b".repeat(160)} ${"c".repeat(159)}`;
    expect(exact.length).toBe(500);
    expect(validate(exact, PY, "").accepted).toBe(true);
    expect(refusal(`${exact}c`)?.code).toBe("too_long");
  });

  it("takes the leftmost shell character", () => {
    expect(refusal("python a.py & b | c")?.message).toMatch(/^"&" is shell syntax/);
  });

  it("tests for an absolute path before traversal in one piece", () => {
    expect(refusal("python /a/../b")?.code).toBe("absolute_path");
  });
});

describe("validate: program refusals", () => {
  it.each([
    ["bash -c x", PY, "wrapper_not_allowed", "bash is not allowed: it runs other programs or shell code. Run an approved command directly."],
    ["Sudo python a.py", PY, "wrapper_not_allowed", "Sudo is not allowed: it runs other programs or shell code. Run an approved command directly."],
    ["pip install x", PY, "package_install", "Installing packages is not available. The sandbox has no network; the task uses the standard library."],
    ["yarn", NODE, "package_install", "Installing packages is not available. The sandbox has no network; the task uses the standard library."],
    ["node app.js", PY, "program_not_allowed", "This task runs Python; Node.js is not available in its sandbox."],
    ["python3 app.py", NODE, "program_not_allowed", "This task runs Node.js; Python is not available in its sandbox."],
    ["ls -la", PY, "program_not_allowed", "ls is not an approved command for this task."],
  ])("%s", (input, env, code, message) => {
    expect(refusal(input, env)).toEqual({ code, message });
  });
});

describe("validate: python", () => {
  const interactive = "python with no file opens an interactive prompt, which the terminal does not support. Run python <file.py>.";
  it.each([
    ["python", "bad_arguments", interactive],
    ["python -B", "bad_arguments", interactive],
    ["python -B -B x.py", "flag_not_allowed", "python -B is not approved. Run python <file.py> or an approved module."],
    [
      "python -c print",
      "wrapper_not_allowed",
      "python -c runs inline code, which the terminal does not allow. Put the code in a file and run python <file.py>.",
    ],
    ["python -m", "bad_arguments", "python -m needs a module name."],
    ["python -m pip install x", "package_install", "Installing packages is not available. The sandbox has no network; the task uses the standard library."],
    ["python -m venv env", "package_install", "Installing packages is not available. The sandbox has no network; the task uses the standard library."],
    ["python -m http.server", "module_not_allowed", "python -m http.server is not approved. Approved modules: unittest, py_compile, compileall."],
    ["python -V", "flag_not_allowed", "python -V is not approved. Run python <file.py> or an approved module."],
    ["python .env", "bad_arguments", '".env" is not a valid project path.'],
    ["python ./", "bad_arguments", "Name a file, not the project folder."],
    ["python app.txt", "bad_arguments", '"app.txt" must be a .py file.'],
    ["python a//b.py", "bad_arguments", '"a//b.py" is not a valid project path.'],
    ["python -m unittest discover tests", "bad_arguments", "Give discover its folder with -s and its file pattern with -p."],
    ["python -m unittest discover -s", "bad_arguments", "-s needs a folder."],
    ["python -m unittest discover -s -x", "bad_arguments", '"-x" is not a valid project path.'],
    ["python -m unittest discover -p", "bad_arguments", "-p needs a name pattern (letters, digits, . _ : -)."],
    ["python -m unittest -k a@b", "bad_arguments", "-k needs a name pattern (letters, digits, . _ : -)."],
    ["python -m unittest -p x", "flag_not_allowed", "-p is not an approved unittest option."],
    ["python -m unittest --catch", "flag_not_allowed", "--catch is not an approved unittest option."],
    ["python -m unittest .hidden.py", "bad_arguments", '".hidden.py" is not a valid project path.'],
    [`python -m unittest ${Array(17).fill("t").join(" ")}`, "too_many_arguments", "Name at most 16 test modules or files."],
    ["python -m compileall", "bad_arguments", "Name at least one folder."],
    [`python -m compileall ${Array(9).fill("d").join(" ")}`, "too_many_arguments", "Name at most 8 folders."],
    ["python -m py_compile", "bad_arguments", "Name at least one .py file."],
    ["python -m py_compile a.js", "bad_arguments", '"a.js" must be a .py file.'],
    ["python -m py_compile -x a.py", "flag_not_allowed", "-x is not an approved option here."],
    [`python a.py ${Array(21).fill("x").join(" ")}`, "too_many_arguments", "Pass at most 20 arguments to a program."],
  ])("%s", (input, code, message) => {
    expect(refusal(input)).toEqual({ code, message });
  });

  it("passes 16 test modules and 20 script arguments", () => {
    expect(validate(`python -m unittest ${Array(16).fill("t").join(" ")}`, PY, "").accepted).toBe(true);
    expect(validate(`python a.py ${Array(20).fill("x").join(" ")}`, PY, "").accepted).toBe(true);
  });
});

describe("validate: node and npm", () => {
  const extra = "Package scripts run exactly as declared; extra arguments are not passed.";
  it.each([
    ["node", "bad_arguments", "node with no file opens an interactive prompt, which the terminal does not support. Run node <file.js>."],
    [
      "node --inspect-brk app.js",
      "wrapper_not_allowed",
      "node --inspect-brk runs code that is not a project file, which the terminal does not allow. Put the code in a file and run node <file.js>.",
    ],
    [
      "node --eval=1 app.js",
      "wrapper_not_allowed",
      "node --eval=1 runs code that is not a project file, which the terminal does not allow. Put the code in a file and run node <file.js>.",
    ],
    [
      "node -r x app.js",
      "wrapper_not_allowed",
      "node -r runs code that is not a project file, which the terminal does not allow. Put the code in a file and run node <file.js>.",
    ],
    ["node --test --test-reporter=json", "bad_arguments", "Write --test-reporter as --test-reporter=<value>."],
    ["node --test --test-timeout", "bad_arguments", "Write --test-timeout as --test-timeout=<value>."],
    ["node --test --test-timeout=1234567", "bad_arguments", "Write --test-timeout as --test-timeout=<value>."],
    ["node --test --coverage", "flag_not_allowed", "--coverage is not an approved node --test option."],
    ["node --test test/ --test-only", "bad_arguments", "Put node --test options before the file and folder names."],
    [`node --test ${Array(17).fill("t").join(" ")}`, "too_many_arguments", "Name at most 16 test files or folders."],
    ["node --check a.js b.js", "too_many_arguments", "Name at most 1 .js files."],
    ["node --check", "bad_arguments", "Name at least one .js file."],
    ["node --check a.ts", "bad_arguments", '"a.ts" must be a .js, .mjs, .cjs file.'],
    ["node --version", "flag_not_allowed", "node --version is not approved. Run node <file.js>, node --test or node --check."],
    ["node app.py", "bad_arguments", '"app.py" must be a .js, .mjs, .cjs, .ts, .mts, .cts file.'],
    ["npm run build extra", "bad_arguments", extra],
    ["npm test extra", "bad_arguments", extra],
    ["npm run", "bad_arguments", "npm run needs a script name."],
    ["npm run -x", "bad_arguments", '"-x" is not a valid script name.'],
    ["npm install left-pad", "package_install", "Installing packages is not available. The sandbox has no network; the task uses the standard library."],
    ["npm exec x", "wrapper_not_allowed", "npm exec runs arbitrary programs, which the terminal does not allow."],
    ["npm", "program_not_allowed", "Only npm test and npm run <script> are available, for scripts declared in the task's starter package.json."],
    ["npm audit", "program_not_allowed", "Only npm test and npm run <script> are available, for scripts declared in the task's starter package.json."],
  ])("%s", (input, code, message) => {
    expect(refusal(input, NODE)).toEqual({ code, message });
  });
});

describe("usage lines and suggestions", () => {
  it("gives the short forms of each environment", () => {
    expect(suggestions(PY)).toEqual([
      "test",
      "python -m unittest",
      "python -m unittest discover",
      "python -m py_compile",
      "python -m compileall",
      "python",
    ]);
    expect(suggestions(NODE)).toEqual(["test", "node --test", "node --check", "node", "npm test"]);
  });

  it("has none for an environment without a terminal", () => {
    expect(suggestions(null)).toEqual([]);
    expect(usageLines(null)).toEqual([]);
  });

  it("hands out a copy", () => {
    usageLines(PY).push("rm");
    expect(usageLines(PY)).toHaveLength(6);
  });
});
