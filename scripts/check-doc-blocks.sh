#!/usr/bin/env bash
# Checks that every fenced code block of a guide is a verbatim part of a file
# that the tests build or run, so that the guide cannot drift from working
# code. Each block must follow, on the line just before its opening fence, a
# comment naming that file relative to the repository root:
#
#   <!-- file: examples/hello/hello.cc -->
#   ```cpp
#   ...lines that appear, in this order and back to back, in that file...
#   ```
#
# Only files under examples/ may be named (the kit test builds and runs
# them). Prints each block that breaks the rule and fails if there is one.
set -euo pipefail
guide=${1:?usage: check-doc-blocks.sh GUIDE.md}
root="$(cd "$(dirname "$0")/.." && pwd)"

# True when the lines of file $2 contain the lines of file $1 contiguously.
contains_lines() {
  local -a needle haystack
  mapfile -t needle <"$1"
  mapfile -t haystack <"$2"
  local n=${#needle[@]} h=${#haystack[@]} start i
  ((n > 0)) || return 1
  for ((start = 0; start + n <= h; start++)); do
    for ((i = 0; i < n; i++)); do
      [[ "${haystack[start + i]}" == "${needle[i]}" ]] || continue 2
    done
    return 0
  done
  return 1
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
blocks=0
line_number=0
previous=""
in_block=0
marker_re='^<!-- file: ([^ ]+) -->$'
while IFS= read -r line || [ -n "$line" ]; do
  line_number=$((line_number + 1))
  if ((in_block)); then
    if [[ "$line" == '```'* ]]; then
      in_block=0
      if [ -z "$source" ]; then
        :
      elif [ ! -f "$root/$source" ]; then
        echo "$guide:$block_line: the block's file $source does not exist"
        failures=$((failures + 1))
      elif ! contains_lines "$scratch/block" "$root/$source"; then
        echo "$guide:$block_line: the block is not a verbatim part of $source"
        failures=$((failures + 1))
      fi
    else
      printf '%s\n' "$line" >>"$scratch/block"
    fi
  elif [[ "$line" == '```'* ]]; then
    in_block=1
    blocks=$((blocks + 1))
    block_line=$line_number
    : >"$scratch/block"
    source=""
    if [[ "$previous" =~ $marker_re ]] &&
       [[ "${BASH_REMATCH[1]}" == examples/* ]] &&
       [[ "${BASH_REMATCH[1]}" != *..* ]]; then
      source=${BASH_REMATCH[1]}
    else
      echo "$guide:$line_number: a code block without a" \
           "'<!-- file: examples/... -->' line just before it"
      failures=$((failures + 1))
    fi
  fi
  previous=$line
done <"$guide"

if ((in_block)); then
  echo "$guide:$block_line: the block is never closed"
  failures=$((failures + 1))
fi
if ((blocks == 0)); then
  echo "$guide: no code blocks found"
  failures=$((failures + 1))
fi
if ((failures)); then
  echo "check-doc-blocks: $failures block(s) out of step with their files" >&2
  exit 1
fi
echo "check-doc-blocks: $blocks block(s) match their files"
