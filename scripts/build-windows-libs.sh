#!/usr/bin/env bash
# Cross-builds the libraries that Debian ships no MinGW build of (SQLite, pugixml, libpq) from
# Debian's own source packages, as static libraries for 32- and 64-bit Windows:
#   DEPS/win32, DEPS/win64   include/, lib/ (libsqlite3.a, libpugixml.a, libpq.a with
#                            libpgcommon.a and libpgport.a), lib/pkgconfig/ (sqlite3.pc,
#                            libpq.pc, pugixml.pc), lib/cmake/pugixml/; cmake/windows-libs.cmake
#                            points a MinGW CMake build at them
#   DEPS/VERSIONS            the Debian source package and version each library was built from
#   DEPS/src, DEPS/build     unpacked sources and build trees; DEPS/apt the private apt state
# The sources come through `apt-get source` with a private deb-src list made from the deb lines
# apt already uses: nothing else is fetched, and the system's apt state is left as it is. A
# library whose output exists for the version at hand is not built again. When the newest listed
# version does not download (a mirror that lacks it), the next older one is used, and VERSIONS
# and the output say so.
# libpq is built without TLS: sslmode disable, allow and prefer connect (in plain text);
# require, verify-ca and verify-full are refused by the library.
# Usage: scripts/build-windows-libs.sh DEPS
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps=${1:?usage: build-windows-libs.sh DEPS}
mkdir -p "$deps"
deps=$(cd "$deps" && pwd)
jobs=$(nproc)
# Windows 7 SP1 and later, as everything Windows in the project.
win_flags="-O2 -D_WIN32_WINNT=0x0601"

apt_dir=$deps/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$deps/src" "$deps/build"
apt_opts=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o Dir::Etc::SourceParts=-
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o APT::Sandbox::User=root
    -o Acquire::Retries=2
)

# One deb-src line for each deb line of the system's sources (one-line and deb822 files).
write_source_list() {
    local files=()
    [[ -f /etc/apt/sources.list ]] && files+=(/etc/apt/sources.list)
    local f
    for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [[ -f $f ]] && files+=("$f")
    done
    python3 - "${files[@]}" >"$apt_dir/sources.list.new" <<'EOF'
import re
import sys

def one_line(path):
    for line in open(path, encoding="utf-8", errors="replace"):
        line = line.split("#", 1)[0].strip()
        if line.startswith("deb ") or line.startswith("deb\t"):
            print("deb-src" + line[3:])

def deb822(path):
    text = open(path, encoding="utf-8", errors="replace").read()
    for block in re.split(r"\n\s*\n", text):
        fields, key = {}, None
        for line in block.splitlines():
            if line.startswith("#"):
                continue
            if line[:1] in (" ", "\t") and key:
                fields[key] += " " + line.strip()
            elif ":" in line:
                key, value = line.split(":", 1)
                key = key.strip().lower()
                fields[key] = value.strip()
        if "deb" not in fields.get("types", "").split():
            continue
        if fields.get("enabled", "yes").lower() == "no":
            continue
        options = []
        if "signed-by" in fields and not fields["signed-by"].startswith("-----"):
            options.append("signed-by=" + fields["signed-by"])
        opts = f" [{' '.join(options)}]" if options else ""
        for uri in fields.get("uris", "").split():
            for suite in fields.get("suites", "").split():
                components = fields.get("components", "")
                print(f"deb-src{opts} {uri} {suite} {components}".rstrip())

for path in sys.argv[1:]:
    (deb822 if path.endswith(".sources") else one_line)(path)
EOF
    mv "$apt_dir/sources.list.new" "$apt_dir/sources.list"
}

# Newest first: the versions of a source package that the lists offer.
source_versions() {
    apt-cache "${apt_opts[@]}" showsrc --only-source "$1" 2>/dev/null |
        sed -n 's/^Version: //p' | sort -u |
        python3 -c '
import functools, subprocess, sys
def cmp(a, b):
    if a == b: return 0
    return -1 if subprocess.run(["dpkg", "--compare-versions", a, "lt", b]).returncode == 0 else 1
print("\n".join(sorted(sys.stdin.read().split(), key=functools.cmp_to_key(cmp), reverse=True)))'
}

