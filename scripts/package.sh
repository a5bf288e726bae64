#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The qtaudiocapture authors
# SPDX-License-Identifier: MIT
# Builds the Debian packages from debian/: the binary packages with
# `dpkg-buildpackage -us -uc -b`, and beside them the source package (.dsc), in a copy of the
# source tree under build-package/ (dpkg-buildpackage writes its results next to the tree it
# builds, and the checkout's own build trees stay out of it). The .deb files, the .changes, the
# .buildinfo and the .dsc land in build-package/; their paths are printed last, and
# `lintian build-package/*.changes build-package/*.dsc` checks them.
#
# Environment: SKIP_DEPS=1 (do not look for missing packages), JOBS, DEB_BUILD_OPTIONS (default
# "nocheck": the suite is scripts/test.sh's; set DEB_BUILD_OPTIONS= to run it in the package
# build too), DEB_BUILD_PROFILES (pkg.qtaudiocapture.nopulse leaves the PulseAudio backend and
# its package out).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out="$repo/build-package"
jobs=${JOBS:-$(nproc)}

if [ "${SKIP_DEPS:-0}" != 1 ]; then
    "$repo/scripts/install-deps.sh" build package >&2
fi

# The package's version is the project's.
version=$(dpkg-parsechangelog -l "$repo/debian/changelog" -S Version)
project=$(sed -n 's/^project(qtaudiocapture VERSION \([^ ]*\).*/\1/p' "$repo/CMakeLists.txt")
if [ "$version" != "$project" ]; then
    echo "package.sh: debian/changelog says $version, CMakeLists.txt $project" >&2
    exit 1
fi

profiles=${DEB_BUILD_PROFILES:-}

# The tree as git sees it (tracked and new files, nothing ignored), or all but build trees.
src="$out/qtaudiocapture-$version"
rm -rf "$out"
mkdir -p "$src"
if git -C "$repo" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    while IFS= read -r -d '' file; do
        # A file deleted but not yet committed is still listed.
        [ -e "$repo/$file" ] || [ -L "$repo/$file" ] || continue
        mkdir -p "$src/$(dirname "$file")"
        cp -P "$repo/$file" "$src/$file"
    done < <(git -C "$repo" ls-files -z --cached --others --exclude-standard)
else
    (cd "$repo" && find . -mindepth 1 -maxdepth 1 ! -name 'build*' -exec cp -a -t "$src" {} +)
fi

build() {
    (cd "$out" && dpkg-source -b "${src##*/}") \
        && (cd "$src" && DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS-nocheck} parallel=$jobs" \
                dpkg-buildpackage -us -uc -b ${profiles:+"-P${profiles// /,}"})
}
log="$out/build.log"
echo "package.sh: dpkg-source -b, dpkg-buildpackage -us -uc -b${profiles:+ -P$profiles} (log: $log)" >&2
if ! build >"$log" 2>&1; then
    cat "$log" >&2
    echo "package.sh: the package build failed; its log is $log" >&2
    exit 1
fi
ls "$out"/*.deb "$out"/*.changes "$out"/*.dsc
# The packages that give a qrecord recording real sound: apt takes recommended packages only
# from an archive, so the backends are named beside the plugin.
line=()
for package in qtaudiocapture-plugin qtaudiocapture-pulse qtaudiocapture-alsa qrecord; do
    for deb in "$out/${package}_"*.deb; do
        [ -e "$deb" ] && line+=("$deb")
    done
done
echo "package.sh: to install: sudo apt install ${line[*]}" >&2
