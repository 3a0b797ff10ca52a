#!/usr/bin/env bash
# The scripts' own helpers: scripts/tools.env reads the same from bash, Python and JS, and the editor driver
# reads X's and tesseract's output right. Needs no build and no display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/pytest.sh -q scripts/tools_env_test.py tools/editor_driver/editor_driver_test.py
