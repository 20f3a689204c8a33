#!/usr/bin/env bash
# Saves through the window onto a network mount made as a desktop makes it:
# gvfs (GNOME Files) or kio-fuse (Dolphin), over SFTP from a private sshd or
# over SMB from a private smbd, both on the loopback at a free port, with
# their configuration, a throw-away key and the served folder in a folder of
# their own. A session bus of its own starts the desktop's daemons; all that
# this started ends with it, the mounts first. Where a service cannot start,
# it skips (77) and says why. Over SFTP the login may be an account that owns
# nothing on the server, such as nobody: the saves then go into a folder of
# root's.
#
# Usage: test_network_mount.sh <gvfs|kio-fuse> <sftp|smb> <test_saves_on_mount> [login]
set -euo pipefail
client=$1 protocol=$2 saver=$3 login=${4:-root}

skip() {
    echo "SKIP: $client over $protocol: $*"
    exit 77
}
# A service that is installed but does not start fails in CI.
broken() {
    echo "$client over $protocol: $*" >&2
    [ -n "${CI:-}" ] && exit 1
    skip "$*"
}

[ "$(id -u)" -eq 0 ] ||
    skip "needs root: the servers serve as root, and the old file is another account's"
[ -c /dev/fuse ] || skip "there is no /dev/fuse"
KIO_FUSE=$(find /usr/lib -maxdepth 3 -path '*/libexec/kio-fuse' 2>/dev/null | head -n 1)
case $client in
gvfs) [ -x /usr/libexec/gvfsd-fuse ] || skip "gvfsd-fuse is not installed (gvfs-fuse)" ;;
kio-fuse) [ -n "$KIO_FUSE" ] || skip "kio-fuse is not installed" ;;
*) skip "no client named $client" ;;
esac
for program in dbus-daemon fusermount3 ssh-keygen; do
    command -v "$program" >/dev/null || skip "$program is not installed"
done
cases=(savesOverEveryFile)
if [ "$login" != root ]; then
    [ "$protocol" = sftp ] || skip "smbd serves every login as root here"
    getent passwd "$login" >/dev/null || skip "there is no account $login to log in as"
    cases=(inAFolderOfAnother)
fi

# kio's sftp worker (libssh) knows hosts only from the home folder in the
# password database, and asks about any other through a dialog, which no one
# here answers: in a mount namespace of its own, that folder's .ssh is the
# test's. The rest of the home stays in sight: the project may lie there.
HOME_OF_USER=$(getent passwd "$(id -un)" | cut -d: -f6)
if [ "$client/$protocol" = kio-fuse/sftp ] && [ -z "${PRIMORA_OWN_HOME:-}" ]; then
    refused=$(unshare --mount --propagation private true 2>&1) ||
        skip "kio's sftp worker reads known hosts only from $HOME_OF_USER/.ssh, which the test \
would cover in a mount namespace of its own, but: $refused"
    exec unshare --mount --propagation private env PRIMORA_OWN_HOME=1 bash "$0" "$@"
fi

