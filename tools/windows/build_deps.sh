#!/usr/bin/env bash
# Builds the static Win64 libraries that Vornel.exe links, from Debian 12's
# source packages, and prints the folder that holds them.
#
# The result is cached outside the clone, in a folder named for the pinned
# versions, so every build on this machine reuses it. It is built in a
# temporary folder and renamed only when complete: an interrupted build is
# never taken for a cache.
#
# Needs root once, to add a deb-src entry for Debian's own mirrors.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
TOOLCHAIN=$HERE/mingw64.cmake
JOBS=${VORNEL_DEPS_JOBS:-4}

# Source package, upstream version. Debian's revision may differ between the
# suites; any revision of the pinned upstream version is taken.
PINS=(
  "zlib 1.2.13"
  "bzip2 1.0.8"
  "xz-utils 5.4.1"
  "libpng1.6 1.6.39"
  "glfw3 3.3.8"
  "glew 2.2.0"
  "imgui 1.86"
  "curl 7.88.1"
  "libarchive 3.6.2"
  "opencv 4.6.0"
  "libstb 0.0~git20220908.8b5f1f3"
)
# Raised whenever a build flag below changes, so an old cache is not reused.
RECIPE_REVISION=1

cache_key() {
  printf '%s\n' "${PINS[@]}" "recipe $RECIPE_REVISION" | sha256sum | cut -c1-16
}

CACHE_ROOT=${XDG_CACHE_HOME:-$HOME/.cache}/vornel
PREFIX_FINAL=$CACHE_ROOT/windows-deps-$(cache_key)

if [ -f "$PREFIX_FINAL/.complete" ]; then
  echo "$PREFIX_FINAL"
  exit 0
fi

mkdir -p "$CACHE_ROOT"
P=$(mktemp -d "$CACHE_ROOT/windows-deps-build.XXXXXX")
WORK=$P/work
LOGS=$CACHE_ROOT/windows-deps-logs
mkdir -p "$WORK/src" "$WORK/build" "$P/lib/pkgconfig" "$P/include"
rm -rf "$LOGS" && mkdir -p "$LOGS"
trap 'rm -rf "$P"' EXIT

say() { echo "[windows deps] $*" >&2; }

# --- sources ----------------------------------------------------------------

ensure_deb_src() {
  if grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ \
     || grep -qs '^deb-src' /etc/apt/sources.list; then
    return 0
  fi
  if [ "$(id -u)" -ne 0 ]; then
    say "apt has no deb-src entry; as root, run this once:"
    say "  sed 's/^Types: deb\$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > /etc/apt/sources.list.d/vornel-deb-src.sources && apt-get update"
    exit 1
  fi
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
    > /etc/apt/sources.list.d/vornel-deb-src.sources
  # Standard output carries the folder only.
  apt-get update -qq >&2
}

# Fetches one source package at its pinned upstream version. The security
# suite can list a revision whose files are not on the mirror: then the next
# listed revision is tried.
fetch_source() {
  local name=$1 upstream=$2 version
  mkdir -p "$WORK/src/$name"
  for version in $(apt-cache showsrc "$name" | awk '/^Version:/ {print $2}' | sort -urV); do
    case "$version" in
      *:"$upstream"*|"$upstream"*) ;;
      *) continue ;;
    esac
    if (cd "$WORK/src/$name" && apt-get source -qq "$name=$version") >>"$LOGS/fetch-$name.log" 2>&1; then
      return 0
    fi
    rm -rf "${WORK:?}/src/$name" && mkdir -p "$WORK/src/$name"
  done
  say "no source of $name $upstream could be fetched; see $LOGS/fetch-$name.log"
  return 1
}

source_dir() {
  find "$WORK/src/$1" -mindepth 1 -maxdepth 1 -type d | head -n1
}

# --- building ---------------------------------------------------------------

cmake_configure() {
  local name=$1 source=$2
  shift 2
  cmake -S "$source" -B "$WORK/build/$name" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DVORNEL_WINDOWS_DEPS="$P" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_INSTALL_PREFIX="$P" "$@"
}

cmake_build() {
  local name=$1 source=$2 jobs=$3
  shift 3
  cmake_configure "$name" "$source" "$@"
  cmake --build "$WORK/build/$name" -j "$jobs"
}

