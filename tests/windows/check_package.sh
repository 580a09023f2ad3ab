#!/usr/bin/env bash
# The shipped zip holds one file, tarvo.exe, which imports nothing but Windows' own libraries.
# Usage: check_package.sh ZIP OBJDUMP CMAKE
set -euo pipefail
zip=$(realpath "$1") objdump=$2 cmake=$3

entries=$("$cmake" -E tar tf "$zip")
if [ "$entries" != "tarvo.exe" ]; then
  echo "the zip should hold tarvo.exe alone; it holds: $entries"
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && "$cmake" -E tar xf "$zip")

# Libraries that every 64-bit Windows since 8.1 has in its system folder.
system=(advapi32.dll d3d11.dll d3dcompiler_47.dll dwmapi.dll dxgi.dll gdi32.dll imm32.dll kernel32.dll
  msvcrt.dll ole32.dll oleaut32.dll shell32.dll user32.dll uxtheme.dll)
mapfile -t imports < <("$objdump" -p "$work/tarvo.exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ ${#imports[@]} -gt 0 ] || { echo "objdump found no imports in tarvo.exe"; exit 1; }
echo "tarvo.exe imports: ${imports[*]}"
status=0
for dll in "${imports[@]}"; do
  if [[ " ${system[*]} " != *" ${dll,,} "* ]]; then
    echo "tarvo.exe imports $dll, which is not one of the system's libraries"
    status=1
  fi
done
exit $status
