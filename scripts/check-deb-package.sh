#!/usr/bin/env bash
# Makes the Debian package of a build (cpack -G DEB, into a scratch folder
# of the build) and checks its file list: vesk-host, the web folder, the
# object layer's and plain types' headers, the kit's libraries in both
# flavours, the CMake package and vesk-new-module with its templates are
# there; nothing of the build or source tree and no internal header is.
set -euo pipefail
build=$(cd "${1:?usage: check-deb-package.sh BUILD_DIR}" && pwd)
work="$build/package-test"
rm -rf "$work"
mkdir -p "$work"

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
shopt -s nullglob
debs=("$work"/*.deb)
if ((${#debs[@]} != 1)); then
  echo "expected one package in $work, found ${#debs[@]}"
  exit 1
fi
deb=${debs[0]}
# The paths only, as ./usr/...
mapfile -t paths < <(dpkg-deb -c "$deb" | awk '{print $6}')
listing=$(printf '%s\n' "${paths[@]}")

failures=0
required=(
  ./usr/bin/vesk-host
  ./usr/bin/particle_module
  ./usr/bin/particle_module_i386
  ./usr/bin/tone_module
  ./usr/bin/tone_module_i386
  ./usr/bin/vesk-new-module
  ./usr/share/vesk/new-module/module.cc.in
  ./usr/share/vesk/web/tone.html
  ./usr/share/vesk/web/vesk-audio-worklet.js
  ./usr/include/vesk/ppapi/cpp/audio.h
  ./usr/include/vesk/ppapi/cpp/url_loader.h
  ./usr/share/vesk/web/vesk.js
  ./usr/share/vesk/web/vesk-frames.js
  ./usr/share/vesk/web/vesk-objects.js
  ./usr/share/vesk/web/vesk-input.js
  ./usr/share/vesk/web/vesk-audio.js
  ./usr/share/vesk/web/index.html
  ./usr/share/vesk/web/hello.html
  ./usr/include/vesk/ppapi/c/pp_var.h
  ./usr/include/vesk/ppapi/cpp/instance.h
  ./usr/include/vesk/ppapi/cpp/module.h
  ./usr/include/vesk/ppapi/cpp/var.h
  ./usr/include/vesk/ppapi/cpp/scriptable_object.h
  ./usr/include/vesk/ppapi/cpp/graphics_2d.h
  ./usr/lib/vesk/libppapi_cpp.a
  ./usr/lib/vesk/libppapi_cpp_i386.a
  ./usr/lib/vesk/libppapi_proxy.a
  ./usr/lib/vesk/libppapi_proxy_i386.a
  ./usr/lib/vesk/libppapi_proxy_main.a
  ./usr/lib/vesk/libppapi_proxy_main_i386.a
  ./usr/lib/cmake/VeskModule/VeskModuleConfig.cmake
  ./usr/lib/cmake/VeskModule/VeskModuleConfigVersion.cmake
  ./usr/lib/cmake/VeskModule/VeskModuleTargets.cmake
  ./usr/share/doc/vesk/modules.md
  ./usr/share/doc/vesk/examples/hello/hello.cc
)
for path in "${required[@]}"; do
  if ! grep -qxF "$path" <<<"$listing"; then
    echo "missing from the package: $path"
    failures=$((failures + 1))
  fi
done

# Build products, the trees themselves, tests and internal headers.
forbidden='CMakeFiles|_CPack_|\.o$|CMakeCache|kit-test|package-test|/testing/|_test\b|/src/|/srpc/|/platform/|/host/|/wire/|/check\.h$|/interface_cache\.h$|/instance_interface\.h$|/var_exception_slot\.h$|/test_module\.h$'
while IFS= read -r path; do
  [ -n "$path" ] || continue
  echo "does not belong in the package: $path"
  failures=$((failures + 1))
done < <(grep -E "$forbidden" <<<"$listing" || true)
# Everything lies under /usr.
while IFS= read -r path; do
  [ -n "$path" ] || continue
  echo "outside /usr: $path"
  failures=$((failures + 1))
done < <(grep -vE '^\./(usr(/.*)?)?$' <<<"$listing" || true)

if ((failures)); then
  echo "check-deb-package: $failures problem(s) in $deb" >&2
  exit 1
fi
echo "check-deb-package: $(basename "$deb") holds ${#paths[@]} entries, all in place"
