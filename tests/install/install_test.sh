#!/usr/bin/env bash
# Installs the build into a scratch prefix and then uses nothing but the
# prefix: the installed files and their run paths, every installed header
# compiled alone, a C host built with pkg-config and with find_package that
# loads the module, and the installed pcdtool and qvhost at work.
#
#   install_test.sh BUILD_DIR SCRATCH_DIR
#
# Environment (set by tests/install/CMakeLists.txt): CMAKE, CMAKE_GENERATOR,
# CC, CXX, PKG_CONFIG, HEADER_C_FLAGS, HEADER_CXX_FLAGS, HEADERS (the public
# headers as included), LIBDIR, BINDIR and MANDIR (relative to the prefix).
set -euo pipefail
build=$1
scratch=$2
here=$(cd "$(dirname "$0")" && pwd)
prefix=$scratch/prefix
rm -rf "$scratch"
mkdir -p "$scratch"
# Nothing may come from the build tree or from the user's settings.
unset LD_LIBRARY_PATH QVHOST_MODULE PKG_CONFIG_PATH CMAKE_PREFIX_PATH
export XDG_CONFIG_HOME=$scratch/config
read -r -a public_headers <<<"$HEADERS"
read -r -a c_flags <<<"$HEADER_C_FLAGS"
read -r -a cxx_flags <<<"$HEADER_CXX_FLAGS"

fail() {
    echo "install_test: $*" >&2
    exit 1
}

echo "== cmake --install $build --prefix $prefix"
"$CMAKE" --install "$build" --prefix "$prefix" >"$scratch/install.log"
(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort) >"$scratch/files"
cat "$scratch/files"

echo "== the package's files are there, and only the public headers"
module=$prefix/$LIBDIR/libZUZEZAVU.so
for f in "$LIBDIR/libZUZEZAVU.so" "$LIBDIR/libPCDLIB.so" "$LIBDIR/libwin16.so" \
    "$BINDIR/qvhost" "$BINDIR/pcdtool" "$BINDIR/libZUZEZAVU.so" "$MANDIR/man1/qvhost.1" \
    "$LIBDIR/pkgconfig/zuzezavu.pc" "$LIBDIR/pkgconfig/pcdlib.pc" "$LIBDIR/pkgconfig/win16.pc" \
    "$LIBDIR/cmake/zuzezavu/zuzezavuConfig.cmake" \
    "$LIBDIR/cmake/zuzezavu/zuzezavuConfigVersion.cmake" \
    "$LIBDIR/cmake/zuzezavu/zuzezavuTargets.cmake"; do
    [ -e "$prefix/$f" ] || fail "$f is not installed"
done
[ "$(readlink -f "$prefix/$BINDIR/libZUZEZAVU.so")" = "$(readlink -f "$module")" ] ||
    fail "$BINDIR/libZUZEZAVU.so is not the module of $LIBDIR"
installed_headers=$(cd "$prefix/include" && find . -type f | sed 's|^\./||' | sort)
expected_headers=$(printf '%s\n' "${public_headers[@]}" | sort)
[ "$installed_headers" = "$expected_headers" ] ||
    fail "installed headers differ from the public ones: ${installed_headers//$'\n'/ }"

echo "== run paths are relative to the installed file"
for f in "$prefix/$BINDIR"/* "$prefix/$LIBDIR"/*.so; do
    runpath=$(readelf -d "$f" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
    IFS=: read -r -a entries <<<"$runpath"
    for entry in "${entries[@]}"; do
        # shellcheck disable=SC2016 # $ORIGIN is the loader's, not the shell's
        case $entry in
            '$ORIGIN' | '$ORIGIN/'*) ;;
            *) fail "$f has the run path $runpath" ;;
        esac
    done
done

echo "== every installed header compiles alone, as C11 and as C++20"
for header in "${public_headers[@]}"; do
    printf '#include "%s"\ntypedef int zuz_header_alone;\n' "$header" >"$scratch/tu.c"
    cp "$scratch/tu.c" "$scratch/tu.cpp"
    "$CC" "${c_flags[@]}" -I"$prefix/include" -c "$scratch/tu.c" -o "$scratch/tu.o" ||
        fail "$header as C"
    "$CXX" "${cxx_flags[@]}" -I"$prefix/include" -c "$scratch/tu.cpp" -o "$scratch/tu.o" ||
        fail "$header as C++"
done

echo "== a C host built with pkg-config"
export PKG_CONFIG_PATH=$prefix/$LIBDIR/pkgconfig
pc_module=$("$PKG_CONFIG" --variable=module zuzezavu)
[ "$(readlink -f "$pc_module")" = "$(readlink -f "$module")" ] ||
    fail "zuzezavu.pc names the module $pc_module"
# shellcheck disable=SC2046 # the flags are words
"$CC" "${c_flags[@]}" $("$PKG_CONFIG" --cflags zuzezavu pcdlib) \
    -DZUZ_MODULE_FILE="\"$pc_module\"" "$here/c_host.c" \
    $("$PKG_CONFIG" --libs zuzezavu pcdlib) -Wl,-rpath,"$prefix/$LIBDIR" -o "$scratch/c_host"
"$scratch/c_host"

echo "== a C host built with find_package(zuzezavu)"
"$CMAKE" -S "$here/consumer" -B "$scratch/consumer" -G "$CMAKE_GENERATOR" \
    -DCMAKE_C_COMPILER="$CC" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$scratch/consumer.log"
"$CMAKE" --build "$scratch/consumer" >>"$scratch/consumer.log"
"$scratch/consumer/c_host"

echo "== the installed pcdtool writes a Photo CD image, the installed qvhost opens it"
/usr/bin/convert -size 96x64 gradient:navy-orange "$scratch/picture.png"
"$prefix/$BINDIR/pcdtool" write "$scratch/picture.png" "$scratch/picture.pcd" --levels 3
"$prefix/$BINDIR/qvhost" open "$scratch/picture.pcd" --mode rgb --resolution base/16 \
    -o "$scratch/opened.png"
"$prefix/$BINDIR/qvhost" preview "$scratch/picture.pcd" -o "$scratch/preview.png"
# PNG width and height: big-endian words at bytes 16 and 20.
size=$(od -An -tx1 -j16 -N8 "$scratch/opened.png" | tr -d ' \n')
[ "$size" = 000000c000000080 ] || fail "qvhost's picture has the IHDR size $size, not 192 x 128"
[ -s "$scratch/preview.png" ] || fail "qvhost made no preview"
echo "== the installed package works"
