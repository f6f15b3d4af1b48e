#!/usr/bin/env bash
# The program installed from a build folder (`cmake --install`) into a fresh prefix: the executable alone in bin/,
# its three libraries in lib/vorn-audio/, its models, desktop entry, file types, icons and AppStream record under
# share/, and the installed program finds its decoder, its models and its networks library there: it scans a
# folder and hears the sound with its tagger.
#   installed_layout_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "installed_layout_test: $*" >&2; exit 1; }
[ "$(ls "$prefix/bin")" = "vorn-audio" ] || fail "bin/ holds more than the program: $(ls "$prefix/bin" | tr '\n' ' ')"
for lib in vorn-audio-decoder.so vorn-audio-networks.so vorn-audio-window.so; do
  [ -f "$prefix/lib/vorn-audio/$lib" ] || fail "lib/vorn-audio/$lib is missing"
done
for file in share/vorn-audio/models/beats.onnx share/vorn-audio/models/tagger.onnx \
  share/applications/audio.vorn.VornAudio.desktop share/metainfo/audio.vorn.VornAudio.metainfo.xml \
  share/mime/packages/audio.vorn.VornAudio.xml share/icons/hicolor/scalable/apps/audio.vorn.VornAudio.svg \
  share/icons/hicolor/48x48/apps/audio.vorn.VornAudio.png share/man/man1/vorn-audio.1.gz \
  share/doc/vorn-audio/copyright share/doc/vorn-audio/changelog.gz; do
  [ -f "$prefix/$file" ] || fail "$file is missing"
done

"$prefix/bin/vorn-audio" --version | grep -q '^vorn-audio [0-9]' || fail "--version printed nothing"

mkdir -p "$work/folder"
sox -n -r 48000 -c 2 -b 24 "$work/folder/Take.wav" synth 1 sine 60 fade 0 0.3 0.25 repeat 3
events=$(XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache \
  "$prefix/bin/vorn-audio" invoke scan_folder "{\"root\":\"$work/folder\",\"onEvent\":\"channel\"}" 2>&1 >/dev/null)
heard=$(printf '%s\n' "$events" | python3 -c '
import json, sys
for line in sys.stdin:
    try:
        message = json.loads(line)["message"]
    except (ValueError, KeyError, TypeError):
        continue
    if message.get("type") == "asset":
        print(len(message["asset"]["features"]["heard"]))
        break
')
[ -n "$heard" ] || fail "the scan sent no asset: $events"
[ "$heard" -gt 0 ] || fail "the installed program's tagger heard nothing: its models or networks library weren't found"
echo "installed_layout_test: the installed program finds its libraries and models"
