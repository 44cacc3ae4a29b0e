#!/usr/bin/env bash
# Validates the LV2 bundle's descriptions with lv2_validate and fails on any error that concerns the
# factory presets (their entries in manifest.ttl, presets.ttl and the state property they use).
# Usage: validate-lv2-presets.sh Corvane.lv2
set -euo pipefail

bundle="$1"
[ -f "$bundle/presets.ttl" ] || { echo "validate-lv2-presets: no presets.ttl in $bundle" >&2; exit 1; }

report="$(lv2_validate "$bundle"/*.ttl 2>&1 || true)"
# Each finding is a line "error: ..." or "warning: ..." followed by indented lines naming its triple.
preset_findings="$(awk '
    /^(error|warning):/ { if (finding != "" && finding ~ /\/presets\/|:StateString|presets\.ttl/) print finding; finding = $0; next }
    /^[[:space:]]/ { if (finding != "") finding = finding "\n" $0; next }
    { if (finding != "" && finding ~ /\/presets\/|:StateString|presets\.ttl/) print finding; finding = "" }
    END { if (finding != "" && finding ~ /\/presets\/|:StateString|presets\.ttl/) print finding }
' <<< "$report")"

if [ -n "$preset_findings" ]; then
    echo "$preset_findings" >&2
    exit 1
fi
echo "validate-lv2-presets: lv2_validate finds nothing in the presets ($(grep -c 'a pset:Preset' "$bundle/presets.ttl") of them)"