WORK=$(mktemp -d)
RUN=$WORK/runtime
SERVED=$WORK/served
mkdir -p "$WORK/home/.ssh" "$RUN" "$SERVED"
chmod 700 "$RUN"
# The login reaches its key and the served folder, but lists nothing else.
chmod 711 "$WORK"
PIDS=()
# A .ssh made only to be covered goes with the test.
MADE_SSH=
cleanup() {
    local pid point
    # The bus first: the desktop's daemons end with it, and their FUSE
    # daemons unmount as they go.
    for pid in "${PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for _ in $(seq 50); do
        findmnt -rn -o TARGET | grep -qF "$WORK/" || break
        sleep 0.1
    done
    for point in $(findmnt -rn -o TARGET | grep -F "$WORK/" | sort -r); do
        fusermount3 -u -z "$point" 2>/dev/null || umount -l "$point" || true
    done
    # Whatever the bus started and left running, by its runtime folder.
    for pid in $(grep -lsF "XDG_RUNTIME_DIR=$RUN" /proc/[0-9]*/environ | cut -d/ -f3); do
        [ "$pid" != $$ ] && kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    if [ -n "$MADE_SSH" ]; then
        umount "$HOME_OF_USER/.ssh" && rmdir "$HOME_OF_USER/.ssh" || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT
trap "exit 1" TERM INT HUP
if [ -n "${PRIMORA_OWN_HOME:-}" ]; then
    if [ ! -e "$HOME_OF_USER/.ssh" ]; then
        mkdir -m 700 "$HOME_OF_USER/.ssh"
        MADE_SSH=1
    fi
    mount --bind "$WORK/home/.ssh" "$HOME_OF_USER/.ssh"
fi

# A port that nothing listens on now; a server that loses it to another
# program fails to start and says so.
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# wait_for <tenths> <command>...: until it succeeds, or the time is up.
wait_for() {
    local tenths=$1
    shift
    for ((; tenths > 0; tenths--)); do
        "$@" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

start_sshd() {
    command -v /usr/sbin/sshd >/dev/null || skip "sshd is not installed (openssh-server)"
    PORT=$(free_port)
    ssh-keygen -q -t ed25519 -N '' -f "$WORK/host_key"
    ssh-keygen -q -t ed25519 -N '' -f "$WORK/key"
    install -m 644 "$WORK/key.pub" "$WORK/authorized_keys"
    cat >"$WORK/sshd_config" <<EOF
ListenAddress 127.0.0.1:$PORT
HostKey $WORK/host_key
PidFile none
AuthorizedKeysFile $WORK/authorized_keys
AuthenticationMethods publickey
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
Subsystem sftp internal-sftp
EOF
    # sshd insists on its privilege separation folder.
    mkdir -p /run/sshd
    /usr/sbin/sshd -D -e -f "$WORK/sshd_config" >"$WORK/sshd.log" 2>&1 &
    PIDS+=($!)
    wait_for 100 grep -q 'Server listening' "$WORK/sshd.log" ||
        broken "sshd did not start: $(tail -n 3 "$WORK/sshd.log" | tr '\n' ' ')"
    # The clients log in with the key from an agent, as a desktop's do.
    ssh-agent -D -a "$WORK/agent" >/dev/null &
    PIDS+=($!)
    wait_for 50 test -S "$WORK/agent" || broken "ssh-agent did not start"
    SSH_AUTH_SOCK=$WORK/agent ssh-add -q "$WORK/key" </dev/null
    echo "[127.0.0.1]:$PORT $(cut -d' ' -f1,2 "$WORK/host_key.pub")" >"$WORK/home/.ssh/known_hosts"
    URL=sftp://$login@127.0.0.1:$PORT$SERVED
}

start_smbd() {
    command -v smbd >/dev/null || skip "smbd is not installed (samba)"
    PORT=$(free_port)
    mkdir -p "$WORK/smb"
    cat >"$WORK/smb.conf" <<EOF
[global]
    smb ports = $PORT
    interfaces = 127.0.0.1
    bind interfaces only = yes
    state directory = $WORK/smb
    cache directory = $WORK/smb
    lock directory = $WORK/smb
    private dir = $WORK/smb
    pid directory = $WORK/smb
    ncalrpc dir = $WORK/smb/ncalrpc
    server role = standalone server
    map to guest = Bad User
    guest account = root
    load printers = no
    disable spoolss = yes
    printcap name = /dev/null
[share]
    path = $SERVED
    read only = no
    guest ok = yes
    force user = root
EOF
    # In a process group of its own, which it ends as it ends.
    setsid smbd --foreground --no-process-group --debug-stdout -s "$WORK/smb.conf" >"$WORK/smbd.log" 2>&1 &
    PIDS+=($!)
    wait_for 100 grep -qE "smbd version .* started" "$WORK/smbd.log" &&
        wait_for 100 python3 -c "import socket; socket.create_connection(('127.0.0.1', $PORT))" ||
        broken "smbd did not start: $(tail -n 3 "$WORK/smbd.log" | tr '\n' ' ')"
    URL=smb://127.0.0.1:$PORT/share
}

case $protocol in
sftp) start_sshd ;;
smb) start_smbd ;;
*) skip "no protocol named $protocol" ;;
esac

# The session bus, and what it starts, see only this test's folders.
export HOME=$WORK/home XDG_RUNTIME_DIR=$RUN SSH_AUTH_SOCK=$WORK/agent
unset GVFS_DISABLE_FUSE DBUS_SESSION_BUS_ADDRESS
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$WORK/bus" \
    >"$WORK/bus.log" 2>&1 </dev/null &
PIDS=($! "${PIDS[@]}")
wait_for 50 test -s "$WORK/bus" || broken "the session bus did not start"
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$WORK/bus")
export DBUS_SESSION_BUS_ADDRESS

case $client in
gvfs)
    command -v gio >/dev/null || skip "gio is not installed (libglib2.0-bin)"
    anonymous=()
    [ "$protocol" = smb ] && anonymous=(--anonymous)
    gio mount "${anonymous[@]}" "$URL" </dev/null >"$WORK/mount.log" 2>&1 ||
        broken "gio cannot mount $URL: $(tail -n 3 "$WORK/mount.log" | tr '\n' ' ')"
    # gvfsd-fuse shows each mount as a folder named after it.
    prefix=sftp:host=127.0.0.1,port=$PORT,user=$login
    [ "$protocol" = smb ] && prefix=smb-share:port=$PORT,server=127.0.0.1,share=share
    wait_for 100 test -d "$RUN/gvfs/$prefix" ||
        broken "gvfsd-fuse shows no $RUN/gvfs/$prefix: $(ls "$RUN/gvfs" 2>&1 | tr '\n' ' ')"
    MOUNTED=$RUN/gvfs/$prefix
    [ "$protocol" = sftp ] && MOUNTED=$MOUNTED$SERVED
    ;;
kio-fuse)
    command -v dbus-send >/dev/null || skip "dbus-send is not installed"
    mkdir -p "$RUN/kio-fuse"
    "$KIO_FUSE" -f "$RUN/kio-fuse" >"$WORK/kio-fuse.log" 2>&1 &
    PIDS+=($!)
    wait_for 100 dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetNameOwner string:org.kde.KIOFuse >/dev/null ||
        broken "kio-fuse did not start: $(tail -n 3 "$WORK/kio-fuse.log" | tr '\n' ' ')"
    reply=$(timeout 60 dbus-send --session --print-reply --reply-timeout=60000 \
        --dest=org.kde.KIOFuse /org/kde/KIOFuse org.kde.KIOFuse.VFS.mountUrl "string:$URL" 2>&1) ||
        broken "kio-fuse cannot mount $URL: $(echo "$reply" | tr '\n' ' ')"
    MOUNTED=$(echo "$reply" | sed -n 's/^ *string "\(.*\)"$/\1/p')
    [ -d "$MOUNTED" ] || broken "kio-fuse names no folder for $URL: $(echo "$reply" | tr '\n' ' ')"
    ;;
esac

PRIMORA_MOUNT=$MOUNTED PRIMORA_SERVED=$SERVED "$saver" "${cases[@]}"
