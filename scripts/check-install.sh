#!/usr/bin/env bash
# Installs a build into a scratch folder, as a package would lay it out under /usr, and checks
# that the installed programs work from there: check-install.sh BUILD_DIR
# Every program run here is the installed copy, with the build tree out of reach.
set -euo pipefail
build=$(cd "${1:?usage: check-install.sh BUILD_DIR}" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
app_id=io.github.lomu_dar.qar

scratch=$(mktemp -d)
trap 'chmod -R u+w "$scratch"; rm -rf "$scratch"' EXIT
chmod 755 "$scratch"  # the unprivileged run below must reach the installed tree
root=$scratch/root
failures=0
fail() {
    echo "check-install: $*" >&2
    failures=$((failures + 1))
}

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
usr=$root/usr
version=$(sed -n 's/^project(qar VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")

# The standard places.
for f in bin/qar bin/qar-cli include/vadav/vadav.h share/qar/help/index.htm \
    share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml \
    share/icons/hicolor/scalable/apps/qar.svg share/icons/hicolor/256x256/apps/qar.png \
    share/man/man1/qar-cli.1.gz share/man/man1/qar.1.gz \
    share/doc/qar/copyright share/doc/qar/changelog.gz \
    share/doc/libvadav-dev/copyright share/doc/libvadav-dev/changelog.gz \
    lib/systemd/user/qar-watch@.service; do
    [ -f "$usr/$f" ] || fail "not installed: /usr/$f"
done
lib=$(find "$usr" -name 'libvadav.so.0' | head -n 1)
[ -n "$lib" ] || fail "libvadav.so.0 not installed"

# The programs must take libvadav from beside them, not from the build tree or the system.
for p in qar qar-cli; do
    found=$(env -u LD_LIBRARY_PATH ldd "$usr/bin/$p" | awk '$1 == "libvadav.so.0" { print $3 }')
    [ "$(realpath -m "$found")" = "$(realpath -m "$lib")" ] ||
        fail "$p loads libvadav from '${found:-nowhere}', not from $lib"
done

# A clean environment: no display, no build tree on any path.
run() { env -i PATH=/usr/bin:/bin HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" "$@"; }
out=$(run "$usr/bin/qar-cli" --version) || fail "qar-cli --version failed"
[ "$out" = "qar-cli (qar) $version" ] || fail "qar-cli --version printed '$out'"
out=$(run "$usr/bin/qar" --version 2>&1) || fail "qar --version failed without a display: $out"
[ "$out" = "qar $version" ] || fail "qar --version printed '$out'"
out=$(run "$usr/bin/qar" --help 2>&1) || fail "qar --help failed without a display: $out"
grep -q -- '--lang' <<<"$out" || fail "qar --help does not show --lang: $out"
grep -q "<release version=\"$version\"" "$usr/share/metainfo/$app_id.metainfo.xml" ||
    fail "the metainfo file has no release $version"

# The help page where the window's Help command looks for it from the installed program.
[ -f "$usr/bin/../share/qar/help/index.htm" ] || fail "no help page at bin/../share/qar/help"

# Each man page is its program's --help: every option of the one is in the other.
for p in qar-cli qar; do
    page=$(LC_ALL=C MANWIDTH=200 man -l "$usr/share/man/man1/$p.1.gz" 2>/dev/null | col -bx)
    for opt in $(run "$usr/bin/$p" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        grep -q -- "$opt" <<<"$page" || fail "the $p man page lacks $opt"
    done
    grep -q "^qar $version  " <<<"$page" || fail "the $p man page does not name version $version"
done

if command -v appstreamcli >/dev/null; then
    # The tree as software centres see it: the metainfo, its desktop entry and its icon.
    appstreamcli validate-tree --no-net "$root/usr" >"$scratch/tree.log" 2>&1 ||
        fail "appstreamcli validate-tree: $(cat "$scratch/tree.log")"
fi
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$usr/share/applications/$app_id.desktop" || fail "desktop entry invalid"
fi

# One encoding with the installed qar-cli, judged by mpg123 and ffprobe.
mkdir -p "$scratch/wav"
sox -q -n -r 44100 -c 2 -b 16 "$scratch/wav/tone.wav" synth 1 sine 440 vol 0.5
if run "$usr/bin/qar-cli" -q -o "$scratch/mp3" "$scratch/wav"; then
    mp3=$scratch/mp3/tone.mp3
    codec=$(ffprobe -v error -show_entries stream=codec_name,sample_rate -of csv=p=0 "$mp3" || true)
    [ "$codec" = "mp3,44100" ] || fail "ffprobe reads the MP3 as '$codec'"
    mpg123 -q -t "$mp3" 2>"$scratch/mpg123.log" || fail "mpg123: $(cat "$scratch/mpg123.log")"
else
    fail "the installed qar-cli did not encode"
fi

# The watch service: the unit names the installed program and passes it the folder of its
# instance. systemd checks the unit as it would load it for ~/Recordings, with the program
# taken from this tree instead of /usr, on a system without man pages (MANPATH empty), as
# many are.
unit=$usr/lib/systemd/user/qar-watch@.service
if [ -f "$unit" ]; then
    grep -qx 'ExecStart=/usr/bin/qar-cli --watch -r %f' "$unit" ||
        fail "qar-watch@.service does not run /usr/bin/qar-cli --watch -r %f: $(grep ExecStart "$unit")"
    if command -v systemd-analyze >/dev/null; then
        mkdir -p "$scratch/unit"
        instance=$scratch/unit/qar-watch@$(systemd-escape --path /home/user/Recordings).service
        sed "s|/usr/bin/qar-cli|$usr/bin/qar-cli|" "$unit" >"$instance"
        mkdir -p "$scratch/no-man"
        out=$(MANPATH=$scratch/no-man systemd-analyze verify "$instance" 2>&1) && [ -z "$out" ] ||
            fail "systemd-analyze verify qar-watch@.service: $out"
    else
        fail "systemd-analyze not found (scripts/setup.sh installs systemd)"
    fi
fi

# The installed qar-cli --watch takes a file that arrives and stops cleanly on SIGTERM, as
# the service manager stops it.
mkdir -p "$scratch/watch"
# Started directly (not through run), so that $! is the program itself.
env -i PATH=/usr/bin:/bin HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" \
    "$usr/bin/qar-cli" --watch --settle 0.2 "$scratch/watch" >"$scratch/watch.log" 2>&1 &
watcher=$!
for _ in $(seq 600); do grep -q watching "$scratch/watch.log" && break; sleep 0.1; done
cp "$scratch/wav/tone.wav" "$scratch/watch/late.wav"
for _ in $(seq 600); do [ -f "$scratch/watch/late.mp3" ] && break; sleep 0.1; done
[ -f "$scratch/watch/late.mp3" ] || fail "qar-cli --watch did not encode: $(cat "$scratch/watch.log")"
kill -TERM "$watcher"
status=0
wait "$watcher" || status=$?
[ "$status" = 0 ] || fail "qar-cli --watch ended with status $status on SIGTERM"

# The playlist of a program whose folder the user cannot write goes to the user's data folder.
# Root may write anywhere, so the check runs as nobody then; otherwise bin/ is made read-only.
xdg=$scratch/xdg
mkdir -p "$xdg"
if [ "$(id -u)" = 0 ]; then
    chown 65534:65534 "$xdg"
    chmod -R a+rX "$scratch/wav" "$scratch/mp3"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
    chmod a-w "$usr/bin"
    as_user=()
fi
out=$("${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$xdg" XDG_DATA_HOME="$xdg" \
    XDG_CONFIG_HOME="$xdg/config" "$usr/bin/qar-cli" --playlist -o "$scratch/mp3" "$scratch/wav" 2>&1) ||
    fail "qar-cli --playlist failed: $out"
[ "$out" = "$xdg/qar/qar.m3u" ] || fail "the playlist went to '$out', not $xdg/qar/qar.m3u"
grep -q "tone.mp3" "$xdg/qar/qar.m3u" 2>/dev/null || fail "the playlist does not name tone.mp3"
[ ! -e "$usr/bin/qar.m3u" ] || fail "a playlist was written into the program folder"

if [ "$failures" -gt 0 ]; then
    echo "check-install: $failures failure(s)" >&2
    exit 1
fi
echo "check-install: the installed tree works ($usr)"
