#!/usr/bin/env bash
# The driver as a C or C++ user gets it: installs the build tree into a fresh prefix and checks the
# libraries' SONAMEs and links, then builds examples/capi_demo.c, examples/com_demo.cpp and
# com_client.cpp (an object-interface client that names no symbol of the driver) against the
# installed tree twice, with pkg-config and with the CMake package, and runs every build on the
# controller stand-in, and the object interface's also simulated. The examples link on the
# compilers' own defaults; the client links with --as-needed given explicitly, which gcc only
# defaults to without sanitizers, so that its check means the same for every compiler and flags.
# Usage: check_install.sh BUILD-DIR SOURCE-DIR CONTROLLER-SIM-PROGRAM
# The compilers and their flags come from CC, CFLAGS, CXX, CXXFLAGS and LDFLAGS (default cc, c++
# and none); LDFLAGS is for the C program, CXXLDFLAGS for the C++ one.
set -euo pipefail
cc=${CC:-cc}
cxx=${CXX:-c++}
read -r -a cflags <<<"${CFLAGS:-}"
read -r -a cxxflags <<<"${CXXFLAGS:-}"
read -r -a ldflags <<<"${LDFLAGS:-}"
read -r -a cxxldflags <<<"${CXXLDFLAGS:-}"
build=$(realpath "$1")
source=$(realpath "$2")
controller_sim=$3
work=$(mktemp -d)
sim=""
trap '[ -n "$sim" ] && kill $sim 2>/dev/null; rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "install check: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
pc=$(find "$prefix" -name QuarnPlatform.pc)
[ -n "$pc" ] || fail "no QuarnPlatform.pc installed"
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(pkg-config --variable=libdir QuarnPlatform)
includedir=$(pkg-config --variable=includedir QuarnPlatform)

for library in QuarnPlatform QuarnUtil QuarnCom; do
  real=$(realpath "$libdir/lib$library.so")
  soname=$(readelf -d "$real" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "lib$library.so.1" ] || fail "lib$library has SONAME '$soname'"
  [ -e "$libdir/$soname" ] || fail "$soname is not installed beside lib$library.so"
  [[ "$(basename "$real")" =~ ^lib$library\.so\.1\.[0-9]+\.[0-9]+$ ]] ||
    fail "lib$library.so leads to $(basename "$real"), not a versioned file"
done
version=$(pkg-config --modversion QuarnPlatform)
[ -e "$libdir/libQuarnPlatform.so.$version" ] || fail "pkg-config says $version, no such library"

for header in QuarnPlatform.h ivi_c_types.h com_base.h com_runtime.h IviDriverTypeLib.h IviLxiSyncTypeLib.h \
              QuarnPlatformLib.h QuarnPlatformLibEnums.h; do
  [ -f "$includedir/QuarnPlatform/$header" ] || fail "QuarnPlatform/$header is not installed"
