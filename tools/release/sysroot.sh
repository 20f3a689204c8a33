#!/usr/bin/env bash
# Makes the arm64 root that the program is cross-built against and run in
# under qemu-user, or finds the one made before, and prints its path. apt
# resolves the arm64 packages from this machine's package lists (multiarch),
# as though nothing were installed, and downloads them into a private folder;
# each is unpacked with dpkg -x. A dpkg database of those packages beside them
# lets dpkg-shlibdeps tell which arm64 package holds a library and read its
# symbols. The root lives outside the source tree, named by a hash of the
# packages' versions, so that runs from any clone share it and new versions
# make a new one.
#
# Usage: tools/release/sysroot.sh   (PRIMORA_CACHE: where, default ~/.cache/primora)
set -euo pipefail

ARCH=arm64
# What the cross build needs, and what the program needs to run: the C++
# library's headers of the cross compiler's own version.
CROSS_GCC_MAJOR=$(aarch64-linux-gnu-g++ -dumpversion | cut -d . -f 1)
PACKAGES=(libc6-dev "libstdc++-$CROSS_GCC_MAJOR-dev" qt6-base-dev libhwy-dev libxcb1-dev qt6-qpa-plugins
    fonts-liberation2)
CACHE=${PRIMORA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/primora}

APT_DIR="$CACHE/apt-$ARCH"
mkdir -p "$APT_DIR/archives/partial"
: >"$APT_DIR/status"
# The machine's sources and lists, a status with nothing installed, and
# nothing written where apt keeps its own state.
APT=(apt-get -q -o Dir::State::status="$APT_DIR/status" -o APT::Architecture="$ARCH"
    -o APT::Architectures::="$ARCH" -o Dir::Cache="$APT_DIR" -o Dir::Cache::archives="$APT_DIR/archives"
    -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= -o Debug::NoLocking=1
    --no-install-recommends)

if ! plan=$("${APT[@]}" --simulate install "${PACKAGES[@]}" 2>&1); then
    echo "apt cannot resolve the $ARCH packages (are $ARCH package lists fetched?):" >&2
    echo "$plan" | tail -n 5 >&2
    exit 1
fi
# "Inst name (version ...)": the whole set, sorted, names the root.
versions=$(awk '$1 == "Inst" { gsub(/[()]/, "", $3); print $2 "=" $3 }' <<<"$plan" | sort)
key=$( (printf '%s\n' "$versions"; sed -n '/^# -- layout/,$p' "${BASH_SOURCE[0]}") | sha256sum | cut -c 1-16)
SYSROOT="$CACHE/sysroot-$ARCH-$key"
if [ -f "$SYSROOT/.complete" ]; then
    echo "$SYSROOT"
    exit 0
fi

# -- layout: everything below shapes the root, so it is part of the key.
echo "Making the $ARCH root $SYSROOT ($(wc -l <<<"$versions") packages)" >&2
"${APT[@]}" --download-only -y install "${PACKAGES[@]}" >"$APT_DIR/download.log" 2>&1 ||
    { tail -n 20 "$APT_DIR/download.log" >&2; exit 1; }

# Made beside it and renamed, so that a run stopped halfway, or one beside
# this one, never sees a half-made root.
WORK=$(mktemp -d "$CACHE/.sysroot-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
ROOT_NEW="$WORK/root"
ADMIN="$ROOT_NEW/var/lib/dpkg"
mkdir -p "$ROOT_NEW" "$ADMIN/info" "$ADMIN/updates"
echo "$ARCH" >"$ADMIN/arch"
# The file names of a database that knows architectures.
echo 1 >"$ADMIN/info/format"
: >"$ADMIN/status"
while read -r entry; do
    name=${entry%%=*}
    version=${entry#*=}
    deb=$(find "$APT_DIR/archives" -maxdepth 1 -name "${name}_*_*.deb" | while read -r file; do
        [ "$(dpkg-deb -f "$file" Version)" = "$version" ] && echo "$file"
    done | head -n 1)
    [ -n "$deb" ] || { echo "no download of $name $version" >&2; exit 1; }
    dpkg-deb -x "$deb" "$ROOT_NEW"
    # The database names files where they will be, in the finished root: the
    # paths that dpkg-shlibdeps asks about.
    # dpkg's own naming: an architecture only for packages of Multi-Arch: same.
    package=$(dpkg-deb -f "$deb" Package)
    [ "$(dpkg-deb -f "$deb" Multi-Arch)" = same ] && package+=:$(dpkg-deb -f "$deb" Architecture)
    dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' -e '/^$/d' \
        -e "s|^|$SYSROOT|" >"$ADMIN/info/$package.list"
    mkdir -p "$WORK/control"
    dpkg-deb -e "$deb" "$WORK/control"
    for part in shlibs symbols; do
        [ -f "$WORK/control/$part" ] && cp "$WORK/control/$part" "$ADMIN/info/$package.$part"
    done
    rm -rf "$WORK/control"
    { dpkg-deb -f "$deb" | sed '/^Package:/a Status: install ok installed'; echo; } >>"$ADMIN/status"
done <<<"$versions"
# Merged like an installed Debian 12: Qt finds its plugins from where its
# library was loaded, /lib/aarch64-linux-gnu first.
for dir in bin sbin lib; do
    if [ -d "$ROOT_NEW/$dir" ] && [ ! -L "$ROOT_NEW/$dir" ]; then
        mkdir -p "$ROOT_NEW/usr/$dir"
        cp -a "$ROOT_NEW/$dir/." "$ROOT_NEW/usr/$dir/"
        rm -rf "${ROOT_NEW:?}/$dir"
    fi
    ln -sfn "usr/$dir" "$ROOT_NEW/$dir"
done
touch "$ROOT_NEW/.complete"
# Another run may have finished the same root meanwhile.
mv -T "$ROOT_NEW" "$SYSROOT" 2>/dev/null || [ -f "$SYSROOT/.complete" ]
echo "$SYSROOT"
