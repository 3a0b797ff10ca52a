# shellcheck shell=bash
# The one reader of scripts/tools.env. Sourced by the scripts, it exports every KEY=VALUE line that
# the environment does not already set (a set but empty variable counts as unset), so the children
# see the same tools. Run as a program, `bash scripts/tools.sh [FILE]` prints those settings as
# KEY=VALUE records ended by NUL, in the file's order: tools_env.py and tools_env.js read that
# instead of parsing the file again.
zuzi_file=$(dirname "${BASH_SOURCE[0]}")/tools.env
if [ "${BASH_SOURCE[0]}" = "$0" ] && [ -n "${1:-}" ]; then zuzi_file=$1; fi
zuzi_keys=()
while IFS= read -r zuzi_line || [ -n "$zuzi_line" ]; do
  case $zuzi_line in '' | '#'*) continue ;; esac
  zuzi_key=${zuzi_line%%=*}
  zuzi_keys+=("$zuzi_key")
  [ -n "${!zuzi_key:-}" ] || export "$zuzi_key=${zuzi_line#*=}"
done < "$zuzi_file"
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  for zuzi_key in "${zuzi_keys[@]}"; do printf '%s=%s\0' "$zuzi_key" "${!zuzi_key}"; done
fi
unset zuzi_file zuzi_line zuzi_key zuzi_keys