done
# Every public header compiles on its own in C, with nothing but the installed tree.
for header in "$includedir"/QuarnPlatform/*.h; do
  printf '#include "QuarnPlatform/%s"\nint main(void) { return 0; }\n' "$(basename "$header")" \
    >"$work/header.c"
  # shellcheck disable=SC2046
  "$cc" "${cflags[@]}" -std=c11 -Wall -Werror -c "$work/header.c" -o "$work/header.o" \
    $(pkg-config --cflags QuarnPlatform) || fail "$(basename "$header") does not compile alone"
done

# shellcheck disable=SC2046
"$cc" "${cflags[@]}" -std=c11 -Wall -Werror -o "$work/demo_pkgconfig" \
  "$source/examples/capi_demo.c" $(pkg-config --cflags --libs QuarnPlatform) "${ldflags[@]}" \
  -Wl,-rpath,"$libdir"
# The object interface needs nothing but what pkg-config names: the driver and the COM runtime.
# shellcheck disable=SC2046
"$cxx" "${cxxflags[@]}" -std=c++20 -Wall -Wextra -Werror -o "$work/com_demo_pkgconfig" \
  "$source/examples/com_demo.cpp" $(pkg-config --cflags --libs QuarnPlatform) "${cxxldflags[@]}" \
  -Wl,-rpath,"$libdir"
# shellcheck disable=SC2046
"$cxx" "${cxxflags[@]}" -std=c++20 -Wall -Wextra -Werror -o "$work/com_client_pkgconfig" \
  "$source/tests/install/com_client.cpp" -Wl,--as-needed \
  $(pkg-config --cflags --libs QuarnPlatform) "${cxxldflags[@]}" -Wl,-rpath,"$libdir"

mkdir "$work/consumer"
cp "$source/examples/capi_demo.c" "$source/examples/com_demo.cpp" \
  "$source/tests/install/com_client.cpp" "$work/consumer/"
cat >"$work/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(consumer C CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(QuarnPlatform 1 REQUIRED)
add_executable(demo_cmake capi_demo.c)
target_link_libraries(demo_cmake PRIVATE QuarnPlatform::QuarnPlatform)
add_executable(com_demo_cmake com_demo.cpp)
target_link_libraries(com_demo_cmake PRIVATE QuarnPlatform::QuarnPlatform)
add_executable(com_client_cmake com_client.cpp)
target_link_options(com_client_cmake PRIVATE LINKER:--as-needed)
target_link_libraries(com_client_cmake PRIVATE QuarnPlatform::QuarnPlatform)
CMAKE
# The C program's link flags serve both links here: a sanitizer build's give the C link the C++
# runtime, which the C++ link has anyway.
cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="${CFLAGS:-}" -DCMAKE_EXE_LINKER_FLAGS="${LDFLAGS:-}" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="${CXXFLAGS:-}" >/dev/null
cmake --build "$work/consumer/build" >/dev/null

# The client names nothing the driver exports, and the link keeps the driver all the same: its
# class is in the COM runtime only because the library is loaded with the program.
exported=$(nm -D --defined-only --format=posix "$libdir/libQuarnPlatform.so" | awk '{print $1}' |
  sed 's/@.*//' | sort -u)
for client in "$work/com_client_pkgconfig" "$work/consumer/build/com_client_cmake"; do
  named=$(nm -D --undefined-only --format=posix "$client" | awk '{print $1}' | sed 's/@.*//' |
    sort -u | comm -12 - <(echo "$exported"))
  [ -z "$named" ] || fail "$(basename "$client") names the driver's $(tr "\n" " " <<<"$named")"
  readelf -d "$client" | grep -q '(NEEDED).*\[libQuarnPlatform\.so\.1\]' ||
    fail "$(basename "$client") was linked without libQuarnPlatform"
done

"$controller_sim" --port 0 --host 127.0.0.1 >"$work/sim" &
sim=$!
port=""
for _ in $(seq 100); do
  port=$(head -1 "$work/sim")
  [ -n "$port" ] && break
  sleep 0.1
done
[[ "$port" =~ ^[0-9]+$ ]] || fail "the controller stand-in printed no port"
for demo in "$work/demo_pkgconfig" "$work/consumer/build/demo_cmake"; do
  "$demo" "TCPIP0::127.0.0.1:$port::INSTR" >"$work/out" ||
    fail "$(basename "$demo") failed: $(cat "$work/out")"
  grep -q '^temperature' "$work/out" || fail "$(basename "$demo") printed no temperature"
done
# The client on the stand-in and simulated: the driver is created and a session runs.
for client in "$work/com_client_pkgconfig" "$work/consumer/build/com_client_cmake"; do
  for session in "TCPIP0::127.0.0.1:$port::INSTR|" "|Simulate=true"; do
    "$client" "${session%%|*}" "${session#*|}" >"$work/out" 2>&1 ||
      fail "$(basename "$client") '$session' failed: $(cat "$work/out")"
    grep -q '^model  ' "$work/out" ||
      fail "$(basename "$client") '$session' printed no model: $(cat "$work/out")"
  done
done
# On the stand-in and simulated: identity, a fan, an error's description, and nothing left behind.
for demo in "$work/com_demo_pkgconfig" "$work/consumer/build/com_demo_cmake"; do
  for session in "TCPIP0::127.0.0.1:$port::INSTR|" "|Simulate=true"; do
    "$demo" "${session%%|*}" "${session#*|}" >"$work/out" ||
      fail "$(basename "$demo") '$session' failed: $(cat "$work/out")"
    for line in '^model  ' '^fan  .* rpm' '^unknown chassis  .* QuarnPlatform: ' '^unloadable  *yes$'; do
      grep -q "$line" "$work/out" ||
        fail "$(basename "$demo") '$session' printed no line like $line: $(cat "$work/out")"
    done
  done
done
echo "installed into a fresh prefix; built and ran the C and C++ examples and the client naming no" \
  "driver symbol with pkg-config and CMake"
