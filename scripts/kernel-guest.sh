#!/usr/bin/env bash
# Runs a few shell commands inside a real Debian kernel booted in QEMU, so that the Linux host
# layer of kestrel-isp (sysfs discovery of /sys/block/sd*, SG_IO on /dev/sg*) can be tested
# against a kernel's real usb-storage, SCSI disk and SCSI generic drivers.
#
# Usage:
#   scripts/kernel-guest.sh prepare CACHE_DIR
#       Downloads the distribution kernel (the linux-image-<version>-amd64 package that
#       linux-image-amd64 depends on) with `apt-get download`, unpacks it with `dpkg-deb -x`
#       (nothing is installed on the host) and keeps in CACHE_DIR/guest:
#         vmlinuz            the kernel
#         version            its version string (e.g. 6.1.0-58-amd64)
#         modules/*.ko       the modules the guest loads, uncompressed
#         modules/scsi.list  load order of the SCSI disk side: virtio_pci, virtio_scsi, sd_mod, sg
#         modules/usb.list   load order of the USB side: xhci_pci, usb_storage
#       Both lists hold .ko file names, dependencies first; a module is listed once over the two
#       lists (scsi.list is loaded first). With CACHE_DIR/guest present it does nothing; delete
#       that folder to fetch the kernel again.
#
#   scripts/kernel-guest.sh boot CACHE_DIR [options] [--] COMMANDS_FILE
#       Builds an initramfs (busybox, the modules, the programs, the files, COMMANDS_FILE) and
#       boots it. The guest's /init loads the SCSI disk modules, waits for the virtio disk when
#       there is one (so it is always sda), loads the USB modules, waits for the disks, then runs
#       COMMANDS_FILE with busybox sh in /work and powers off. Options:
#         --program PATH     copy a host program to the guest's /usr/bin, with the shared
#                            libraries `ldd` lists (and the dynamic loader) at the same paths;
#                            repeatable
#         --files DIR        copy the files of DIR into the guest's /work
#         --usb-redir SOCKET attach a USB device served over usbredir by a program already
#                            listening on the UNIX socket SOCKET; repeatable, one xHCI controller
#         --scsi-disk IMAGE  attach a raw disk image through virtio-scsi; it becomes sda
#         --disks N          wait (at most 20 s) until the guest sees N SCSI disks (the
#                            --scsi-disk one included), each with its scsi_generic node and
#                            /dev/sgN; default 0 (no waiting)
#         --rtc DATE         start the guest's clock at DATE (QEMU -rtc base=, e.g.
#                            2026-03-16T12:00:00)
#         --timeout SECONDS  kill QEMU if it has not powered off after SECONDS; default 180
#
# Output of boot: stdout is the guest's serial console with carriage returns removed. Around the
# output of COMMANDS_FILE (stdout and stderr) the guest prints, each on a line of its own:
#     kestrel-guest: begin
#     ... output of the commands ...
#     kestrel-guest: end
#     kestrel-guest: rc=<exit status of COMMANDS_FILE>
#     kestrel-guest: dmesg begin
#     ... kernel log ...
#     kestrel-guest: dmesg end
# (The end marker starts a line of its own when the commands' output ends with a newline.)
# Lines of the guest's own setup before "begin" start with "kestrel-guest:" too (modules that
# failed to load, disks still missing after the wait). On stderr the script reports the time
# from QEMU's start to the markers: "kernel-guest: begin after X.Y s, end after Z.W s, QEMU
# stopped after V.U s". Exit status: 0 when QEMU ran, the end marker appeared and QEMU powered
# off in time; non-zero otherwise.
#
# Environment:
#   KERNEL_GUEST_QEMU_EXTRA   extra QEMU arguments, split on white space, appended to the command
#                             line (e.g. a QEMU usb-storage stick to try the guest without a
#                             usbredir device)
#   KERNEL_GUEST_APPEND       extra kernel command line arguments
#
# Needs: qemu-system-x86, busybox-static, cpio, kmod (depmod, modprobe), coreutils, util-linux.
# QEMU runs with TCG (no KVM), one virtual CPU (all the features TCG emulates), 512 MiB of memory,
# no network.
set -euo pipefail

readonly marker=kestrel-guest       # prefix of the guest's own console lines
readonly tag=kernel-guest           # prefix of this script's messages on stderr

die() { echo "$tag: $*" >&2; exit 1; }
note() { echo "$tag: $*" >&2; }

usage() {
    sed -n '/^# Usage:/,/^# Output of boot/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
    exit 2
}

