#!/usr/bin/env bash
# Builds the Debian packages from a build configured for /usr
# (CMAKE_INSTALL_PREFIX=/usr, FOCUS_BUILD_STATIC=ON, the tools on):
#   libfocus1      the shared library (libfocus.so.1), with its shlibs file
#   libfocus-dev   header, libfocus.so link, libfocus.a, pkg-config and CMake
#                  files; depends on libfocus1 of the same version
#   focus-tools    focusctl (with its panel) and focus-sim, with man pages made from --help
# each with /usr/share/doc/PACKAGE/copyright (machine-readable, from
# LICENSE) and changelog.gz (from CHANGELOG.md), into OUT as
# PACKAGE_VERSION_ARCH.deb. Dependencies on system libraries come from
# dpkg-shlibdeps.
#
#   build-debs.sh BUILD OUT "MAINTAINER NAME <address>"
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
out=$(mkdir -p "$2" && cd "$2" && pwd)
maintainer=$3
case $maintainer in
  *' <'*@*'>') ;;
  *) echo "build-debs: the maintainer must read 'Name <address>', got '$maintainer'" >&2; exit 2 ;;
esac
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
soversion=${version%%.*}
library=libfocus$soversion

# The packages' trees are debian/PACKAGE below work, as dpkg-shlibdeps expects.
work=$build/debian-packages
rm -rf "$work"
mkdir -p "$work/installed" "$work/debian"
DESTDIR=$work/installed cmake --install "$build" >/dev/null
installed=$work/installed/usr
[ -f "$installed/lib/$multiarch/libfocus.so.$version" ] ||
  { echo "build-debs: $build does not install into /usr/lib/$multiarch (CMAKE_INSTALL_PREFIX=/usr)" >&2; exit 1; }

# move PACKAGE PATH...: files of the installed tree (relative to usr/) into a package
move() {
  local package=$1 path
  shift
  for path in "$@"; do
    mkdir -p "$(dirname "$work/debian/$package/usr/$path")"
    mv "$installed/$path" "$work/debian/$package/usr/$path"
  done
}
move "$library" "lib/$multiarch/libfocus.so.$soversion" "lib/$multiarch/libfocus.so.$version"
move libfocus-dev include/focus.h "lib/$multiarch/libfocus.so" "lib/$multiarch/libfocus.a" \
  "lib/$multiarch/pkgconfig" "lib/$multiarch/cmake"
move focus-tools bin/focusctl bin/focus-sim
# focus-tools carries focusctl's panel: a build made without it is not packed.
if grep -aq 'panel: not in this build' "$work/debian/focus-tools/usr/bin/focusctl"; then
  echo "build-debs: focusctl was built without the panel (FOCUS_BUILD_PANEL)" >&2
  exit 1
fi
# The dissector for focusctl --capture files, in the folder Wireshark loads
# Lua plugins from for every user.
install -D -m 0644 "$root/tools/wireshark/focus.lua" \
  "$work/debian/focus-tools/usr/lib/$multiarch/wireshark/plugins/focus.lua"
leftover=$(cd "$work/installed" && find . -type f -o -type l)
[ -z "$leftover" ] || { echo "build-debs: installed files in no package: $leftover" >&2; exit 1; }

# Debian's stripping: no debug information, no .comment or .note sections.
strip --strip-unneeded --remove-section=.comment --remove-section=.note \
  "$work/debian/$library/usr/lib/$multiarch/libfocus.so.$version" \
  "$work/debian/focus-tools/usr/bin/focusctl" "$work/debian/focus-tools/usr/bin/focus-sim"
strip --strip-debug --remove-section=.comment "$work/debian/libfocus-dev/usr/lib/$multiarch/libfocus.a"
chmod 0644 "$work/debian/$library/usr/lib/$multiarch/libfocus.so.$version"

# Man pages from the programs' own --help.
mkdir -p "$work/debian/focus-tools/usr/share/man/man1"
man_page() {  # man_page PROGRAM "what it is"
  help2man --no-info --no-discard-stderr --version-string="$version" --name="$2" \
    "$work/debian/focus-tools/usr/bin/$1" | gzip -9n >"$work/debian/focus-tools/usr/share/man/man1/$1.1.gz"
}
man_page focusctl "drive the laser focus device from the command line"
man_page focus-sim "simulate the laser focus device on a pseudo-terminal"

