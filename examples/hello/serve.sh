#!/bin/sh
# Serves the pages of the Vesk installation under $VESK_PREFIX with the hello
# module (built by build.sh) among the modules pages may embed; the page is
# then at http://127.0.0.1:8080/hello.html. Extra arguments go to vesk-host
# (for example --port 0 for a free port).
exec "$VESK_PREFIX/bin/vesk-host" \
  --module hello=build/hello --module hello_i386=build/hello_i386 "$@"
