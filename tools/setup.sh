# Sourced by the scripts of tools/ that install what is missing and build.
# A second run installs nothing and builds incrementally.

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# What the program is built with (the "program" preset; Qt Test comes with
# qt6-base-dev), and what its tests and benchmarks are built with besides.
PROGRAM_PACKAGES=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-qpa-plugins qt6-wayland
    fonts-dejavu-core fonts-liberation2 libxkbcommon-dev libhwy-dev)
TEST_BUILD_PACKAGES=(libbenchmark-dev libxcb-xkb-dev libxcb-xfixes0-dev libfuse3-dev)

# missing_packages <package>...: prints those of them that are not installed.
missing_packages() {
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
            echo "$package"
        fi
    done
}

can_be_root() {
    [ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null
}

# as_root <command>...: runs the command as root, through sudo when not root.
# Callers check can_be_root first.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

# apt_install <package>...
apt_install() {
    as_root apt-get update &&
        as_root env DEBIAN_FRONTEND=noninteractive \
            apt-get install -y --no-install-recommends "$@"
}

# ensure_packages <package>...: installs those of them that are missing.
# Returns 1, having said what to run as root, where they cannot be installed.
ensure_packages() {
    local missing
    mapfile -t missing < <(missing_packages "$@")
    [ ${#missing[@]} -eq 0 ] && return 0
    local line="apt-get install --no-install-recommends ${missing[*]}"
    if ! can_be_root; then
        echo "Primora needs packages that are not installed, and this user can neither" >&2
        echo "install them (not root) nor use sudo (not installed). As root, run:" >&2
        echo "    $line" >&2
        return 1
    fi
    echo "Installing: ${missing[*]}"
    if ! apt_install "${missing[@]}"; then
        echo "Could not install the packages. As root, run:" >&2
        echo "    $line" >&2
        return 1
    fi
}

# ensure_foreign_packages <architecture> <package>...: installs packages of
# another architecture (multiarch) and the tools that go with them, where the
# package sources offer them. Returns 1, having said why, where they cannot be
# had; an architecture added for nothing is taken away again.
ensure_foreign_packages() {
    local arch=$1
    shift
    local missing
    mapfile -t missing < <(missing_packages "$@")
    [ ${#missing[@]} -eq 0 ] && return 0
    if ! can_be_root; then
        echo "Not installed: ${missing[*]} (needs root or sudo)"
        return 1
    fi
    local added=0
    if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        as_root dpkg --add-architecture "$arch" || return 1
        added=1
    fi
    echo "Installing: ${missing[*]}"
    # Sources that serve no $arch packages fail the update or the install.
    if apt_install "${missing[@]}"; then
        return 0
    fi
    echo "The package sources do not offer: ${missing[*]}"
    if [ $added -eq 1 ]; then
        as_root dpkg --remove-architecture "$arch" && as_root apt-get update >/dev/null 2>&1
    fi
    return 1
}

# choose_clang: the newest clang that the package sources offer together with
# its sanitizer and libFuzzer runtime, for the fuzz builds. Sets CLANG_CXX (the
# compiler) and CLANG_PACKAGES (what to install), both empty where no release
# of clang is offered.
# apt knows nothing of a system whose lists were never fetched, so those are
# fetched first.
choose_clang() {
    local version
    version=$(offered_clang)
    if [ -z "$version" ] && can_be_root; then
        as_root apt-get update >/dev/null
        version=$(offered_clang)
    fi
    CLANG_CXX=${version:+clang++-$version}
    CLANG_PACKAGES=(${version:+clang-$version libclang-rt-$version-dev})
}

# offered_clang: the highest N for which clang-N and libclang-rt-N-dev are
# real packages (apt also knows names that other packages merely mention).
offered_clang() {
    apt-cache pkgnames clang- | sed -n 's/^clang-\([0-9][0-9]*\)$/\1/p' | sort -rn |
        while read -r version; do
            if apt-cache show --no-all-versions "clang-$version" "libclang-rt-$version-dev" \
                >/dev/null 2>&1; then
                echo "$version"
                break
            fi
        done
}

# build_preset <preset> [cmake options...]: configures the preset's tree
# (CMakePresets.json names each) with exactly these options on top, afresh
# where it was configured otherwise (by hand, with other options, or from
# other presets), then builds it.
build_preset() {
    local preset=$1
    shift
    local dir
    dir=$(preset_tree "$preset")
    local stamp="$dir/primora-configure.txt"
    local wanted
    wanted=$(printf '%s\n' "$preset" "$@" && sha256sum "$ROOT/CMakePresets.json")
    if [ ! -f "$dir/build.ninja" ] || [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$wanted" ]; then
        # A cache keeps every option once set; start it anew.
        (cd "$ROOT" && cmake --preset "$preset" --fresh "$@")
        printf '%s\n' "$wanted" >"$stamp"
    fi
    cmake --build "$dir"
}

# preset_tree <preset>: the folder of the preset's tree.
preset_tree() {
    case $1 in
    release) echo "$ROOT/build" ;;
    *) echo "$ROOT/build-$1" ;;
    esac
}
