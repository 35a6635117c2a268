#!/usr/bin/env bash
# Fails on an #include in src/ that crosses the layering of src/README.md: a
# file includes only its own folder and the layers before it.
set -euo pipefail
cd "$(dirname "$0")/.."

line=$(sed -n 's/^ *layers: //p' src/README.md)
if [ -z "$line" ]; then
  echo "check_layers: no 'layers:' line in src/README.md" >&2
  exit 1
fi

declare -A layer_of
index=0
IFS='|' read -ra layers <<<"$line"
for layer in "${layers[@]}"; do
  for folder in $layer; do layer_of[$folder]=$index; done
  index=$((index + 1))
done

problems=0
while IFS= read -r file; do
  relative=${file#src/}
  folder=${relative%%/*} # main.cpp for the file directly in src/
  if [ -z "${layer_of[$folder]:-}" ]; then
    echo "$file: folder '$folder' has no place in the layers of src/README.md"
    problems=$((problems + 1))
    continue
  fi
  while IFS=: read -r number included; do
    target=${included%%/*}
    [ "$target" = "$folder" ] && continue
    if [ -z "${layer_of[$target]:-}" ] || [ "${layer_of[$target]}" -ge "${layer_of[$folder]}" ]; then
      echo "$file:$number: includes $included, not below $folder"
      problems=$((problems + 1))
    fi
  done < <(grep -n '^#include "' "$file" | sed 's/^\([0-9]*\):#include "\([^"]*\)".*/\1:\2/')
done < <(find src -name '*.h' -o -name '*.cpp' | sort)

if [ "$problems" -ne 0 ]; then
  echo "check_layers: $problems include(s) against the layering" >&2
  exit 1
fi