# The Debian changelog of a native package, from CHANGELOG.md: its versions
# up to this one, newest first; items become "  * " entries.
debian_changelog() {
  awk -v package="$1" -v version="$version" -v maintainer="$maintainer" '
    function close_entry() {
      if (current != "") { printf "\n -- %s  %s\n\n", maintainer, date; current = "" }
    }
    /^## [0-9]/ {
      close_entry()
      split($0, heading, " ")
      cmd = "dpkg --compare-versions " heading[2] " le " version
      if (system(cmd) != 0) { skipping = 1; next }
      skipping = 0
      current = heading[2]
      cmd = "date -u -R -d " heading[4] "T12:00:00Z"
      cmd | getline date
      close(cmd)
      printf "%s (%s) unstable; urgency=medium\n\n", package, current
      if (!seen++ && current != version) { print "CHANGELOG.md has no entry for " version > "/dev/stderr"; exit 1 }
      next
    }
    skipping || current == "" { next }
    /^- / { sub(/^- /, "  * "); print; next }
    /^  [^ ]/ { sub(/^  /, "    "); print; next }
    END { close_entry() }
  ' "$root/CHANGELOG.md"
}

# The copyright file in the machine-readable format; Debian names the MIT
# license "Expat".
copyright_file() {
  local notice
  notice=$(grep -m 1 '^Copyright ' "$root/LICENSE" | sed 's/^Copyright (c) //')
  cat <<EOF
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: focus
Upstream-Contact: $maintainer

Files: *
Copyright: $notice
License: Expat
Comment: SPDX-License-Identifier: MIT

License: Expat
$(sed -n '/^Permission is hereby granted/,$p' "$root/LICENSE" | sed -e 's/^$/./' -e 's/^/ /')
EOF
}

for package in "$library" libfocus-dev focus-tools; do
  doc=$work/debian/$package/usr/share/doc/$package
  mkdir -p "$doc"
  copyright_file >"$doc/copyright"
  debian_changelog "$package" | gzip -9n >"$doc/changelog.gz"
done

# dpkg-shlibdeps reads the package list from debian/control and finds a
# file's package by the DEBIAN folder above it.
for package in "$library" libfocus-dev focus-tools; do
  mkdir -p "$work/debian/$package/DEBIAN"
done
printf 'Source: focus\n\nPackage: %s\nArchitecture: any\n\nPackage: focus-tools\nArchitecture: any\n' "$library" \
  >"$work/debian/control"
shlib_depends() {  # shlib_depends FILE...
  local files=() file
  for file in "$@"; do files+=("-e${file#"$work/"}"); done
  (cd "$work" && dpkg-shlibdeps -O "${files[@]}") | sed -n 's/^shlibs:Depends=//p'
}

description_library="library for the laser focus device on a serial line
 libfocus drives the laser focus device (focusing, ranging, laser,
 calibration, lift, triggers, system information) over a serial line, from
 C or any language with a C interface. Calls block the caller's thread;
 the library starts no threads."

control() {  # control PACKAGE SECTION DEPENDS SYNOPSIS-AND-DESCRIPTION
  local package=$1 size
  size=$(du -k -s --exclude=DEBIAN "$work/debian/$package" | cut -f1)
  mkdir -p "$work/debian/$package/DEBIAN"
  {
    echo "Package: $package"
    echo "Source: focus"
    echo "Version: $version"
    echo "Architecture: $arch"
    echo "Maintainer: $maintainer"
    echo "Installed-Size: $size"
    [ -z "$3" ] || echo "Depends: $3"
    echo "Section: $2"
    echo "Priority: optional"
    echo "Description: $4"
  } >"$work/debian/$package/DEBIAN/control"
  (cd "$work/debian/$package" && find usr -type f -exec md5sum {} + | sort -k 2 >DEBIAN/md5sums)
}

control "$library" libs "$(shlib_depends "$work/debian/$library/usr/lib/$multiarch/libfocus.so.$version")" \
  "$description_library
 .
 This package holds the shared library."
echo "libfocus $soversion $library (>= $version)" >"$work/debian/$library/DEBIAN/shlibs"
echo "activate-noawait ldconfig" >"$work/debian/$library/DEBIAN/triggers"
chmod 0644 "$work/debian/$library/DEBIAN/shlibs" "$work/debian/$library/DEBIAN/triggers"

control libfocus-dev libdevel "$library (= $version)" \
  "$description_library
 .
 This package holds the header, the static library and the pkg-config
 and CMake package files for building programs that use libfocus."

control focus-tools electronics "$(shlib_depends "$work/debian/focus-tools/usr/bin/focusctl" "$work/debian/focus-tools/usr/bin/focus-sim")" \
  "tools for the laser focus device: focusctl and focus-sim
 focusctl sends any of the device's commands from the command line, with
 readable or JSON output, a monitor of continuous results, a guided tour
 of every call and a panel that serves the device to a browser on this
 machine. focus-sim plays the device on a pseudo-terminal, with
 line faults on demand, for working and testing without the hardware."

rm -f "$out"/libfocus*_"$arch".deb "$out"/focus-tools_*_"$arch".deb
for package in "$library" libfocus-dev focus-tools; do
  find "$work/debian/$package" -type d -exec chmod 0755 {} +
  dpkg-deb --root-owner-group -Zxz --build "$work/debian/$package" "$out/${package}_${version}_$arch.deb" >/dev/null
  echo "$out/${package}_${version}_$arch.deb"
done
