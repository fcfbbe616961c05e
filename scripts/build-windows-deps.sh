#!/usr/bin/env bash
# Builds the libraries the Windows build needs and Debian does not ship for mingw-w64:
# OpenSSL's libcrypto, libarchive's reader, ICU (its common library and the few data items
# the program uses), Brotli's decoder and GoogleTest, each from Debian's own source package at a pinned
# version whose files are checked against pinned SHA-256 sums. nlohmann/json is
# header-only: Debian's header is copied.
#
# Everything goes to a cache outside the clone, each library in a folder keyed by a hash of
# its recipe, its pins and the compiler, so a second run (or a second clone) finds them and
# returns in seconds, and a changed recipe rebuilds only its own library:
#   ${LOCKMERE_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lockmere/windows-deps}/
#     parts/<library>-<key>/   one library
#     <key>/                   all of them together: the prefix the Windows build uses
#
# Usage: build-windows-deps.sh            build what is missing, print the prefix
#        build-windows-deps.sh --prefix   print the prefix only (builds nothing)
set -euo pipefail
shopt -s inherit_errexit

host=x86_64-w64-mingw32
cc=${host}-gcc-posix
cxx=${host}-g++-posix
jobs=${LOCKMERE_DEPS_JOBS:-2}

# The package sources are the machine's own: every Debian repository apt is configured with
# (the main archive and its security updates, from whichever mirror the machine uses).
# Each source package's pool folder is given relative to a repository; its files are
# looked for in each repository in turn, and only bytes matching the pinned SHA-256 count.
mapfile -t repositories < <(apt-get indextargets --format '$(REPO_URI)' 'Created-By: Packages' 2>/dev/null |
  sort -u)

# name version pool-folder; then each file of the source package with its SHA-256.
openssl_version=3.0.20-1~deb12u2
openssl_pool=pool/main/o/openssl
openssl_files=(
  "openssl_3.0.20-1~deb12u2.dsc a614474a2773c23b10c0d65f4eccbcf93fdac4749afb7c26d76e1b0340154d3d"
  "openssl_3.0.20.orig.tar.gz c80a01dfc70ece4dc21168932c37739042d404d46ccc81a5986dd75314ecda6f"
  "openssl_3.0.20.orig.tar.gz.asc 07669568ab34cf3a4dcf8fd8e0d85cacdacfaa10d5ab51bdc6fc47c22fa6b33a"
  "openssl_3.0.20-1~deb12u2.debian.tar.xz 7279efe85c359500c95aa88347e3395dd303d7566e2bb818d80d96e0c3bb9629"
)
libarchive_version=3.6.2-1+deb12u5
libarchive_pool=pool/updates/main/liba/libarchive
libarchive_files=(
  "libarchive_3.6.2-1+deb12u5.dsc aa86e919d6899ed11cc78c812d25a99b0493cbcc0e89b303507bf66d7dbda216"
  "libarchive_3.6.2.orig.tar.xz 9e2c1b80d5fbe59b61308fdfab6c79b5021d7ff4ff2489fb12daf0a96a83551d"
  "libarchive_3.6.2.orig.tar.xz.asc c6f1cdc29571dd6b09d3776ae98404a81b2dbe970a2bd9dc0bd9ed183ca49b71"
  "libarchive_3.6.2-1+deb12u5.debian.tar.xz 5b32794076e9b0d8cd74fd2c453340b72c6362188f40fa1aac96304cb5683315"
)
icu_version=72.1-3+deb12u1
icu_pool=pool/main/i/icu
icu_files=(
  "icu_72.1-3+deb12u1.dsc 8fd50a21664422b2dd5df4e20175dce3396c89a3a85363db26dd4529bba62a92"
  "icu_72.1.orig.tar.gz a2d2d38217092a7ed56635e34467f92f976b370e20182ad325edea6681a71d68"
  "icu_72.1.orig.tar.gz.asc 87b6ff610d587292cec0444fa8cbbfb12994cb89bade40578f5ba6470de245c7"
  "icu_72.1-3+deb12u1.debian.tar.xz bd6b27fc0a18f6044a47cd96c7d687720b95e4f592718bf8e34c6391b7753a1d"
)
googletest_version=1.12.1-0.2
googletest_pool=pool/main/g/googletest
googletest_files=(
  "googletest_1.12.1-0.2.dsc cc90251040c145be18d5090787d9ec79e48217c6cef3ae78eb20f0e31551404c"
  "googletest_1.12.1.orig.tar.gz 81964fe578e9bd7c94dfdb09c8e4d6e6759e19967e397dbea48d1c10e45d0df2"
  "googletest_1.12.1-0.2.debian.tar.xz 03dca2d4c5d2add5afcca67a09c5664b04998ef2063b6bec0cb84563e6eef422"
)
brotli_version=1.0.9-2
brotli_pool=pool/main/b/brotli
brotli_files=(
  "brotli_1.0.9-2.dsc 8c4c86748ec9770e08b60233d658593650444b04a452dc5b607ed5b5537b683e"
  "brotli_1.0.9.orig.tar.gz f9e8d81d0405ba66d181529af42a3354f838c939095ff99930da6aa9cdf6fe46"
  "brotli_1.0.9-2.debian.tar.xz ab81b1db852c8d01e0fa5b0b650bb486f32a232b35336828423af50af6fecca0"
)
nlohmann_header_dir=/usr/include/nlohmann
nlohmann_cmake_dir=/usr/share/cmake/nlohmann_json

