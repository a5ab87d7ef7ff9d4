#!/usr/bin/env bash
# Checks that each folder includes only the folders it may depend on. The
# rules are the table in README.md under Layout, between the lines
# "<!-- include rules begin -->" and "<!-- include rules end -->": a folder,
# then the folders it may include besides itself ("anything" for any, "-"
# for none). A file follows the rule of the longest folder that holds it.
# Reads every #include "..." line of the tracked .c, .cc and .h files; prints
# each offending file:line and fails if there is one. Headers of a testing/
# folder may be included only by tests (*_test.cc), fuzz targets
# (*_fuzzer.cc) and other testing/ files.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A rules=()
in_rules=0
while IFS= read -r line; do
  case "$line" in
    *'<!-- include rules begin -->'*) in_rules=1; continue ;;
    *'<!-- include rules end -->'*) in_rules=0; continue ;;
  esac
  ((in_rules)) || continue
  read -r folder deps <<<"$line"
  [ -n "$folder" ] || continue
  case "$deps" in
    anything) deps="*" ;;
    -) deps="" ;;
  esac
  rules[$folder]="$folder $deps"
done < README.md
if [ ${#rules[@]} -eq 0 ]; then
  echo "check-includes: no include rules found in README.md" >&2
  exit 1
fi

# Sets |allowed| to the folders that file $1 may include, its own folder
# first; "*" is anything, "" means no folder of the table holds the file.
set_allowed() {
  allowed=""
  local best=""
  for folder in "${!rules[@]}"; do
    if [[ "$1" == "$folder"* ]] && [ ${#folder} -gt ${#best} ]; then
      best=$folder
    fi
  done
  [ -z "$best" ] || allowed=${rules[$best]}
  # A test may also use the test helpers of the folders above its own.
  if [ -n "$allowed" ] && [[ "$1" == *_test.cc || "$1" == *_fuzzer.cc ]]; then
    local parent=${1%/*}
    while [[ "$parent" == */* ]]; do
      parent=${parent%/*}
      allowed+=" $parent/testing/"
    done
  fi
}

# Known breaches, "file:included path", tolerated until they are fixed; a
# stale entry is reported so that it gets removed.
known_breaches=(
)

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.c' '*.cc' '*.h')
else
  mapfile -t files < <(find . -name 'build*' -prune -o -type f \
    \( -name '*.c' -o -name '*.cc' -o -name '*.h' \) -print | sed 's|^\./||')
fi

failures=0
declare -A breach_seen=()
# Folders without a rule (a new folder must get one).
for file in "${files[@]}"; do
  set_allowed "$file"
  if [ -z "$allowed" ]; then
    echo "$file: no include rule for its folder (add one to the table in README.md)"
    failures=$((failures + 1))
  fi
done
include_line='^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)"'
while IFS=: read -r file line text; do
  [[ "$text" =~ $include_line ]] || continue
  included=${BASH_REMATCH[1]}
  set_allowed "$file"
  [ -n "$allowed" ] || continue
  ok=0
  for prefix in $allowed; do
    if [ "$prefix" = "*" ] || [[ "$included" == "$prefix"* ]]; then ok=1; fi
  done
  if ((ok)) && [[ "$included" == */testing/* ]] &&
     [[ "$file" != *_test.cc && "$file" != *_fuzzer.cc &&
        "$file" != */testing/* ]]; then
    echo "$file:$line: includes the test helper $included outside a test"
    failures=$((failures + 1))
  elif ((!ok)) && [[ " ${known_breaches[*]} " == *" $file:$included "* ]]; then
    breach_seen["$file:$included"]=1
  elif ((!ok)); then
    echo "$file:$line: includes $included; its folder may include only: $allowed"
    failures=$((failures + 1))
  fi
done < <(grep -nE "$include_line" /dev/null "${files[@]}" || true)

for breach in "${known_breaches[@]}"; do
  if [ -z "${breach_seen[$breach]:-}" ]; then
    echo "note: known breach $breach no longer occurs; remove it from $0"
  fi
done

if ((failures)); then
  echo "check-includes: $failures breach(es) of the layout rules" >&2
  exit 1
fi
echo "check-includes: every include follows the layout rules"
