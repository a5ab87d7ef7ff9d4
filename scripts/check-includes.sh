#!/usr/bin/env bash
# Checks that each folder includes only the folders it may depend on (the
# rules are listed in README.md under Layout). Reads every #include "..."
# line of the tracked .c, .cc and .h files; prints each offending file:line
# and fails if there is one. Headers of a testing/ folder may be included
# only by tests (*_test.cc), fuzz targets (*_fuzzer.cc) and other testing/
# files.
set -euo pipefail
cd "$(dirname "$0")/.."

# Sets |allowed| to the folders that the folder of file $1 may include,
# itself first; "*" is anything, "" means the folder has no rule.
set_allowed() {
  case "$1" in
    platform/*)              allowed="platform/" ;;
    srpc/*)                  allowed="srpc/ platform/" ;;
    src/shared/ppapi_proxy/*)
      allowed="src/shared/ppapi_proxy/ srpc/ platform/ ppapi/c/ ppapi/wire/" ;;
    ppapi/c/*)               allowed="ppapi/c/" ;;
    ppapi/wire/*)            allowed="ppapi/wire/ ppapi/c/" ;;
    ppapi/cpp/*)             allowed="ppapi/cpp/ ppapi/c/" ;;
    particle/*)              allowed="particle/ ppapi/cpp/ ppapi/c/ platform/" ;;
    tone/*)                  allowed="tone/ ppapi/cpp/ ppapi/c/" ;;
    host/*)                  allowed="host/ srpc/ platform/ ppapi/c/ ppapi/wire/" ;;
    bench/*)                 allowed="*" ;;
    examples/*)              allowed="ppapi/cpp/ ppapi/c/" ;;
    cmake/*)                 allowed="cmake/" ;;
    *)                       allowed="" ;;
  esac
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
    echo "$file: no include rule for its folder (add one to $0)"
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
