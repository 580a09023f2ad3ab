#!/usr/bin/env bash
# Unpacks the third-party sources that the Windows build compiles itself, from Debian's source
# packages of the versions the Linux build uses: Dear ImGui (core, Win32 and Direct3D 11 backends)
# and libspng. Usage: fetch-windows-sources.sh FOLDER. A folder filled before is kept as it is.
#
# The source entries live only in a private apt state under a temporary folder, which is removed
# afterwards: the machine's own package lists and sources stay untouched.
set -euo pipefail
dest=$1
[ -f "$dest/.complete" ] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/unpacked" "$work/parts" "$work/lists/partial" "$work/cache/archives/partial" "$work/download"
touch "$work/sources.list"

# The deb-src entry copies the machine's own Debian entries: the same mirror, suites and keys.
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$list" ] && sed -n 's/^deb \(.*debian.*\)$/deb-src \1/p' "$list" >>"$work/sources.list"
done
for list in /etc/apt/sources.list.d/*.sources; do
  [ -f "$list" ] && sed 's/^Types:.*/Types: deb-src/' "$list" >"$work/parts/$(basename "$list")"
done

apt_private=(-q -o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=$work/parts"
  -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o "APT::Sandbox::User=root")
apt-get "${apt_private[@]}" update >/dev/null

# The source version of the Debian package that the Linux build links.
source_version() { dpkg-query -W -f='${source:Version}' "$1"; }

fetch() { # source package, version, target folder
  (cd "$work/download" && apt-get "${apt_private[@]}" source --download-only "$1=$2" >/dev/null)
  local dsc
  dsc=$(ls "$work/download/$1_"*.dsc)
  rm -rf "$3"
  dpkg-source --no-check -x "$dsc" "$work/unpacked/$1" >/dev/null
  mv "$work/unpacked/$1" "$3"
}

mkdir -p "$dest"
fetch imgui "$(source_version libimgui-dev)" "$dest/imgui"
fetch libspng "$(source_version libspng-dev)" "$dest/libspng"
touch "$dest/.complete"
