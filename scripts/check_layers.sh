#!/usr/bin/env bash
# Checks the core's includes: a file may include headers of its own layer and
# of the layers below it (tokens < syntax < visitor < variant_match < lib),
# and nothing outside the core, which ships alone in the crate.
#   bash scripts/check_layers.sh [CORE_DIR]   (default: the crate's core)
#   bash scripts/check_layers.sh --self-test  (the check must catch planted faults)
set -euo pipefail
cd "$(dirname "$0")/.."
LAYERS=(tokens syntax visitor variant_match lib)
declare -A RANK
for i in "${!LAYERS[@]}"; do RANK[${LAYERS[$i]}]=$i; done

check() {  # $1: core folder; prints each fault, fails if there is one
  local core=$1 faults=0 layer file own target dir
  for layer in "${LAYERS[@]}"; do
    [ -d "$core/$layer" ] || { echo "layers: $core/$layer is missing"; faults=$((faults + 1)); }
  done
  while IFS= read -r file; do
    own=${file#"$core"/}
    layer=${own%%/*}
    if [ -z "${RANK[$layer]+set}" ]; then
      echo "layers: $own lies in no layer"
      faults=$((faults + 1))
    fi
  done < <(find "$core" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
  # FILE:"TARGET" for every quoted include of the core's sources.
  while IFS= read -r hit; do
    file=${hit%%:*}
    own=${file#"$core"/}
    layer=${own%%/*}
    target=${hit#*\"}
    target=${target%%\"*}
    dir=${target%%/*}
    [ -n "${RANK[$layer]+set}" ] || continue
    if [ "$dir" = "$target" ] || [ ! -f "$core/$target" ]; then
      echo "layers: $own includes \"$target\", which is not a header of the core"
      faults=$((faults + 1))
    elif [ -z "${RANK[$dir]+set}" ]; then
      echo "layers: $own includes \"$target\", outside the layers"
      faults=$((faults + 1))
    elif [ "${RANK[$dir]}" -gt "${RANK[$layer]}" ]; then
      echo "layers: $own ($layer) includes \"$target\" from the layer above ($dir)"
      faults=$((faults + 1))
    fi
  done < <(grep -rH --include='*.h' --include='*.cpp' -o '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*"' "$core" | sort)
  [ "$faults" -eq 0 ]
}

if [ "${1:-}" = --self-test ]; then
  core=crates/velk_derive/core
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  plant() {  # $1: a core file, $2: the include line; the check must fail
    rm -rf "$tmp/core"
    cp -r "$core" "$tmp/core"
    echo "$2" >>"$tmp/core/$1"
    if out=$(check "$tmp/core"); then
      echo "layers self-test: planting $2 in $1 went unnoticed"
      exit 1
    fi
    echo "caught: $out"
  }
  plant tokens/quote.h '#include "syntax/tree.h"'
  plant visitor/type_visitor.cpp '#include "lib/entry.h"'
  plant lib/entry.cpp '#include "text/lexer.h"'
  plant syntax/tree.cpp '#include "tree.h"'
  echo "layers self-test: 4 planted faults caught"
  exit 0
fi

core=${1:-crates/velk_derive/core}
if ! check "$core"; then
  echo "layers: includes must point down: ${LAYERS[*]}"
  exit 1
fi
echo "layers: every include of $core points down the layers"
