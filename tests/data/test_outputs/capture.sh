#!/bin/sh
# Writes small suites into a scratch folder, runs them with the real tools and keeps
# what each run printed, as <case>.stdout and <case>.stderr beside this script. The
# C++ tests read these files; run this again only to capture anew (pytest 7 from
# Debian's python3-pytest, Python 3.11's unittest, Node.js 20's node:test).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
python=${PYTHON:-python3}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# run <case> <folder> <command...>: the command's two outputs, whatever its exit status;
# an output that stayed empty is not kept.
run() {
    name=$1 folder=$2
    shift 2
    (cd "$scratch/$folder" && "$@" >"$here/$name.stdout" 2>"$here/$name.stderr") || true
    for stream in stdout stderr; do
        [ -s "$here/$name.$stream" ] || rm "$here/$name.$stream"
    done
}

mkdir -p "$scratch/py_pass" "$scratch/py_mixed"
cat >"$scratch/py_pass/test_pass.py" <<'EOF'
def test_one():
    assert True


def test_two():
    assert "a".upper() == "A"


def test_three():
    assert [1, 2][::-1] == [2, 1]
EOF
cat >"$scratch/py_mixed/test_mixed.py" <<'EOF'
import warnings
import pytest


def test_adds():
    assert 1 + 1 == 2


def test_subtracts():
    assert 3 - 1 == 2


def test_multiplies():
    assert 2 * 3 == 6


def test_rounds_half_up():
    assert round(2.675, 2) == 2.68


def test_divides():
    assert 1 / 2 == 0.4


@pytest.fixture
def broken():
    raise RuntimeError("fixture failed")


def test_uses_broken(broken):
    pass


@pytest.mark.skip(reason="not on this platform")
def test_skipped():
    pass


@pytest.mark.xfail(reason="known bug")
def test_known_bug():
    assert False


@pytest.mark.xfail(reason="fixed already")
def test_fixed_bug():
    assert True


def test_warns():
    warnings.warn("old API", DeprecationWarning)
EOF
pytest="$python -m pytest -p no:cacheprovider"
run pytest_pass py_pass $pytest
run pytest_mixed py_mixed $pytest
run pytest_mixed_color py_mixed $pytest --color=yes
run pytest_mixed_color_verbose py_mixed $pytest --color=yes -v -rA
printf '[pytest]\naddopts = --color=yes\n' >"$scratch/py_pass/pytest.ini"
run pytest_pass_color_ini_quiet py_pass $pytest -q

for suite in pass fail skip unexpected import empty; do mkdir -p "$scratch/ut_$suite/tests"; done
cat >"$scratch/ut_pass/tests/test_checkout.py" <<'EOF'
import unittest


class TotalTest(unittest.TestCase):
    def test_sums_lines(self):
        self.assertEqual(sum([1, 2, 3]), 6)
EOF
cat >"$scratch/ut_fail/tests/test_invoice.py" <<'EOF'
import unittest


class InvoiceTest(unittest.TestCase):
    def test_half_up(self):
        self.assertEqual(round(2.675, 2), 2.68)

    def test_signature(self):
        self.assertEqual(round(1), 1)

    def test_currency(self):
        self.assertEqual("EUR".lower(), "eur")

    def test_parses_amount(self):
        float("12,50")
EOF
cat >"$scratch/ut_skip/tests/test_skips.py" <<'EOF'
import unittest


class SkipTest(unittest.TestCase):
    def test_runs(self):
        self.assertTrue(True)

    def test_also_runs(self):
        self.assertIn("a", "abc")

    @unittest.skip("needs a network")
    def test_network(self):
        pass

    @unittest.expectedFailure
    def test_known_bug(self):
        self.assertEqual(1, 2)
EOF
cat >"$scratch/ut_unexpected/tests/test_unexpected.py" <<'EOF'
import unittest


class UnexpectedTest(unittest.TestCase):
    def test_runs(self):
        self.assertTrue(True)

    @unittest.expectedFailure
    def test_fixed_bug(self):
        self.assertEqual(1, 1)
EOF
cat >"$scratch/ut_import/tests/test_broken.py" <<'EOF'
import unittest

from src.missing import total


class BrokenTest(unittest.TestCase):
    def test_total(self):
        self.assertEqual(total(), 0)
EOF
unittest="$python -m unittest discover -s tests"
run unittest_pass ut_pass $unittest
run unittest_fail ut_fail $unittest
run unittest_fail_verbose ut_fail $unittest -v
run unittest_skip ut_skip $unittest
run unittest_unexpected_success ut_unexpected $unittest
run unittest_import_error ut_import $unittest
run unittest_none ut_empty $unittest

mkdir -p "$scratch/node_pass" "$scratch/node_mixed"
cat >"$scratch/node_pass/retry.test.mjs" <<'EOF'
import { test } from "node:test";
import assert from "node:assert/strict";

test("first attempt uses the base delay", () => {
  assert.equal(250 * 2 ** 0, 250);
});

test("delay doubles between attempts", () => {
  assert.equal(250 * 2 ** 2, 1000);
});
EOF
cat >"$scratch/node_mixed/retry.test.mjs" <<'EOF'
import { describe, test } from "node:test";
import assert from "node:assert/strict";

const delay = (attempt) => Math.min(4000, 250 * 2 ** attempt);

describe("retry delay", () => {
  test("first attempt uses the base delay", () => {
    assert.equal(delay(0), 250);
  });
  test("delay doubles between attempts", () => {
    assert.equal(delay(2), 1000);
  });
  test("delay never exceeds the configured cap", () => {
    assert.equal(delay(8), 3000);
  });
});

test("jitter is applied", { skip: "jitter is not built yet" }, () => {});

test("retries respect Retry-After", { todo: "waiting for the header parser" }, () => {
  assert.fail("not implemented");
});

test("gives up after five attempts", { timeout: 50 }, async () => {
  await new Promise((resolve) => setTimeout(resolve, 1000));
});
EOF
run node_test_pass node_pass node --test
run node_test_file node_pass node retry.test.mjs
run node_test_mixed node_mixed node --test
run node_test_mixed_spec node_mixed node --test --test-reporter=spec
run node_test_mixed_spec_color node_mixed env FORCE_COLOR=1 node --test --test-reporter=spec
