#!/usr/bin/env bash
# Validates the built LV2 bundle's Turtle against the LV2 vocabularies installed with the LV2
# development files (the bundles under /usr/lib/lv2 that define vocabularies, not other
# plug-ins, whose own faults are not ours). Fails on any error or warning the validator reports.
set -euo pipefail
bundle="$1"
# shellcheck source-path=SCRIPTDIR source=../scripts/processes.sh
. "$(dirname "$0")/../scripts/processes.sh"
vocabularies=()
for manifest in /usr/lib/lv2/*.lv2/manifest.ttl; do
    if grep -q -e "lv2:Specification" -e "owl:Ontology" "$manifest"; then
        for ttl in "$(dirname "$manifest")"/*.ttl; do vocabularies+=("$ttl"); done
    fi
done
if [ ${#vocabularies[@]} -eq 0 ]; then echo "FAIL: no LV2 vocabulary bundles under /usr/lib/lv2 (lv2-dev)"; exit 1; fi
shopt -s nullglob
ours=("$bundle"/*.ttl)
if [ ${#ours[@]} -eq 0 ]; then echo "FAIL: no Turtle in $bundle"; exit 1; fi

report=$(process_bounded 120 lv2_validate lv2_validate "${vocabularies[@]}" "${ours[@]}" 2>&1) || { echo "$report"; echo "FAIL: lv2_validate failed"; exit 1; }
echo "$report"
if echo "$report" | grep -q -E "^(error|warning)"; then echo "FAIL: the bundle does not validate"; exit 1; fi
echo "$report" | grep -q "Found 0 errors" || { echo "FAIL: no clean summary from lv2_validate"; exit 1; }
