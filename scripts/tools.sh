# Sourced by the scripts: exports every KEY=VALUE line of scripts/tools.env that the environment
# does not already set, so the children (Python, Node) see the same tools.
while IFS= read -r zuzi_line || [ -n "$zuzi_line" ]; do
  case $zuzi_line in '' | '#'*) continue ;; esac
  zuzi_key=${zuzi_line%%=*}
  [ -n "${!zuzi_key:-}" ] || export "$zuzi_key=${zuzi_line#*=}"
done < "$(dirname "${BASH_SOURCE[0]}")/tools.env"
unset zuzi_line zuzi_key
