#!/usr/bin/env bash
# The connection manager's installed tree: installed into a staging folder (DESTDIR), its desktop
# entry validated, its manifest checked against what is there, the installed programs run against
# the simulated modem with the demo driver's first steps, then the removal tool run on the manifest.
# The prefix is given at install time, not the configured one: the tree must not depend on it.
#   install-tree-test.sh <build> <source>
set -euo pipefail
build=$1 source=$2 prefix=/opt/staged
fail() { echo "install-tree-test: $*" >&2; exit 1; }
for tool in desktop-file-validate xvfb-run; do
    if ! command -v "$tool" >/dev/null; then
        [ -z "${CI:-}" ] || fail "$tool is required in CI"
        echo "install-tree-test: $tool is missing (scripts/install-deps installs it)"; exit 77
    fi
done
work=$(mktemp -d "${TMPDIR:-/tmp}/cm-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
stage="$work/stage"
tree="$stage$prefix"

DESTDIR="$stage" cmake --install "$build" --component cm --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "the install failed"; }

# The manifest names exactly the files in the staging folder.
manifest="$tree/share/zul-zadizo/install-manifest"
[ -f "$manifest" ] || fail "no manifest at $manifest"
(cd "$stage" && find . \( -type f -o -type l \) | sed 's|^\.||' | sort) >"$work/present"
sort "$manifest" >"$work/listed"
diff -u "$work/listed" "$work/present" || fail "the manifest and the installed files differ"
# Every resource the build's programs run with is installed.
(cd "$build/share/zul-zadizo" && find . -type f | sed 's|^\./||' | sort) >"$work/built"
(cd "$tree/share/zul-zadizo" && find . -type f | sed 's|^\./||' | sort) >"$work/installed"
missing=$(comm -23 "$work/built" "$work/installed")
[ -z "$missing" ] || fail "resources of the build not installed: $missing"
for f in launcher Hubcontroller DeviceHost libCmCore.so DevicePlugins/libConnectService.so; do
    grep -q "/zul-zadizo/$f\$" "$manifest" || fail "$f is not installed"
done
grep -qx "/etc/ppp/peers/zul-zadizo" "$manifest" || fail "the peers file is not installed"
grep -q "^/etc/udev/rules.d/70-zul-zadizo.rules\$" "$manifest" || fail "the udev rule is not installed"

desktop="$tree/share/applications/zul-zadizo.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate refused $desktop"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[ "$exec_line" = "$prefix/$(realpath --relative-to="$tree" "$(dirname "$(find "$tree" -path '*/zul-zadizo/launcher')")")/launcher" ] ||
    fail "the desktop entry starts $exec_line, not the installed launcher"
[ -f "$tree/share/icons/hicolor/32x32/apps/zul-zadizo.png" ] || fail "no icon"

# The installed chain against the simulator: the launcher starts Hubcontroller, which starts
# DeviceHost and its plug-ins, all from the staging folder.
"$source/cmake/xvfb-test" "$source/tools/run-cm-demo.sh" --build "$build" --installed "$tree" --smoke \
    --steps "$source/cm/install/tests/installed-steps.txt" || fail "the installed tree's run failed"

# A manifest with a name leaving its folder stops the tool before it removes anything.
cp "$manifest" "$work/bad-manifest"
echo "$prefix/share/zul-zadizo/../../../../etc/hostname" >>"$work/bad-manifest"
if "$tree/libexec/zul-zadizo/uninstall" --root "$stage" "$work/bad-manifest"; then fail "a bad manifest was taken"; fi
[ -f "$manifest" ] && [ -f "$tree/share/zul-zadizo/Data/OperatorConfig.xml" ] || fail "a bad manifest removed files"
# Nor does a manifest of another user's, which an administrator's run would otherwise obey.
if [ "$(id -u)" -eq 0 ]; then
    cp "$manifest" "$work/foreign-manifest"
    chown 65534 "$work/foreign-manifest"
    if "$tree/libexec/zul-zadizo/uninstall" --root "$stage" "$work/foreign-manifest"; then
        fail "another user's manifest was taken"
    fi
    [ -f "$tree/share/zul-zadizo/Data/OperatorConfig.xml" ] || fail "another user's manifest removed files"
fi

# The removal: every listed file goes, a file of the administrator's and the user's data stay.
echo "kept" >"$tree/share/zul-zadizo/Data/local-note.txt"
mkdir -p "$stage/home/user/.local/share/zul-zadizo/UserData"
echo "<map/>" >"$stage/home/user/.local/share/zul-zadizo/UserData/ConnectLog.config"
"$tree/libexec/zul-zadizo/uninstall" --root "$stage" || fail "the removal tool failed"
left=$(cd "$stage" && find . \( -type f -o -type l \) | sed 's|^\.||' | sort)
expected=$(printf '%s\n' "/home/user/.local/share/zul-zadizo/UserData/ConnectLog.config" \
    "$prefix/share/zul-zadizo/Data/local-note.txt" | sort)
[ "$left" = "$expected" ] || fail "after the removal: $left"
# Of the installation's folders only the one holding the administrator's file is left.
folders=$(cd "$stage" && find . -type d -name '*zul-zadizo*' -not -path './home/*')
[ "$folders" = "./${prefix#/}/share/zul-zadizo" ] || fail "folders left: $folders"
echo "install-tree-test: installed $(wc -l <"$work/listed") files, ran the demo steps from them, removed them all"