# Runs a command as root: directly when we are root, through sudo when it works without a
# password prompt, otherwise not at all.
as_root() {
    if [[ $EUID -eq 0 ]]; then
        "$@"
    elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
        sudo -n "$@"
    else
        return 1
    fi
}

# ---------------------------------------------------------------------------------------------
# prepare

# Name of the versioned kernel package that linux-image-amd64 stands for, from apt's lists.
kernel_package_from_lists() {
    apt-cache depends linux-image-amd64 2>/dev/null |
        sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*\)$/\1/p' | head -n 1
}

kernel_package() {
    local pkg
    pkg=$(kernel_package_from_lists)
    if [[ -z $pkg ]]; then
        # No package lists yet (a fresh machine): fetch them once.
        as_root apt-get update -qq >/dev/null 2>&1 ||
            die "apt's package lists are missing and apt-get update could not run (not root, no sudo?)"
        pkg=$(kernel_package_from_lists)
    fi
    [[ -n $pkg ]] || die "apt-cache knows no package that linux-image-amd64 depends on"
    echo "$pkg"
}

# Downloads package $1 into folder $2. Lists older than the mirror give a 404: then the lists
# are refreshed once and the download tried again.
download_package() {
    local pkg=$1 dir=$2 log=$2/apt-get.log
    if (cd "$dir" && apt-get download "$pkg") >"$log" 2>&1; then
        return 0
    fi
    if as_root apt-get update -qq >/dev/null 2>&1 &&
        (cd "$dir" && apt-get download "$pkg") >"$log" 2>&1; then
        return 0
    fi
    local why
    why=$(grep -m 1 '^E:' "$log" || tail -n 1 "$log")
    die "apt-get download $pkg failed: ${why:-no message}"
}

# Writes modules/$2.list for the modules named after it: every module file that
# `modprobe --show-depends` would insmod, dependencies first, leaving out built-in modules and
# those already listed in an earlier list. Copies the module files, uncompressed, to modules/.
# $1 is the unpacked package root; KVERSION is set.
write_load_list() {
    local root=$1 list=$2 out=$3
    shift 3
    local mod line path name
    : >"$out/modules/$list.list"
    for mod in "$@"; do
        # Lines look like "insmod /root/lib/modules/V/kernel/.../x.ko[.xz] [options]" or
        # "builtin x" for modules compiled into the kernel.
        modprobe -d "$root" -S "$KVERSION" --show-depends "$mod" >"$out/show-depends" 2>&1 ||
            die "modprobe cannot resolve $mod in kernel $KVERSION: $(head -n 1 "$out/show-depends")"
        while read -r line; do
            [[ $line == insmod\ * ]] || continue
            path=${line#insmod }
            path=${path%% *}
            name=$(basename "$path")
            name=${name%.xz}
            name=${name%.zst}
            name=${name%.gz}
            if [[ -e $out/modules/$name ]]; then
                # Already copied: either listed before (skip) or a different module with the
                # same file name, which the flat folder cannot hold.
                grep -qx "$name" "$out/modules/"*.list ||
                    die "two modules named $name"
                continue
            fi
            case $path in
                *.ko) cp "$path" "$out/modules/$name" ;;
                *.ko.xz) xz -dc "$path" >"$out/modules/$name" ;;
                *.ko.zst) zstd -qdc "$path" >"$out/modules/$name" ;;
                *.ko.gz) gzip -dc "$path" >"$out/modules/$name" ;;
                *) die "unexpected module file $path" ;;
            esac
            echo "$name" >>"$out/modules/$list.list"
        done <"$out/show-depends"
    done
    rm -f "$out/show-depends"
}

