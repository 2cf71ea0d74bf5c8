#!/usr/bin/env bash
# The compiler launcher of a build with ccache (CMakeLists.txt): ccache COMPILER ARGS...
#
# After Clang makes a precompiled header it also writes "<header>.pch.sum", which ccache hashes in
# place of the header's bytes (pch_external_checksum). Those bytes name the folders the header was
# made in, so without the sum a checkout in another folder would miss every object that uses it. The
# sum covers what the header is made of: the compiler, its arguments with the checkout's folder
# (CCACHE_BASEDIR) taken out, and the preprocessed text of everything the header includes. The header
# itself is always made in its own checkout: one made elsewhere would name files that may be gone.
set -euo pipefail

ccache=$1
shift

makes_pch=0
for arg in "$@"; do
  if [ "$arg" = "-emit-pch" ]; then
    makes_pch=1
  fi
done
if [ "$makes_pch" = 0 ]; then
  exec "$ccache" "$@"
fi

output=
preprocess=()
skip_next=0
previous=
for arg in "$@"; do
  if [ "$skip_next" = 1 ]; then
    skip_next=0
  elif [ "$arg" = "-o" ]; then
    skip_next=1
  elif [ "$arg" = "-MF" ] || [ "$arg" = "-MT" ]; then
    skip_next=1
  elif [ "$arg" = "-c" ] || [ "$arg" = "-MD" ]; then
    :
  elif [ "$arg" = "-Xclang" ]; then
    :
  elif [ "$arg" = "-emit-pch" ]; then
    :
  else
    if [ "$previous" = "-Xclang" ]; then
      preprocess+=("-Xclang")
    fi
    preprocess+=("$arg")
  fi
  if [ "$previous" = "-o" ]; then
    output=$arg
  fi
  previous=$arg
done

# A sum left from an earlier header must never stand for a header that failed to build.
rm -f "$output.sum"
"$ccache" "$@"

checkout=${CCACHE_BASEDIR:-}
{
  for arg in "${preprocess[@]}"; do
    if [ -n "$checkout" ]; then
      arg=${arg//"$checkout"/}
    fi
    printf '%s\0' "$arg"
  done
  "${preprocess[0]}" --version
  "${preprocess[@]}" -E -P
} | sha256sum >"$output.sum.tmp"
mv "$output.sum.tmp" "$output.sum"