# Unpacks PACKAGE=VERSION into DEPS/src/PACKAGE-VERSION (once); false when it does not download.
fetch_source() {
    local package=$1 version=$2
    local dir=$deps/src/$package-$version
    [[ -f $dir/.unpacked ]] && return 0
    local work=$deps/src/.fetch-$package
    rm -rf "$work" "$dir"
    mkdir -p "$work"
    if ! (cd "$work" && apt-get "${apt_opts[@]}" source -q --download-only \
        "$package=$version" >"$work/apt.log" 2>&1); then
        sed 's/^/    /' "$work/apt.log" | grep -E 'E:|Err' >&2 || true
        rm -rf "$work"
        return 1
    fi
    # apt-get checked every file against the signed index; dpkg-source has no key to check the
    # .dsc with, which is of no further use.
    # (Called in a condition, where set -e does not hold: each failure is checked.)
    if ! (cd "$work" && dpkg-source -x ./*.dsc "$dir" >"$work/dpkg-source.log" 2>&1); then
        cat "$work/dpkg-source.log" >&2
        rm -rf "$work" "$dir"
        return 1
    fi
    rm -rf "$work"
    touch "$dir/.unpacked"
}

# Picks the newest version that is built already or downloads; prints it.
pick_version() {
    local package=$1 library=$2 newest="" version
    for version in $(source_versions "$package"); do
        [[ -z $newest ]] && newest=$version
        if [[ $(cat "$deps/win32/.built-$library" 2>/dev/null) == "$version" &&
            $(cat "$deps/win64/.built-$library" 2>/dev/null) == "$version" ]] ||
            fetch_source "$package" "$version"; then
            if [[ $version != "$newest" ]]; then
                echo "$package $newest did not download; using $version" >&2
                echo "$package $version (newest listed, $newest, did not download)" >>"$deps/VERSIONS.new"
            else
                echo "$package $version" >>"$deps/VERSIONS.new"
            fi
            echo "$version"
            return 0
        fi
    done
    echo "no version of the source package $package could be had" >&2
    return 1
}

# The prefix is found from the file's own place, so a copied deps folder still works.
pc_file() { # NAME DESCRIPTION VERSION LIBS
    cat <<EOF
prefix=\${pcfiledir}/../..
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $1
Description: $2 (static, cross-built for Windows)
Version: $3
Libs: -L\${libdir} $4
Cflags: -I\${includedir}
EOF
}

build_sqlite() { # VERSION
    local src=$deps/src/sqlite3-$1 upstream=${1%%-*}
    # The amalgamation is made once, natively (it needs tclsh), and compiled for each target.
    local amalgamation=$deps/build/sqlite3-$1
    [[ $(cat "$deps/win32/.built-sqlite3" 2>/dev/null) == "$1" &&
        $(cat "$deps/win64/.built-sqlite3" 2>/dev/null) == "$1" ]] && return 0
    if [[ ! -f $amalgamation/sqlite3.c ]]; then
        rm -rf "$amalgamation"
        mkdir -p "$amalgamation"
        (cd "$amalgamation" && "$src/configure" --disable-tcl >configure.log 2>&1 &&
            make -j"$jobs" sqlite3.c sqlite3.h >make.log 2>&1) || {
            echo "SQLite's amalgamation did not build; see $amalgamation/*.log" >&2
            return 1
        }
    fi
    local arch triple prefix
    for target in win32:i686 win64:x86_64; do
        arch=${target%%:*} triple=${target##*:}-w64-mingw32 prefix=$deps/$arch
        [[ $(cat "$prefix/.built-sqlite3" 2>/dev/null) == "$1" ]] && continue
        mkdir -p "$prefix/include" "$prefix/lib/pkgconfig" "$deps/build/$arch"
        # The defaults of Debian's library where they matter to the program: threads
        # serialized, foreign keys and the rest as upstream ships them.
        "$triple-gcc-posix" $win_flags -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION \
            -c "$amalgamation/sqlite3.c" -o "$deps/build/$arch/sqlite3.o"
        rm -f "$prefix/lib/libsqlite3.a"
        "$triple-ar" rcs "$prefix/lib/libsqlite3.a" "$deps/build/$arch/sqlite3.o"
        cp "$amalgamation/sqlite3.h" "$src/src/sqlite3ext.h" "$prefix/include/"
        pc_file sqlite3 "SQL database engine" "$upstream" -lsqlite3 \
            >"$prefix/lib/pkgconfig/sqlite3.pc"
        echo "$1" >"$prefix/.built-sqlite3"
    done
}

build_pugixml() { # VERSION
    local src=$deps/src/pugixml-$1 arch cpu prefix build
    for target in win32:i686 win64:x86_64; do
        arch=${target%%:*} cpu=${target##*:} prefix=$deps/$arch build=$deps/build/$arch/pugixml
        [[ $(cat "$prefix/.built-pugixml" 2>/dev/null) == "$1" ]] && continue
        rm -rf "$build"
        cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-$cpu.cmake" \
            -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
            -DPUGIXML_BUILD_TESTS=OFF >"$build.log" 2>&1 &&
            cmake --build "$build" -j"$jobs" >>"$build.log" 2>&1 &&
            cmake --install "$build" >>"$build.log" 2>&1 || {
            echo "pugixml for $arch did not build; see $build.log" >&2
            return 1
        }
        echo "$1" >"$prefix/.built-pugixml"
    done
}

build_libpq() { # VERSION
    local src=$deps/src/postgresql-15-$1 upstream=${1%%-*} arch triple prefix build
    for target in win32:i686 win64:x86_64; do
        arch=${target%%:*} triple=${target##*:}-w64-mingw32 prefix=$deps/$arch
        build=$deps/build/$arch/postgresql
        [[ $(cat "$prefix/.built-libpq" 2>/dev/null) == "$1" ]] && continue
        rm -rf "$build"
        mkdir -p "$build" "$prefix/include" "$prefix/lib/pkgconfig"
        (cd "$build" &&
            "$src/configure" --host="$triple" CC="$triple-gcc-posix" CFLAGS="$win_flags" \
                --without-readline --without-zlib --without-icu --without-openssl \
                --without-gssapi --without-ldap >configure.log 2>&1 &&
            for dir in src/include src/common src/port src/interfaces/libpq; do
                make -C "$dir" -j"$jobs" >>make.log 2>&1 || exit 1
            done) || {
            echo "libpq for $arch did not build; see $build/configure.log and make.log" >&2
            return 1
        }
        # The build makes a DLL; its objects make the static library instead. libpq brings
        # its own small pthread functions for Windows, whose names and types clash with the
        # winpthreads that a program of the posix MinGW toolchain links: renamed in every
        # object, libpq keeps calling its own.
        local libpq=$build/src/interfaces/libpq map=$build/pthread-names
        "$triple-nm" --defined-only -g "$libpq/pthread-win32.o" |
            awk '{ name = $3; sub(/pthread/, "pq_pthread", name); print $3, name }' >"$map"
        rm -f "$prefix/lib/libpq.a" "$prefix/lib/libpgcommon.a" "$prefix/lib/libpgport.a"
        mkdir -p "$build/static"
        local object
        for object in $(find "$libpq" -maxdepth 1 -name '*.o' ! -name 'win32ver.o' | sort); do
            "$triple-objcopy" --redefine-syms="$map" "$object" "$build/static/${object##*/}"
        done
        "$triple-ar" rcs "$prefix/lib/libpq.a" "$build"/static/*.o
        "$triple-objcopy" --redefine-syms="$map" "$build/src/common/libpgcommon_shlib.a" \
            "$prefix/lib/libpgcommon.a"
        "$triple-objcopy" --redefine-syms="$map" "$build/src/port/libpgport_shlib.a" \
            "$prefix/lib/libpgport.a"
        cp "$src/src/interfaces/libpq/libpq-fe.h" "$src/src/include/postgres_ext.h" \
            "$build/src/include/pg_config_ext.h" "$prefix/include/"
        pc_file libpq "PostgreSQL client library, without TLS" "$upstream" \
            "-lpq -lpgcommon -lpgport -lsecur32 -lshell32 -lws2_32" \
            >"$prefix/lib/pkgconfig/libpq.pc"
        echo "$1" >"$prefix/.built-libpq"
    done
}

write_source_list
if ! apt-get "${apt_opts[@]}" update -q >"$apt_dir/update.log" 2>&1; then
    if ! compgen -G "$apt_dir/lists/*Sources*" >/dev/null; then
        cat "$apt_dir/update.log" >&2
        echo "the deb-src lists could not be fetched" >&2
        exit 1
    fi
    echo "the deb-src lists could not be refreshed; using those of an earlier run" >&2
fi

rm -f "$deps/VERSIONS.new"
sqlite_version=$(pick_version sqlite3 sqlite3)
build_sqlite "$sqlite_version"
pugixml_version=$(pick_version pugixml pugixml)
build_pugixml "$pugixml_version"
libpq_version=$(pick_version postgresql-15 libpq)
build_libpq "$libpq_version"
{
    echo "# Debian source packages the Windows libraries were built from"
    cat "$deps/VERSIONS.new"
} >"$deps/VERSIONS"
rm -f "$deps/VERSIONS.new"
cat "$deps/VERSIONS"
