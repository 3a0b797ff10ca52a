#!/usr/bin/env bash
# Fails unless the Windows module imports only DLLs that every Windows machine has (a MinGW
# runtime DLL would make LoadLibrary fail with error 126 on a user's machine).
set -euo pipefail
dll=$1
allowed='^(KERNEL32|USER32|GDI32|OPENGL32|IMM32|dwmapi|msvcrt|WS2_32|bcrypt|ADVAPI32)\.dll$'
imports=$(x86_64-w64-mingw32-objdump -p "$dll" | sed -n 's/^\s*DLL Name: //p')
[ -n "$imports" ] || { echo "no imports found in $dll"; exit 1; }
bad=0
for name in $imports; do
  if [[ $name =~ $allowed ]]; then echo "ok   $name"; else echo "BAD  $name"; bad=1; fi
done
exit $bad