cache_root=${LOCKMERE_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lockmere/windows-deps}
icu_data_items=$(dirname "${BASH_SOURCE[0]}")/windows-icu-data.txt
parts=(openssl libarchive icu googletest nlohmann brotli)
compiler_id=$("$cxx" --version 2>/dev/null | head -n 1 || echo "no $cxx")

log() { echo "build-windows-deps: $*" >&2; }

# Fetches a source package's files into the source cache, each checked against its pin,
# and unpacks it with Debian's patches applied. Prints the unpacked folder.
unpack() {
  local name=$1 version=$2 pool=$3
  shift 3
  local entry file sum dsc=
  for entry in "$@"; do
    file=${entry% *}
    sum=${entry#* }
    if [[ ! -f $sources/$file ]] || ! echo "$sum  $sources/$file" | sha256sum -c --quiet - 2>/dev/null; then
      local encoded=${file//\~/%7e}
      encoded=${encoded//+/%2b}
      log "fetching $file"
      local repository found=
      for repository in "${repositories[@]}"; do
        rm -f "$sources/$file.part"
        curl -fsSL --retry 3 -o "$sources/$file.part" "${repository%/}/$pool/$encoded" 2>/dev/null ||
          continue
        if echo "$sum  $sources/$file.part" | sha256sum -c --quiet - 2>/dev/null; then
          found=yes
          break
        fi
        log "$file from one of apt's repositories does not match its pinned SHA-256"
      done
      [[ -n $found ]] ||
        { log "$file: not found with its pinned SHA-256 in apt's repositories"; rm -f "$sources/$file.part"; exit 1; }
      mv "$sources/$file.part" "$sources/$file"
    fi
    [[ $file == *.dsc ]] && dsc=$file
  done
  # dpkg-source checks every other file against the sums inside the pinned .dsc.
  (cd "$work" && dpkg-source -x "$sources/$dsc" "$name" >/dev/null)
  echo "$work/$name"
}

timed() {
  local what=$1 start=$SECONDS
  shift
  log "building $what"
  local status
  # Not inside `||`: there errexit would be ignored for the whole build step.
  set +e
  (set -e; "$@") >"$work/$what.log" 2>&1
  status=$?
  set -e
  if ((status)); then
    log "$what failed; see $work/$what.log"
    tail -n 30 "$work/$what.log" >&2
    exit 1
  fi
  # CPU seconds as well as wall: on a loaded machine the wall time says little.
  # Each part is built in a subshell of its own, so its children's times are the part's.
  local cpu
  times >"$work/$what.times"
  cpu=$(tail -n 1 "$work/$what.times" | sed 's/m/ /g; s/s//g' |
    awk '{ printf "%.0f", $1 * 60 + $2 + $3 * 60 + $4 }')
  log "$what took $((SECONDS - start)) s wall, $cpu s CPU (user and system)"
}

cross_cmake=(
  -G Ninja -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=x86_64
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_RC_COMPILER=${host}-windres
  -DCMAKE_FIND_ROOT_PATH=/usr/$host -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER
  -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY
  -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY
)

# Each build_<part> installs into $dest, a prefix of that part alone.
build_openssl() {
  local src
  src=$(unpack openssl "$openssl_version" "$openssl_pool" "${openssl_files[@]}")
  cd "$src"
  # libcrypto only: the program needs no TLS of its own (WinHTTP speaks it on Windows).
  # Of libcrypto it uses ChaCha20-Poly1305, SHA-256, HMAC, HKDF, scrypt and the random
  # generator (a CTR-DRBG on AES, seeded by the system); whatever else can be left out is,
  # which spares about a third of the compiling. X.509, ASN.1 and RSA cannot be.
  # No configuration file is loaded either: the folder it would come from is a path of this
  # build machine, which on Windows names a folder any user could make.
  local unused=(aria bf blake2 camellia cast cmac cmp cms comp ct des dh dsa ec ec2m gost idea
    md4 mdc2 ocb ocsp rc2 rc4 rc5 rfc3779 rmd160 seed siphash siv sm2 sm3 sm4 srp ts whirlpool
    legacy ssl tls dtls sock dgram srtp psk nextprotoneg ui-console ktls module deprecated
    async multiblock makedepend autoload-config)
  ./Configure mingw64 no-shared no-tests no-engine "${unused[@]/#/no-}" \
    --cross-compile-prefix=${host}- --prefix="$dest" --libdir=lib
  make -j"$jobs" build_generated
  make -j"$jobs" libcrypto.a
  mkdir -p "$dest/lib" "$dest/include/openssl"
  cp libcrypto.a "$dest/lib/"
  cp include/openssl/*.h "$dest/include/openssl/"
}

build_libarchive() {
  local src
  src=$(unpack libarchive "$libarchive_version" "$libarchive_pool" "${libarchive_files[@]}")
  # The reader is fed a plain tar stream: no compression, no crypto, no XML, no tools.
  local off=(ZLIB BZip2 LIBXML2 EXPAT PCREPOSIX LibGCC CNG TAR CPIO CAT TEST COVERAGE
    INSTALL MBEDTLS NETTLE OPENSSL LIBB2 LZ4 LZO LZMA ZSTD ICONV ACL XATTR WERROR)
  local flags=()
  for option in "${off[@]}"; do flags+=("-DENABLE_$option=OFF"); done
  cmake -S "$src" -B "$src/build" "${cross_cmake[@]}" "${flags[@]}"
  cmake --build "$src/build" --target archive_static -j "$jobs"
  mkdir -p "$dest/lib" "$dest/include"
  cp "$src/build/libarchive/libarchive_static.a" "$dest/lib/libarchive.a" 2>/dev/null ||
    cp "$src/build/libarchive/libarchive.a" "$dest/lib/libarchive.a"
  cp "$src/libarchive/archive.h" "$src/libarchive/archive_entry.h" "$dest/include/"
}

# The program uses ICU's common library only (UTF-16 conversion, case mapping, NFC/NFD and
# the release check's converters), so only that library is cross-compiled. Debian's source
# package carries ICU's data prebuilt, not its sources, so the data library is cut from
# that package with Debian's own icu-devtools of the same version: icupkg copies the listed
# items (and refuses a list that misses an item's dependency) into a package of their own,
# genccode turns it into an object, and the mingw assembler builds it.
build_icu() {
  local src tools_version
  tools_version=$(dpkg-query -W -f='${Version}' icu-devtools 2>/dev/null || true)
  [[ $tools_version == "$icu_version" ]] ||
    { echo "icu-devtools $icu_version is needed (found '${tools_version:-none}')"; exit 1; }
  src=$(unpack icu "$icu_version" "$icu_pool" "${icu_files[@]}")
  # A cross configure insists on the build folder of a native ICU; the common library's
  # build runs none of its tools, so one naming Debian's native tools stands in for it.
  mkdir -p "$src/native/config" "$src/native/bin" "$src/cross"
  local tool
  for tool in icupkg genccode gencmn pkgdata; do ln -s "$(command -v "$tool")" "$src/native/bin/"; done
  printf '%s\n' "CROSS_ICU_VERSION=${icu_version%%-*}" 'TOOLEXEEXT=' \
    'TOOLBINDIR=$(cross_buildroot)/bin' 'TOOLLIBDIR=/usr/lib/x86_64-linux-gnu' 'INVOKE=' \
    'PKGDATA_INVOKE=' >"$src/native/config/icucross.mk"
  echo 'CURR_FULL_DIR?=$(shell pwd | sed '"'s/ /\\\\ /g')" >"$src/native/config/icucross.inc"
  (cd "$src/cross" &&
    CC=$cc CXX=$cxx ../source/configure --host=$host --with-cross-build="$src/native" \
      --disable-shared --enable-static --disable-tools --disable-tests --disable-samples \
      --disable-extras --disable-icuio --disable-layoutex --disable-dyload \
      --with-data-packaging=static --prefix="$dest" &&
    mkdir -p lib && make -j"$jobs" -C common && make -C common install)

  local package=icudt${icu_version%%.*}l
  local items=$src/data-items.txt
  grep -v -e '^#' -e '^$' "$icu_data_items" >"$items"
  mkdir -p "$src/data/items" "$src/data/out"
  icupkg -x "$items" -d "$src/data/items" "$src/source/data/in/$package.dat"
  icupkg -tl -a "$items" -s "$src/data/items" new "$src/data/out/$package.dat"
  genccode -a gcc-mingw64 -e "icudt${icu_version%%.*}" -d "$src/data" "$src/data/out/$package.dat"
  "$cc" -c "$src/data/${package}_dat.S" -o "$src/data/${package}_dat.o"
  ${host}-ar rcs "$dest/lib/libsicudt.a" "$src/data/${package}_dat.o"
}

build_googletest() {
  local src
  src=$(unpack googletest "$googletest_version" "$googletest_pool" "${googletest_files[@]}")
  cmake -S "$src" -B "$src/build" "${cross_cmake[@]}" -DCMAKE_INSTALL_PREFIX="$dest" \
    -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF
  cmake --build "$src/build" -j "$jobs"
  cmake --install "$src/build"
}

# The window serves its page from Brotli-compressed bytes built into the program: only the
# decoder is needed, two small static libraries compiled straight from their sources.
build_brotli() {
  local src file
  src=$(unpack brotli "$brotli_version" "$brotli_pool" "${brotli_files[@]}")
  mkdir -p "$dest/lib" "$dest/include" "$src/objects/common" "$src/objects/dec"
  for file in "$src"/c/common/*.c "$src"/c/dec/*.c; do
    local kind=${file%/*}
    "$cc" -O2 -I"$src/c/include" -c "$file" -o "$src/objects/${kind##*/}/$(basename "$file" .c).o"
  done
  ${host}-ar rcs "$dest/lib/libbrotlicommon.a" "$src"/objects/common/*.o
  ${host}-ar rcs "$dest/lib/libbrotlidec.a" "$src"/objects/dec/*.o
  cp -r "$src/c/include/brotli" "$dest/include/"
}

build_nlohmann() {
  mkdir -p "$dest/include" "$dest/share/cmake"
  cp -r "$nlohmann_header_dir" "$dest/include/"
  cp -r "$nlohmann_cmake_dir" "$dest/share/cmake/"
}

# A part's key covers its recipe (the text of its build function), its pinned files, its
# extra inputs and the compiler, so changing one part rebuilds that part alone.
part_key() {
  local part=$1
  {
    echo "$compiler_id"
    declare -f "build_$part"
    case $part in
      openssl) printf '%s\n' "${openssl_files[@]}" ;;
      libarchive) printf '%s\n' "${libarchive_files[@]}" ;;
      icu) printf '%s\n' "${icu_files[@]}" && cat "$icu_data_items" ;;
      googletest) printf '%s\n' "${googletest_files[@]}" ;;
      brotli) printf '%s\n' "${brotli_files[@]}" ;;
      nlohmann) sha256sum <"$nlohmann_header_dir/json.hpp" ;;
    esac
  } | sha256sum | cut -c1-16
}

declare -A part_keys
for part in "${parts[@]}"; do part_keys[$part]=$(part_key "$part"); done
key=$(for part in "${parts[@]}"; do echo "$part-${part_keys[$part]}"; done | sha256sum | cut -c1-16)
prefix=$cache_root/$key

if [[ ${1-} == --prefix || -f $prefix/.complete ]]; then
  echo "$prefix"
  exit 0
fi
command -v "$cxx" >/dev/null || { log "$cxx is missing (run scripts/setup.sh)"; exit 1; }

sources=$cache_root/sources
mkdir -p "$sources" "$cache_root/parts"
# Each part is built into a folder of its own, which outlives the build; the prefix the
# project uses is then put together from the parts.
for part in "${parts[@]}"; do
  dest=$cache_root/parts/$part-${part_keys[$part]}
  [[ -f $dest/.complete ]] && continue
  work=$cache_root/work/$part-${part_keys[$part]}
  rm -rf "$work" "$dest"
  mkdir -p "$work" "$dest"
  (timed "$part" "build_$part")
  touch "$dest/.complete"
  rm -rf "$work"
done
rm -rf "$prefix"
mkdir -p "$prefix"
for part in "${parts[@]}"; do
  cp -a "$cache_root/parts/$part-${part_keys[$part]}/." "$prefix/"
done
rm -f "$prefix/.complete"
touch "$prefix/.complete"
echo "$prefix"
