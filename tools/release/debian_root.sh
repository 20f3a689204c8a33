# Sourced by fresh_install.sh and other_release.sh, which make fresh Debian
# roots with debootstrap.
#
# debian_mirror <suite>: the first archive URI that this machine's apt takes
# the suite from, in the deb822 sources or the one-line ones.
# unmount_below <dir>: unmounts everything mounted below the folder, and the
# folder itself where it is a mount, innermost first.

debian_mirror() {
    local suite=$1 file sources=() lists=()
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] && sources+=("$file")
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] && lists+=("$file")
    done
    [ ${#sources[@]} -gt 0 ] && awk -v suite="$suite" 'BEGIN { RS = ""; FS = "\n" }
        {
            uri = ""; deb = 0; found = 0; enabled = 1
            for (i = 1; i <= NF; i++) {
                n = split($i, words, /[ \t]+/)
                if (words[1] == "Enabled:" && words[2] == "no") enabled = 0
                for (j = 2; j <= n; j++) {
                    if (words[1] == "Types:" && words[j] == "deb") deb = 1
                    if (words[1] == "Suites:" && words[j] == suite) found = 1
                    if (words[1] == "URIs:" && uri == "") uri = words[j]
                }
            }
            if (deb && found && enabled && uri != "") { print uri; exit }
        }' "${sources[@]}"
    [ ${#lists[@]} -gt 0 ] && awk -v suite="$suite" '$1 == "deb" {
            i = 2
            if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
            if ($(i + 1) == suite) { print $i; exit }
        }' "${lists[@]}"
    return 0
}

unmount_below() {
    # debootstrap may leave its own mounts behind when it fails.
    findmnt -rn -o TARGET | awk -v dir="$1" '$0 == dir || index($0, dir "/") == 1' |
        sort -r | while read -r target; do
        umount "$target" 2>/dev/null || umount -l "$target" || true
    done
}
