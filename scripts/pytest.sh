#!/usr/bin/env bash
# Runs pytest with the project's Python, without a cache folder in the tree, and with
# tests/support/pytest_guard.py, which fails a run in which no test passed. The suites import the
# shared test code, the tool readers and the editor driver from their folders.
# Usage: scripts/pytest.sh PYTEST_ARGS...
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/tools.sh"
export PYTHONPATH=$root/tests/support:$root/scripts:$root/tools/editor_driver${PYTHONPATH:+:$PYTHONPATH}
exec "$ZUZI_PYTHON" -m pytest -p no:cacheprovider -p pytest_guard "$@"