CC=x86_64-w64-mingw32-gcc-posix
CXX=x86_64-w64-mingw32-g++-posix
AR=x86_64-w64-mingw32-ar

write_pc() {
  local name=$1 version=$2 cflags=$3 libs=$4 requires=${5:-}
  cat >"$P/lib/pkgconfig/$name.pc" <<EOF
prefix=\${pcfiledir}/../..
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $name
Description: $name, static for Win64
Version: $version
Requires: $requires
Cflags: $cflags
Libs: -L\${libdir} $libs
EOF
}

build_zlib() {
  local s; s=$(source_dir zlib)
  cmake_configure zlib "$s"
  cmake --build "$WORK/build/zlib" --target zlibstatic -j 1
  cp "$WORK/build/zlib/libzlibstatic.a" "$P/lib/libz.a"
  cp "$s/zlib.h" "$WORK/build/zlib/zconf.h" "$P/include/"
  write_pc zlib 1.2.13 "-I\${includedir}" "-lz"
}

build_bzip2() {
  local s o=$WORK/build/bzip2 f; s=$(source_dir bzip2)
  mkdir -p "$o"
  for f in blocksort huffman crctable randtable compress decompress bzlib; do
    $CC -O2 -D_FILE_OFFSET_BITS=64 -c "$s/$f.c" -o "$o/$f.o"
  done
  $AR rcs "$P/lib/libbz2.a" "$o"/*.o
  cp "$s/bzlib.h" "$P/include/"
  write_pc bzip2 1.0.8 "-I\${includedir}" "-lbz2"
}

build_xz() {
  local s; s=$(source_dir xz-utils)
  cmake_configure xz "$s" -DENABLE_NLS=OFF
  cmake --build "$WORK/build/xz" --target liblzma -j 1
  cp "$WORK/build/xz/liblzma.a" "$P/lib/"
  cp -r "$s/src/liblzma/api/lzma.h" "$s/src/liblzma/api/lzma" "$P/include/"
  write_pc liblzma 5.4.1 "-I\${includedir} -DLZMA_API_STATIC" "-llzma"
}

build_libpng() {
  wait_for zlib
  local s; s=$(source_dir libpng1.6)
  cmake_build libpng "$s" 1 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DZLIB_LIBRARY="$P/lib/libz.a" -DZLIB_INCLUDE_DIR="$P/include"
  cmake --install "$WORK/build/libpng"
  rm -f "$P"/lib/pkgconfig/libpng*.pc
  write_pc libpng16 1.6.39 "-I\${includedir}/libpng16" "-lpng16 -lz"
}

build_glfw() {
  local s; s=$(source_dir glfw3)
  # The window class that the program's windows are registered under.
  cmake_build glfw "$s" 1 -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF \
    -DGLFW_BUILD_DOCS=OFF -DCMAKE_C_FLAGS='-D_GLFW_WNDCLASSNAME=L\"GLFW_Norvalinth\"'
  cmake --install "$WORK/build/glfw"
  strings -el "$P/lib/libglfw3.a" | grep -qx GLFW_Norvalinth
  write_pc glfw3 3.3.8 "-I\${includedir}" "-lglfw3 -lgdi32"
}

build_glew() {
  local s; s=$(source_dir glew)
  mkdir -p "$WORK/build/glew"
  $CC -O2 -DGLEW_STATIC -DGLEW_NO_GLU -I"$s/include" -c "$s/src/glew.c" -o "$WORK/build/glew/glew.o"
  $AR rcs "$P/lib/libglew32.a" "$WORK/build/glew/glew.o"
  mkdir -p "$P/include/GL"
  cp "$s"/include/GL/*.h "$P/include/GL/"
  write_pc glew 2.2.0 "-I\${includedir} -DGLEW_STATIC" "-lglew32 -lopengl32"
}

build_stb() {
  local s; s=$(source_dir libstb)
  cp -r "$s" "$WORK/build/stb"
  make -C "$WORK/build/stb" -s libstb.a CC="$CC" AR="$AR" MULTIARCH=x86_64-w64-mingw32
  cp "$WORK/build/stb/libstb.a" "$P/lib/"
  mkdir -p "$P/include/stb"
  cp "$s"/*.h "$P/include/stb/"
  write_pc stb 0.0 "-I\${includedir}/stb" "-lstb"
}

build_imgui() {
  wait_for glfw
  wait_for stb
  local s o=$WORK/build/imgui f; s=$(source_dir imgui)
  mkdir -p "$o"
  for f in imgui imgui_draw imgui_tables imgui_widgets imgui_demo \
           backends/imgui_impl_glfw backends/imgui_impl_opengl3; do
    $CXX -std=c++17 -O2 -I"$s" -I"$P/include" -I"$P/include/stb" -c "$s/$f.cpp" -o "$o/$(basename "$f").o"
  done
  $AR rcs "$P/lib/libimgui.a" "$o"/*.o
  mkdir -p "$P/include/imgui/backends"
  cp "$s"/*.h "$P/include/imgui/"
  cp "$s"/backends/imgui_impl_glfw.h "$s"/backends/imgui_impl_opengl3*.h "$P/include/imgui/backends/"
  write_pc imgui 1.86 "-I\${includedir}/imgui" "-limgui -lopengl32 -limm32" "glfw3 stb"
}

build_curl() {
  wait_for zlib
  local s; s=$(source_dir curl)
  cmake_build curl "$s" 1 -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_DISABLE_LDAP=ON \
    -DCURL_USE_LIBSSH2=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_BROTLI=OFF \
    -DCURL_ZSTD=OFF -DENABLE_UNICODE=ON -DCURL_ZLIB=ON \
    -DZLIB_LIBRARY="$P/lib/libz.a" -DZLIB_INCLUDE_DIR="$P/include"
  cmake --install "$WORK/build/curl"
  write_pc libcurl 7.88.1 "-I\${includedir} -DCURL_STATICLIB" \
    "-lcurl -lz -lws2_32 -lbcrypt -lcrypt32 -lsecur32 -ladvapi32 -lnormaliz"
}

build_libarchive() {
  wait_for zlib
  wait_for bzip2
  wait_for xz
  local s; s=$(source_dir libarchive)
  cmake_configure libarchive "$s" -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF \
    -DENABLE_TEST=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF \
    -DENABLE_CNG=ON -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_ZSTD=OFF \
    -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_LIBB2=OFF -DENABLE_ICONV=OFF \
    -DENABLE_ACL=OFF -DENABLE_XATTR=OFF -DENABLE_PCREPOSIX=OFF \
    -DENABLE_ZLIB=ON -DENABLE_BZip2=ON -DENABLE_LZMA=ON \
    -DCMAKE_C_FLAGS=-DLZMA_API_STATIC \
    -DZLIB_LIBRARY="$P/lib/libz.a" -DZLIB_INCLUDE_DIR="$P/include" \
    -DBZIP2_LIBRARIES="$P/lib/libbz2.a" -DBZIP2_INCLUDE_DIR="$P/include" \
    -DLIBLZMA_LIBRARY="$P/lib/liblzma.a" -DLIBLZMA_INCLUDE_DIR="$P/include"
  cmake --build "$WORK/build/libarchive" --target archive_static -j 1
  cp "$WORK/build/libarchive/libarchive/libarchive_static.a" "$P/lib/libarchive.a"
  cp "$s/libarchive/archive.h" "$s/libarchive/archive_entry.h" "$P/include/"
  write_pc libarchive 3.6.2 "-I\${includedir} -DLIBARCHIVE_STATIC" \
    "-larchive -lbz2 -llzma -lz -lbcrypt"
}

build_opencv() {
  wait_for libpng
  local s off="" m; s=$(source_dir opencv)
  for m in JPEG TIFF WEBP OPENJPEG JASPER OPENEXR IPP ITT OPENCL LAPACK EIGEN ADE \
           PROTOBUF QUIRC FFMPEG DSHOW MSMF DIRECTX VTK GTK WIN32UI OPENGL CUDA TBB \
           OPENMP GDAL GDCM 1394 GSTREAMER V4L OBSENSOR VA VA_INTEL HALIDE ONNX \
           CAROTENE IMGCODEC_HDR IMGCODEC_SUNRASTER IMGCODEC_PXM IMGCODEC_PFM; do
    off="$off -DWITH_$m=OFF"
  done
  # shellcheck disable=SC2086
  cmake_build opencv "$s" $((JOBS > 2 ? JOBS - 2 : 1)) -DBUILD_LIST=core,imgproc,imgcodecs \
    -DWITH_PNG=ON -DBUILD_PNG=OFF -DBUILD_ZLIB=OFF $off \
    -DPNG_LIBRARY="$P/lib/libpng16.a" -DPNG_PNG_INCLUDE_DIR="$P/include/libpng16" \
    -DZLIB_LIBRARY="$P/lib/libz.a" -DZLIB_INCLUDE_DIR="$P/include" \
    -DBUILD_TESTS=OFF -DBUILD_PERF_TESTS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_opencv_apps=OFF \
    -DBUILD_JAVA=OFF -DBUILD_opencv_python3=OFF -DBUILD_opencv_python2=OFF \
    -DBUILD_DOCS=OFF -DBUILD_ITT=OFF -DCV_TRACE=OFF -DCPU_DISPATCH= \
    -DOPENCV_DOWNLOAD_TRIES_LIST= -DOPENCV_DLLVERSION= -DOPENCV_GENERATE_PKGCONFIG=OFF \
    -DOPENCV_LIB_INSTALL_PATH=lib -DOPENCV_LIB_ARCHIVE_INSTALL_PATH=lib \
    -DOPENCV_3P_LIB_INSTALL_PATH=lib -DOPENCV_BIN_INSTALL_PATH=bin \
    -DOPENCV_INCLUDE_INSTALL_PATH=include/opencv4 \
    -DOPENCV_CONFIG_INSTALL_PATH=share/opencv4 -DOPENCV_OTHER_INSTALL_PATH=share/opencv4 \
    -DOPENCV_LICENSES_INSTALL_PATH=share/opencv4
  cmake --install "$WORK/build/opencv"
  write_pc opencv4 4.6.0 "-I\${includedir}/opencv4" \
    "-lopencv_imgcodecs -lopencv_imgproc -lopencv_core -lpng16 -lz -lole32 -luuid"
}

# --- lanes --------------------------------------------------------------------

wait_for() {
  while [ ! -f "$WORK/done-$1" ]; do
    [ -f "$WORK/failed" ] && return 1
    sleep 1
  done
}

run_step() {
  local name=$1 start=$SECONDS
  # In the background and waited for, so that errexit holds inside the step
  # and its failure is still caught here: run as an "if" condition, the step
  # would have errexit off throughout.
  "build_$name" >"$LOGS/$name.log" 2>&1 &
  if wait $!; then
    touch "$WORK/done-$name"
    say "$name built in $((SECONDS - start)) s"
  else
    touch "$WORK/failed"
    say "$name failed; the end of $LOGS/$name.log:"
    tail -n 30 "$LOGS/$name.log" >&2
    return 1
  fi
}

# Not "run_step || return 1": in a "||" list errexit is off for everything
# the step runs, and a failed command inside it would go unnoticed.
lane() {
  local name
  for name in "$@"; do
    run_step "$name"
  done
}

main() {
  local start=$SECONDS pin pids=() pid status=0
  ensure_deb_src
  say "fetching Debian's source packages"
  for pin in "${PINS[@]}"; do
    # shellcheck disable=SC2086
    fetch_source $pin
  done
  say "sources fetched in $((SECONDS - start)) s; building into $P"
  # Three lanes; a step waits for the libraries it needs. OpenCV, the largest,
  # takes the jobs left over by the other two lanes.
  lane zlib libpng opencv & pids+=($!)
  lane glfw stb imgui glew bzip2 xz libarchive & pids+=($!)
  lane curl & pids+=($!)
  for pid in "${pids[@]}"; do
    wait "$pid" || status=1
  done
  [ "$status" -eq 0 ] || exit 1
  rm -rf "$WORK" "$P/share" "$P/bin" "$P/lib/cmake"
  touch "$P/.complete"
  # A build started at the same time may have finished first, and another
  # clone may be linking against its result: keep that one.
  if [ -f "$PREFIX_FINAL/.complete" ]; then
    echo "$PREFIX_FINAL"
    exit 0
  fi
  rm -rf "$PREFIX_FINAL"
  mv "$P" "$PREFIX_FINAL"
  trap - EXIT
  say "done in $((SECONDS - start)) s: $PREFIX_FINAL"
  echo "$PREFIX_FINAL"
}

main
