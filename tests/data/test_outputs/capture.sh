#!/bin/sh
# Writes small suites into a scratch folder, runs them with the real tools and keeps
# what each run printed, as <case>.stdout and <case>.stderr beside this script, and its
# exit status as <case>.exit. The C++ and interface tests read these files; run this
# again only to capture anew (pytest 7 from Debian's python3-pytest, Python 3.11's
# unittest, Node.js 20's node:test), with PYTHON naming the Python that has pytest.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
python=${PYTHON:-python3}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# run <case> <folder> <command...>: the command's two outputs and its exit status; an
# output that stayed empty is not kept.
run() {
    name=$1 folder=$2
    shift 2
    status=0
    (cd "$scratch/$folder" && "$@" >"$here/$name.stdout" 2>"$here/$name.stderr") || status=$?
    echo "$status" >"$here/$name.exit"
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

# Runs that exit failing although no test failed, or whose summary is hard to find.
for suite in setup teardown collect syntax after printed none; do mkdir -p "$scratch/py_$suite"; done
cat >"$scratch/py_setup/test_setup.py" <<'EOF'
import pytest


@pytest.fixture
def database():
    raise ConnectionError("database is not reachable")


def test_totals():
    assert sum([1, 2]) == 3


def test_names():
    assert "ab".upper() == "AB"


def test_query(database):
    pass
EOF
cat >"$scratch/py_teardown/test_teardown.py" <<'EOF'
import pytest


@pytest.fixture
def workdir():
    yield "work"
    raise OSError("could not remove the work folder")


def test_creates(workdir):
    assert workdir == "work"


def test_adds():
    assert 1 + 1 == 2


def test_joins():
    assert "-".join("ab") == "a-b"
EOF
cat >"$scratch/py_collect/test_ok.py" <<'EOF'
def test_one():
    assert True


def test_two():
    assert 2 > 1
EOF
cat >"$scratch/py_collect/test_broken.py" <<'EOF'
from src.missing import total


def test_total():
    assert total() == 0
EOF
cat >"$scratch/py_syntax/test_ok.py" <<'EOF'
def test_one():
    assert True
EOF
cat >"$scratch/py_syntax/test_typo.py" <<'EOF'
def test_typo(:
    assert True
EOF
cat >"$scratch/py_after/conftest.py" <<'EOF'
def pytest_unconfigure(config):
    for line in range(1, 9):
        print(f"report line {line} of 8")
EOF
cat >"$scratch/py_after/test_after.py" <<'EOF'
def test_one():
    assert True


def test_two():
    assert [1] == [1]


def test_three():
    assert 0.1 + 0.2 == 0.3
EOF
cat >"$scratch/py_printed/test_printed.py" <<'EOF'
def test_reports():
    print("==== 9 passed in 0.01s ====")
    assert False


def test_plain():
    assert True
EOF
cat >"$scratch/py_none/test_none.py" <<'EOF'
HELPER = 1
EOF
run pytest_setup_error py_setup $pytest
run pytest_teardown_error py_teardown $pytest
run pytest_collection_continue py_collect $pytest --continue-on-collection-errors
run pytest_collection_error py_syntax $pytest
run pytest_without_xdist py_setup $pytest -n 2
run pytest_no_terminal_fail py_after $pytest -p no:terminal
run pytest_no_terminal_pass py_collect $pytest -p no:terminal test_ok.py
run pytest_lines_after_summary py_after $pytest
run pytest_printed_summary py_printed $pytest --color=yes
run pytest_no_tests py_none $pytest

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

mkdir -p "$scratch/ut_after/tests" "$scratch/ut_printed/tests"
cat >"$scratch/ut_after/tests/test_after.py" <<'EOF'
import atexit
import sys
import unittest


@atexit.register
def report():
    for line in range(1, 9):
        print(f"cleanup line {line} of 8", file=sys.stderr)


class AfterTest(unittest.TestCase):
    def test_passes(self):
        self.assertTrue(True)

    def test_fails(self):
        self.assertEqual(round(2.675, 2), 2.68)
EOF
cat >"$scratch/ut_printed/tests/test_printed.py" <<'EOF'
import unittest


class PrintedTest(unittest.TestCase):
    def test_passes(self):
        self.assertTrue(True)

    def test_prints_a_summary(self):
        print("==== 5 passed in 0.02s ====")
        self.assertEqual(1, 2)
EOF
run unittest_lines_after_summary ut_after $unittest
run unittest_printed_summary ut_printed $unittest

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
run node_test_dot node_mixed node --test --test-reporter=dot
run node_test_dot_pass node_pass node --test --test-reporter=dot

# A suite that logs on standard error as it goes, past the output a run keeps, so that
# unittest's report comes after more than 256 KiB of it.
for suite in pass fail; do mkdir -p "$scratch/ut_chatty_$suite/tests"; done
cat >"$scratch/ut_chatty_pass/tests/test_logging.py" <<'EOF2'
import logging
import unittest

log = logging.getLogger("orders")
logging.basicConfig(level=logging.INFO, format="%(levelname)s %(name)s %(message)s")


def make_test(n):
    def test(self):
        log.info("order %03d: %s", n, "line item " * 110)
        self.assertEqual(n, n)
    return test


class LoggingTest(unittest.TestCase):
    pass


for n in range(300):
    setattr(LoggingTest, f"test_order_{n:03d}", make_test(n))
EOF2
sed 's/self.assertEqual(n, n)/self.assertEqual(n, n if n != 150 else -1)/' \
    "$scratch/ut_chatty_pass/tests/test_logging.py" >"$scratch/ut_chatty_fail/tests/test_logging.py"
run unittest_chatty_pass ut_chatty_pass $unittest
run unittest_chatty_fail ut_chatty_fail $unittest
