#!/usr/bin/env bash
# Runs the program that scripts/tools.env names under KEY, for callers that cannot source
# tools.sh (ctest). Usage: scripts/tool.sh KEY ARGS...
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/tools.sh"
key=$1; shift
exec "${!key}" "$@"
