#!/bin/sh
# Builds the hello module in ./build against the Vesk module kit installed
# under $VESK_PREFIX (for example /usr, or wherever `cmake --install` put it).
set -e
cmake -S . -B build -DCMAKE_PREFIX_PATH="$VESK_PREFIX"
cmake --build build
# build/hello is the x86-64 flavour, build/hello_i386 the 32-bit one.