cmd_prepare() {
    [[ $# -eq 1 ]] || usage
    local cache=$1
    mkdir -p "$cache"
    cache=$(cd "$cache" && pwd)

    # One prepare at a time per cache; a second one waits and then finds the result.
    exec 9>"$cache/.lock"
    flock 9
    if [[ -f $cache/guest/version ]]; then
        note "kernel $(cat "$cache/guest/version") already in $cache/guest"
        return 0
    fi

    # Everything is built in a fresh work folder and renamed into place at the end, so an
    # interrupted run leaves nothing that looks finished; its leftovers are removed here.
    rm -rf "$cache"/.work.*
    local work
    work=$(mktemp -d "$cache/.work.XXXXXX")
    PREPARE_WORK=$work
    trap 'rm -rf "$PREPARE_WORK"' EXIT

    local pkg
    pkg=$(kernel_package)
    note "downloading $pkg"
    download_package "$pkg" "$work"
    local debs=("$work"/*.deb)
    [[ -f ${debs[0]} ]] || die "apt-get download $pkg left no .deb file"
    local deb=${debs[0]}

    local root=$work/root
    dpkg-deb -x "$deb" "$root"
    rm -f "$deb"
    # Kernels of merged-/usr releases may ship their modules in /usr/lib/modules only; depmod
    # and modprobe look in <root>/lib/modules.
    if [[ ! -d $root/lib/modules && -d $root/usr/lib/modules ]]; then
        ln -s usr/lib "$root/lib"
    fi
    local versions=("$root"/lib/modules/*)
    [[ ${#versions[@]} -eq 1 && -d ${versions[0]} ]] ||
        die "$pkg holds not exactly one module tree: ${versions[*]}"
    KVERSION=$(basename "${versions[0]}")
    [[ -f $root/boot/vmlinuz-$KVERSION ]] || die "$pkg holds no boot/vmlinuz-$KVERSION"
    depmod -b "$root" "$KVERSION"

    local out=$work/guest
    mkdir -p "$out/modules"
    cp "$root/boot/vmlinuz-$KVERSION" "$out/vmlinuz"
    # The virtio disk side first (with the SCSI disk and generic drivers), then USB.
    write_load_list "$root" scsi "$out" virtio_pci virtio_scsi sd_mod sg
    write_load_list "$root" usb "$out" xhci_pci usb_storage
    echo "$KVERSION" >"$out/version"

    rm -rf "$cache/guest"
    mv "$out" "$cache/guest"
    note "kernel $KVERSION prepared in $cache/guest ($(wc -l <"$cache/guest/modules/scsi.list") + $(wc -l <"$cache/guest/modules/usb.list") modules)"
}

# ---------------------------------------------------------------------------------------------
# boot

# The guest's /init. It reads /etc/kestrel-guest.conf (disks=N, scsi_disk=0|1).
write_init() {
    cat >"$1" <<'EOF'
#!/bin/sh
# Init of the test guest: load the drivers, wait for the disks, run /commands, power off.
export PATH=/usr/bin:/usr/sbin:/bin:/sbin HOME=/work
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
exec </dev/console >/dev/console 2>&1
. /etc/kestrel-guest.conf

say() { echo "kestrel-guest: $*"; }

# Loads the modules of list $1 in order. A failure is reported and the boot goes on: some are
# optional (e.g. CPU-specific crypto helpers), and a missing disk is reported by the wait below.
load_modules() {
    while read -r ko; do
        case $ko in
            # Scan a plugged USB disk at once instead of after the default settle delay.
            usb-storage.ko) args=delay_use=0 ;;
            *) args= ;;
        esac
        if ! err=$(insmod "/lib/modules/guest/$ko" $args 2>&1); then
            case $ko in
                crct10dif-pclmul.ko|crc32-pclmul.ko|*-intel.ko|*-avx*.ko) ;;  # needs CPU features
                *) say "insmod $ko failed: $err" ;;
            esac
        fi
    done <"/lib/modules/guest/$1.list"
}

# Prints what keeps the disks from being ready (nothing when ready): fewer than $disks disks
# under /sys/block/sd*, or a disk without its scsi_generic node and /dev/sgN.
disks_missing() {
    n=0
    problems=
    for b in /sys/block/sd*; do
        [ -e "$b" ] || continue
        n=$((n + 1))
        sg=
        for g in "$b"/device/scsi_generic/sg*; do
            [ -e "$g" ] && sg=${g##*/}
        done
        if [ -z "$sg" ]; then
            problems="$problems; ${b##*/} has no scsi_generic node"
        elif [ ! -c "/dev/$sg" ]; then
            problems="$problems; /dev/$sg of ${b##*/} is missing"
        fi
    done
    if [ "$n" -lt "$disks" ]; then
        names=$(cd /sys/block && echo sd*)
        [ "$names" = "sd*" ] && names=none
        problems="; $n of $disks disks (seen: $names)$problems"
    fi
    echo "${problems#; }"
}

# Tenths of a second since boot.
uptime_tenths() {
    read -r up _ </proc/uptime
    echo $((${up%.*} * 10 + $(echo "${up#*.}" | cut -c1)))
}

# Waits up to $1 tenths of a second (guest clock) while command $2 prints something.
wait_until_quiet() {
    deadline=$(($(uptime_tenths) + $1))
    while [ -n "$($2)" ] && [ "$(uptime_tenths)" -lt "$deadline" ]; do
        sleep 0.1
    done
}

sda_missing() { [ -e /sys/block/sda ] || echo "no sda"; }

load_modules scsi
if [ "$scsi_disk" = 1 ]; then
    # The virtio disk must be sda before any USB disk appears.
    wait_until_quiet 100 sda_missing
    [ -e /sys/block/sda ] || say "the virtio-scsi disk did not appear"
fi
load_modules usb
wait_until_quiet 200 disks_missing
missing=$(disks_missing)
[ -z "$missing" ] || say "still missing after 20 s: $missing"

cd /work
say begin
sh /commands </dev/null
rc=$?
say end
say "rc=$rc"
say "dmesg begin"
dmesg
say "dmesg end"
poweroff -f
EOF
    chmod 755 "$1"
}

# Copies host file $1 (symlinks followed) to the same path under folder $2.
copy_at_same_path() {
    mkdir -p "$2$(dirname "$1")"
    cp -L "$1" "$2$1"
}

# Copies program $1 to $2/usr/bin with the shared libraries it needs.
add_program() {
    local prog=$1 root=$2 libs
    [[ -f $prog && -x $prog ]] || die "--program $prog: not an executable file"
    # Replace, not write through, a busybox applet link of the same name.
    rm -f "$root/usr/bin/$(basename "$prog")"
    cp -L "$prog" "$root/usr/bin/$(basename "$prog")"
    if ! libs=$(ldd "$prog" 2>&1); then
        [[ $libs == *"not a dynamic executable"* ]] && return 0
        die "ldd $prog failed: $libs"
    fi
    [[ $libs != *"not found"* ]] || die "$prog needs libraries that are not found: $libs"
    # Lines are "name => /path (addr)", "/path/of/loader (addr)" or "linux-vdso.so.1 (addr)".
    local path
    while read -r path; do
        [[ -e $root$path ]] || copy_at_same_path "$path" "$root"
    done < <(grep -o '/[^ ]*' <<<"$libs")
}

# Seconds between two $EPOCHREALTIME values, with one decimal.
elapsed() {
    local a=${1//[.,]/} b=${2//[.,]/}
    local tenths=$(((10#$b - 10#$a) / 100000))
    echo "$((tenths / 10)).$((tenths % 10))"
}

# Copies the console from stdin to stdout without carriage returns, noting when the begin and
# end markers pass in T_BEGIN and T_END.
watch_console() {
    local line
    while IFS= read -r line || [[ -n $line ]]; do
        line=${line//$'\r'/}
        printf '%s\n' "$line"
        case $line in
            *"$marker: begin") T_BEGIN=$EPOCHREALTIME ;;
            *"$marker: end") T_END=$EPOCHREALTIME ;;
        esac
    done
}

cmd_boot() {
    [[ $# -ge 1 ]] || usage
    local cache=$1
    shift
    local programs=() redirs=() files='' scsi_disk='' disks=0 rtc='' timeout=180 commands=''
    while [[ $# -gt 0 ]]; do
        case $1 in
            --program) programs+=("${2:?--program needs a path}"); shift 2 ;;
            --files) files=${2:?--files needs a folder}; shift 2 ;;
            --usb-redir) redirs+=("${2:?--usb-redir needs a socket}"); shift 2 ;;
            --scsi-disk) scsi_disk=${2:?--scsi-disk needs an image}; shift 2 ;;
            --disks) disks=${2:?--disks needs a number}; shift 2 ;;
            --rtc) rtc=${2:?--rtc needs a date}; shift 2 ;;
            --timeout) timeout=${2:?--timeout needs seconds}; shift 2 ;;
            --) shift; break ;;
            -*) note "unknown option $1"; usage ;;
            *) break ;;
        esac
    done
    [[ $# -eq 1 ]] || usage
    commands=$1
    [[ -f $commands ]] || die "no commands file $commands"
    [[ $disks =~ ^[0-9]+$ ]] || die "--disks $disks: not a number"
    [[ $timeout =~ ^[0-9]+$ ]] || die "--timeout $timeout: not a number"
    [[ -z $files || -d $files ]] || die "--files $files: not a folder"
    [[ -z $scsi_disk || -f $scsi_disk ]] || die "--scsi-disk $scsi_disk: no such file"
    local guest=$cache/guest
    [[ -f $guest/version ]] || die "no kernel in $cache: run '$0 prepare $cache' first"

    local busybox
    busybox=$(command -v busybox) || die "busybox is missing (apt-get install busybox-static)"
    ldd "$busybox" >/dev/null 2>&1 && die "$busybox is not static (apt-get install busybox-static)"

    local tmp
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/kernel-guest.XXXXXX")
    BOOT_TMP=$tmp QEMU_PID=''
    trap 'rm -rf "$BOOT_TMP"' EXIT
    # Stopped from outside: stop QEMU too (timeout passes the signal on to it).
    trap '[[ -n $QEMU_PID ]] && kill "$QEMU_PID" 2>/dev/null; exit 143' TERM
    trap '[[ -n $QEMU_PID ]] && kill "$QEMU_PID" 2>/dev/null; exit 130' INT

    # The initramfs tree.
    local root=$tmp/root
    mkdir -p "$root"/{bin,sbin,usr/bin,usr/sbin,proc,sys,dev,tmp,etc,work,lib/modules/guest}
    cp "$busybox" "$root/bin/busybox"
    local applet
    for applet in $("$busybox" --list-full); do
        [[ $applet == bin/busybox ]] && continue
        mkdir -p "$root/$(dirname "$applet")"
        ln -sf /bin/busybox "$root/$applet"
    done
    cp "$guest"/modules/* "$root/lib/modules/guest/"
    local prog
    for prog in ${programs[@]+"${programs[@]}"}; do
        add_program "$prog" "$root"
    done
    [[ -z $files ]] || cp -RL "$files/." "$root/work/"
    cp "$commands" "$root/commands"
    printf 'disks=%s\nscsi_disk=%s\n' "$disks" "$([[ -n $scsi_disk ]] && echo 1 || echo 0)" \
        >"$root/etc/kestrel-guest.conf"
    write_init "$root/init"
    (cd "$root" && find . -mindepth 1 | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet) \
        >"$tmp/initramfs.cpio"

    # QEMU: commas in file names are doubled in its option syntax.
    local append="console=ttyS0 rdinit=/init panic=-1 quiet loglevel=1 ${KERNEL_GUEST_APPEND:-}"
    # shellcheck disable=SC2054  # commas inside QEMU option values
    # "-cpu max" gives the guest RDRAND, as any PC has: without it the fresh guest has no entropy,
    # and its first read of /dev/urandom (SQLite seeds itself from it) waits about a second for
    # the kernel to gather some.
    local qemu=(qemu-system-x86_64 -nodefaults -no-user-config -accel tcg -cpu max -m 512M
        -display none -no-reboot -monitor none -serial stdio -nic none
        -kernel "$guest/vmlinuz" -initrd "$tmp/initramfs.cpio" -append "$append"
        -device qemu-xhci,id=xhci)
    local i
    for i in "${!redirs[@]}"; do
        [[ -S ${redirs[$i]} ]] || die "--usb-redir ${redirs[$i]}: not a socket"
        qemu+=(-chardev "socket,id=redir$i,path=${redirs[$i]//,/,,}"
            -device "usb-redir,chardev=redir$i,bus=xhci.0")
    done
    if [[ -n $scsi_disk ]]; then
        # shellcheck disable=SC2054
        qemu+=(-device virtio-scsi-pci,id=scsi0
            -drive "file=${scsi_disk//,/,,},if=none,format=raw,id=disk0"
            -device scsi-hd,drive=disk0,bus=scsi0.0)
    fi
    [[ -z $rtc ]] || qemu+=(-rtc "base=$rtc")
    # shellcheck disable=SC2206  # split on purpose
    [[ -z ${KERNEL_GUEST_QEMU_EXTRA:-} ]] || qemu+=($KERNEL_GUEST_QEMU_EXTRA)

    # QEMU writes the console into a pipe read here; it runs in the background so that a signal
    # to this script can stop it.
    mkfifo "$tmp/console"
    T_BEGIN='' T_END=''
    local start=$EPOCHREALTIME status=0
    timeout -k 5 "$timeout" "${qemu[@]}" <"/dev/null" >"$tmp/console" &
    QEMU_PID=$!
    watch_console <"$tmp/console"
    wait "$QEMU_PID" || status=$?
    QEMU_PID=''
    local stop=$EPOCHREALTIME

    local t_begin='no begin marker' t_end='no end marker'
    [[ -z $T_BEGIN ]] || t_begin="begin after $(elapsed "$start" "$T_BEGIN") s"
    [[ -z $T_END ]] || t_end="end after $(elapsed "$start" "$T_END") s"
    note "$t_begin, $t_end, QEMU stopped after $(elapsed "$start" "$stop") s"
    if [[ $status -eq 124 || $status -eq 137 ]]; then
        die "QEMU had not powered off after $timeout s and was killed"
    elif [[ -z $T_END ]]; then
        die "the guest stopped without its end marker (QEMU exit status $status)"
    elif [[ $status -ne 0 ]]; then
        die "QEMU exited with status $status"
    fi
}

case ${1:-} in
    prepare) shift; cmd_prepare "$@" ;;
    boot) shift; cmd_boot "$@" ;;
    *) usage ;;
esac
