#!/usr/bin/env bash
# Installs the Debian packages listed in packages.txt that are not installed yet. Usage:
#   setup.sh            the packages of the Linux build, its tests and the program
#   setup.sh windows    those and the ones under "## windows" (the Windows build and its tests)
# A "## name" line starts a group that is installed only when its name is given.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
groups=" $* "
mapfile -t wanted < <(awk -v groups="$groups" '
  /^## / { group = $2; next }
  /^#/ || /^$/ { next }
  group == "" || index(groups, " " group " ") { print }' "$here/packages.txt")
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
echo "installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
