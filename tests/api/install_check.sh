#!/usr/bin/env bash
# Installs the build tree into a private prefix and builds a C host against it with pkg-config.
set -euo pipefail
build_dir=$1
source_file=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
pcdir=$(dirname "$(find "$prefix" -name OXV_API.pc | head -1)")
libdir=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=libdir OXV_API)
test -f "$prefix/include/OXV_API.h"
test -f "$libdir/cmake/OXV_API/OXV_APIConfig.cmake"
cc -std=c11 -Wall -Wextra -o "$prefix/host" "$source_file" $(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs OXV_API)
# The soname link must resolve through the installed library alone.
LD_LIBRARY_PATH=$libdir "$prefix/host"
# The lock-discipline checks stay in the project's test programs: the installed library holds
# no handler that reports or stops the process for them (the test programs link it in; the
# unarmed test program shows a violation then passes unreported).
lib=$(find "$libdir" -name 'libOXV_API.so.*' -type f | head -1)
test -n "$lib"
if grep -a -q "lock discipline:" "$lib"; then
    echo "the installed library carries the test programs' lock-discipline handler" >&2
    exit 1
fi
