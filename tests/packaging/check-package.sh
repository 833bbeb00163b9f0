#!/usr/bin/env bash
# Installs the client into a scratch prefix and builds its Debian package, then checks what a
# desktop expects: a valid .desktop entry and AppStream metadata, the hicolor icons, the package's
# declared dependencies, what Debian's lintian says of the package, and that the packaged program
# starts and shows its window.
# usage: check-package.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" --component client > /dev/null
cmake --install "$build" --prefix "$work/prefix" --component demo > /dev/null
p="$work/prefix"
test -x "$p/bin/pelorin"
test -x "$p/bin/pelorin-demo-service"
desktop-file-validate "$p/share/applications/pelorin.desktop"
grep -q '^Name\[zh_CN\]=' "$p/share/applications/pelorin.desktop"
grep -q '^Comment\[zh_CN\]=' "$p/share/applications/pelorin.desktop"
grep -q '^Categories=Network;Finance;' "$p/share/applications/pelorin.desktop"
# The launcher gives each start a token (startup notification), which brings the window forward.
grep -q '^StartupNotify=true$' "$p/share/applications/pelorin.desktop"
appstreamcli validate --no-net --pedantic "$p/share/metainfo/com.kestova.Pelorin.metainfo.xml" > "$work/as.log" 2>&1 \
  || { cat "$work/as.log"; exit 1; }
for size in 16 32 48 64 128 256; do
  identify -format '%wx%h\n' "$p/share/icons/hicolor/${size}x${size}/apps/pelorin.png" | grep -qx "${size}x${size}"
done
test -s "$p/share/icons/hicolor/scalable/apps/pelorin.svg"

(cd "$build" && cpack -G DEB -B "$work/pkg" > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/pkg/pelorin_*.deb)
info=$(dpkg-deb --info "$deb")
echo "$info" | grep -E '^ (Package|Version|Depends|Recommends):'
echo "$info" | grep -q '^ Package: pelorin$'
for dep in fonts-arphic-uming fonts-arphic-ukai qt6-translations-l10n libqt6widgets6 libcurl4; do
  echo "$info" | grep '^ Depends:' | grep -q "$dep" || { echo "Depends lacks $dep"; exit 1; }
done
for recommended in xdg-utils qt6-wayland; do
  echo "$info" | grep '^ Recommends:' | grep -q "$recommended" || { echo "Recommends lacks $recommended"; exit 1; }
done
contents=$(dpkg-deb --contents "$deb")
grep -q './usr/bin/pelorin$' <<<"$contents"
grep -q './usr/share/applications/pelorin.desktop$' <<<"$contents"
grep -q './usr/share/icons/hicolor/256x256/apps/pelorin.png$' <<<"$contents"
grep -q './usr/share/man/man1/pelorin.1.gz$' <<<"$contents"
grep -q './usr/share/doc/pelorin/copyright$' <<<"$contents"
grep -q './usr/share/doc/pelorin/changelog.Debian.gz$' <<<"$contents"
if grep -q 'pelorin-demo-service' <<<"$contents"; then
  echo "the client package must not carry the demo service"; exit 1
fi
# Debian's own checker finds no error in the package (its warnings are shown, not fatal).
lintian --fail-on error "$deb" > "$work/lintian.log" 2>&1 || { echo "lintian:"; cat "$work/lintian.log"; exit 1; }
grep -E '^[EW]: ' "$work/lintian.log" || true
# Every dependency of the unpacked program resolves on this system.
dpkg-deb -x "$deb" "$work/root"
if ldd "$work/root/usr/bin/pelorin" | grep 'not found'; then ldd "$work/root/usr/bin/pelorin"; exit 1; fi
# The packaged program starts, shows its window and closes it through its own close handler
# (the test plugin firstpaint closes it after its first paint). A runtime folder of its own, so
# that it never hands over to another Pelorin of this user.
mkdir -p -m 700 "$work/run"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run" \
  QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$build/plugins" QT_QPA_GENERIC_PLUGINS=firstpaint \
  timeout 60 "$work/root/usr/bin/pelorin"
test -s "$work/home/.config/kestova.conf"
echo "package checks passed"
