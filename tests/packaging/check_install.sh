#!/usr/bin/env bash
# Builds the release program, installs it into a staging folder and checks the installed tree, the
# desktop entry, the AppStream metadata and the Debian package (control data, file list, lintian).
#
#   tests/packaging/check_install.sh [build-dir]      (default: build/package)
#
# Needs cmake, ninja, desktop-file-utils, appstream, lintian, dpkg-dev and file.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build/package}"
stage="$build/stage"
dist="$build/dist"
app_id="app.qmere.desktop"
package="qmere-desktop"

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok   $1"; }
fail() { failed=$((failed + 1)); echo "FAIL $1"; }
# check <description> <command...>: one check, passing when the command succeeds.
check() {
  local what="$1"
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}
die() {
  fail "$1"
  finish
}

# --- build and install -----------------------------------------------------------------------------
version="$(sed -n 's/^project(quillmere VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
[ -n "$version" ] || die "project version found in CMakeLists.txt"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_TESTS=OFF >/dev/null ||
  die "configure the release build"
cmake --build "$build" || die "build the release program"
rm -rf "$stage" "$dist"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null || die "install into $stage"
pass "release build installs into a staging folder"

# --- the installed tree ----------------------------------------------------------------------------
usr="$stage/usr"
desktop="$usr/share/applications/$app_id.desktop"
metainfo="$usr/share/metainfo/$app_id.metainfo.xml"
expected=(
  bin/quillmere
  "share/applications/$app_id.desktop"
  "share/metainfo/$app_id.metainfo.xml"
  "share/icons/hicolor/32x32/apps/$app_id.png"
  "share/icons/hicolor/128x128/apps/$app_id.png"
  "share/icons/hicolor/256x256/apps/$app_id.png"
  share/man/man1/quillmere.1.gz
  "share/doc/$package/copyright"
  "share/doc/$package/changelog.gz"
)
for f in "${expected[@]}"; do check "installed: /usr/$f" test -f "$usr/$f"; done
check "the program is executable" test -x "$usr/bin/quillmere"

# Nothing but the expected files: a stray install rule (a static library, a header, a test tool)
# would end up in the package.
unexpected="$(cd "$usr" && find . -type f | sed 's|^\./||' | sort |
  comm -23 - <(printf '%s\n' "${expected[@]}" | sort))"
check "no files beyond the expected ones${unexpected:+: $unexpected}" test -z "$unexpected"

for size in 32 128 256; do
  icon="$usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  check "icon ${size}x${size} is a PNG of $size x $size pixels" \
    grep -q "PNG image data, $size x $size," <(file -b "$icon")
done

# --- desktop entry and AppStream metadata ----------------------------------------------------------
check "desktop-file-validate accepts the desktop entry" desktop-file-validate "$desktop"
key() { sed -n "s/^$1=//p" "$desktop"; }
check "desktop entry starts the installed program" test "$(key Exec)" = quillmere
check "desktop entry names the installed icon" test "$(key Icon)" = "$app_id"
# The window manager matches windows to this entry by class; the program sets its class to its
# identifier, so the two must be the same text.
program_id="$(sed -n 's/.*kIdentifier = "\([^"]*\)".*/\1/p' "$root/host/src/app_context.cpp")"
check "StartupWMClass equals the program's identifier ($program_id)" \
  test "$(key StartupWMClass)" = "$program_id"
check "the application id is the program's identifier" test "$app_id" = "$program_id"

check "appstreamcli validate accepts the metadata" appstreamcli validate --no-net "$metainfo"
check "metadata launches the desktop entry" \
  grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo"
check "metadata lists release $version" grep -q "<release version=\"$version\"" "$metainfo"

# --- Debian package --------------------------------------------------------------------------------
(cd "$build" && cpack -G DEB -B "$dist" >/dev/null) || die "cpack builds the Debian package"
debs=("$dist"/"${package}_${version}"_*.deb)
[ -f "${debs[0]}" ] || die "package file ${package}_${version}_<arch>.deb"
deb="${debs[0]}"
pass "cpack built $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
check "control: Package is $package" test "$(field Package)" = "$package"
check "control: Version is $version" test "$(field Version)" = "$version"
check "control: Architecture is $(dpkg --print-architecture)" \
  test "$(field Architecture)" = "$(dpkg --print-architecture)"
depends="$(field Depends)"
for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libglib2.0-0 libbrotli1; do
  check "control: Depends lists $lib" grep -qE "(^|, )$lib( |,|$)" <<<"$depends"
done
for f in Maintainer Section Priority Description; do
  check "control: $f is set" test -n "$(field "$f")"
done

listing="$(dpkg-deb -c "$deb" | awk '{print $6}')"
for f in "${expected[@]}"; do
  check "package holds /usr/$f" grep -qx "\./usr/$f" <<<"$listing"
done
check "package installs nothing outside /usr" \
  test -z "$(grep -v -e '^\./$' -e '^\./usr/' <<<"$listing")"

unpacked="$build/unpacked"
rm -rf "$unpacked"
dpkg-deb -x "$deb" "$unpacked"
check "packaged program is stripped" grep -q ", stripped" <(file -b "$unpacked/usr/bin/quillmere")

# Lintian: errors fail the check; warnings and informational tags are shown for review.
lintian_out="$(lintian --fail-on error --info "$deb" 2>&1)"
lintian_rc=$?
[ -n "$lintian_out" ] && printf '%s\n' "$lintian_out"
check "lintian reports no errors" test "$lintian_rc" -eq 0

finish
