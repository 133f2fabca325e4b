#!/usr/bin/env bash
# Runs one program against Linux's own parallel-port drivers in a throwaway QEMU VM and shows
# what it did to the port: its output, its exit status and every access to the port's
# registers that QEMU saw, one line each. Nothing here touches this machine's ports: the
# program runs only in the guest, on QEMU's emulated ISA port (0x378, IRQ 7).
# Usage and options: bench/guest/run_in_guest.sh --help; docs/performance.md has more.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
readonly base_port=0x378 port_irq=7
readonly failed=125 # the runner's own failure, as env and timeout have it

usage() {
    cat <<'USAGE'
Usage: bench/guest/run_in_guest.sh [OPTIONS] -- PROGRAM [ARGS...]

Boots the installed Debian kernel under qemu-system-x86_64 with an ISA parallel port at 0x378
(IRQ 7) on a null chardev, runs PROGRAM there from a busybox initramfs and prints its output,
its exit status and QEMU's trace of the port's registers: "t_ms R|W DATA|STATUS|CONTROL 0xVV",
times in ms from the program's start. The exit status is PROGRAM's (128+N for signal N), 125
when the runner fails.

  --modules LIST      modules to load, in order, comma-separated; an entry may carry parameters
                      ("parport_pc io=0x378 irq=7"); dependencies load first. Default
                      parport,parport_pc,ppdev; "+lp" adds lp to the default; "none" loads none
  --irq 7|none        parport_pc with io=0x378 and irq=7, or irq=none: the port with its
                      interrupt or without (a plain load finds it through ACPI, with IRQ 7)
  --user UID[:GID[:GROUPS]]  run as that user (GID defaults to UID, GROUPS to 7, the lp group;
                      "-" for none); default root
  --devmode MODE      mode of /dev/parport* and /dev/lp* (default 0660; group lp as udev sets it)
  --setcap CAPS       setcap CAPS on PROGRAM in the guest, e.g. cap_sys_rawio+ep
  --env K=V           environment variable for PROGRAM (repeatable)
  --cwd DIR           working directory in the guest (default the user's home)
  --copy SRC[:DEST]   copy a file or directory into the guest (default DEST: SRC's absolute
                      path); ELF files bring the libraries ldd lists
  --seconds N         SIGTERM after N seconds (default 5), SIGKILL 3 s later
  --trace FILE        write the trace to FILE instead of stdout
  --all               also show the accesses outside the run (the drivers' probe)
  --max-lines N       print at most N trace lines on stdout (default 4000, 0 for all)
  --accel auto|kvm|tcg  KVM when /dev/kvm can be opened (default auto), else TCG
  --cpus N, --memory MIB  the guest's size (default 2 and 1024)
  --kernel VERSION    kernel in /boot to boot (default the newest with the parport modules)
  --keep, -v          keep the work directory; show progress and the guest's console
USAGE
}

die() {
    echo "run_in_guest.sh: $*" >&2
    exit "$failed"
}

modules=parport,parport_pc,ppdev
irq=
run_user=
devmode=0660
setcap_caps=
environment=()
cwd=
copies=()
seconds=5
trace_file=
all=
max_lines=4000
accel=auto
cpus=2
memory=1024
kernel=
keep=
verbose=
while [ $# -gt 0 ]; do
    case $1 in
    --modules) modules=${2?}; shift ;;
    --irq) irq=${2?}; shift ;;
    --user) run_user=${2?}; shift ;;
    --devmode) devmode=${2?}; shift ;;
    --setcap) setcap_caps=${2?}; shift ;;
    --env) environment+=("${2?}"); shift ;;
    --cwd) cwd=${2?}; shift ;;
    --copy) copies+=("${2?}"); shift ;;
    --seconds) seconds=${2?}; shift ;;
    --trace) trace_file=${2?}; shift ;;
    --all) all=1 ;;
    --max-lines) max_lines=${2?}; shift ;;
    --accel) accel=${2?}; shift ;;
    --cpus) cpus=${2?}; shift ;;
    --memory) memory=${2?}; shift ;;
    --kernel) kernel=${2?}; shift ;;
    --keep) keep=1 ;;
    -v) verbose=1 ;;
    -h | --help) usage; exit 0 ;;
    --) shift; break ;;
    -*) usage >&2; die "unknown option $1" ;;
    *) break ;;
    esac
    shift
done
[ $# -gt 0 ] || { usage >&2; die "no program given"; }
[[ $seconds =~ ^[0-9]+(\.[0-9]+)?$ ]] || die "--seconds takes a number of seconds, not $seconds"
[[ $max_lines =~ ^[0-9]+$ ]] || die "--max-lines takes a number, not $max_lines"
[[ $devmode =~ ^[0-7]{3,4}$ ]] || die "--devmode takes an octal mode, not $devmode"
case $accel in auto | kvm | tcg) ;; *) die "--accel takes auto, kvm or tcg, not $accel" ;; esac

progress() { [ -z "$verbose" ] || echo "run_in_guest.sh: $*" >&2; }

# What the runner needs from Debian, installed only when missing.
needed=()
need() { command -v "$1" >/dev/null || needed+=("$2"); }
need qemu-system-x86_64 qemu-system-x86
need busybox busybox-static
need modinfo kmod
need xz xz-utils
need setpriv util-linux
[ -z "$setcap_caps" ] || need setcap libcap2-bin
compgen -G '/boot/vmlinuz-*' >/dev/null || needed+=(linux-image-amd64)
if [ ${#needed[@]} -gt 0 ]; then
    as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    echo "run_in_guest.sh: installing ${needed[*]}" >&2
    "${as_root[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends \
        "${needed[@]}" >&2 || die "could not install ${needed[*]}"
fi

# The kernel: the newest in /boot whose modules have the parport driver, unless one is named.
has_parport() { [ -e "/lib/modules/$1/kernel/drivers/parport/parport_pc.ko" ] ||
    compgen -G "/lib/modules/$1/kernel/drivers/parport/parport_pc.ko*" >/dev/null; }
if [ -z "$kernel" ]; then
    for version in $(printf '%s\n' /boot/vmlinuz-* | sed 's|^/boot/vmlinuz-||' | sort -V -r); do
        if has_parport "$version"; then kernel=$version; break; fi
    done
    [ -n "$kernel" ] || die "no kernel in /boot has the parport modules (linux-image-amd64)"
fi
[ -r "/boot/vmlinuz-$kernel" ] || die "no readable /boot/vmlinuz-$kernel"
has_parport "$kernel" || die "kernel $kernel has no parport modules"

# One scratch folder per user: the unpacked kernel, the KVM note, the runs.
scratch=${TMPDIR:-/tmp}/lptpanel-guest-$(id -u)
mkdir -p "$scratch"
work=$(mktemp -d "$scratch/run.XXXXXX")
qemu_pid=
# shellcheck disable=SC2317 # called by the trap
cleanup() {
    [ -z "$qemu_pid" ] || kill "$qemu_pid" 2>/dev/null || true
    if [ -n "$keep" ]; then echo "run_in_guest.sh: kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Under TCG the kernel's own decompressor takes seconds: boot the ELF inside the bzImage
# instead, through its PVH entry, unpacked once per kernel.
kernel_image() {
    local image=/boot/vmlinuz-$kernel offset cached
    cached=$scratch/vmlinux-$kernel-$(stat -c %s-%Y "$image")
    if [ ! -s "$cached" ]; then
        offset=$(LC_ALL=C grep -obUaP '\xfd7zXZ\x00' "$image" | head -1 | cut -d: -f1 || true)
        if [ -n "$offset" ] &&
            xz -dc --single-stream < <(tail -c +$((offset + 1)) "$image") >"$cached.$$" 2>/dev/null &&
            [ "$(head -c 4 "$cached.$$" | od -An -c | tr -d ' ')" = '177ELF' ]; then
            mv "$cached.$$" "$cached"
        else
            rm -f "$cached.$$"
            echo "$image"
            return
        fi
    fi
    echo "$cached"
}

stage=$work/root
mkdir -p "$stage"/{usr/bin,usr/sbin,usr/lib,usr/lib64,busybox,modules,etc,root,home/user,proc,sys,dev,tmp,run}
for link in bin sbin lib lib64; do ln -s "usr/$link" "$stage/$link"; done

is_elf() { [ -f "$1" ] && [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = '177ELF' ]; }

# The libraries ldd lists for an ELF file, each at its place in the guest.
add_libraries() {
    local library
    is_elf "$1" || return 0
    while read -r library; do
        place_file "$library" "$library"
    done < <(ldd "$1" 2>/dev/null | grep -o '/[^ ]*' | sort -u)
}

# place_file SRC DEST: SRC's content at DEST in the guest, DEST's directory as the host has it
# (so that /lib/x86_64-linux-gnu and /usr/lib/x86_64-linux-gnu are one there too).
place_file() {
    local source=$1 dest=$2 dir
    dir=$(dirname "$dest")
    [ -d "$dir" ] && dir=$(realpath "$dir")
    mkdir -p "$stage$dir"
    dest=$dir/$(basename "$dest")
    [ -e "$stage$dest" ] && [ ! -L "$stage$dest" ] && return 0
    rm -f "$stage$dest"
    cp -L --preserve=mode "$source" "$stage$dest"
    add_libraries "$source"
}

# A script's interpreter, from its #! line; /bin/sh and env are busybox's.
add_interpreter() {
    local line interpreter argument
    [ "$(head -c 2 "$1")" = '#!' ] || return 0
    read -r line <"$1"
    read -r interpreter argument _ <<<"${line#\#!}"
    case $interpreter in
    /bin/sh | /usr/bin/sh) ;;
    /usr/bin/env) [ -z "$argument" ] || ! command -v "$argument" >/dev/null ||
        place_file "$(realpath "$(command -v "$argument")")" "$(command -v "$argument")" ;;
    *) [ ! -e "$interpreter" ] || place_file "$interpreter" "$interpreter" ;;
    esac
}

program=$1
shift
if [[ $program != */* ]]; then
    program=$(command -v "$program") || die "no program $program on PATH"
fi
if [ ! -f "$program" ] || [ ! -x "$program" ]; then die "$program is not an executable file"; fi
program=$(realpath "$program")
place_file "$program" "$program"
add_interpreter "$program"

for copy in ${copies[@]+"${copies[@]}"}; do
    source=${copy%%:*}
    dest=${copy#*:}
    [ "$dest" != "$copy" ] || dest=$(realpath -m "$source")
    [ -e "$source" ] || die "--copy: no $source"
    if [ -d "$source" ]; then
        mkdir -p "$stage$dest"
        cp -a "$source/." "$stage$dest/"
        while IFS= read -r -d '' file; do add_libraries "$file"; done \
            < <(find "$source" -type f \( -name '*.so*' -o -perm -u+x \) -print0)
    else
        place_file "$source" "$dest"
        add_interpreter "$source"
    fi
done

# busybox last, its applets where no copied program stands.
busybox=$(realpath "$(command -v busybox)")
cp "$busybox" "$stage/busybox/busybox"
add_libraries "$busybox"
for applet in $("$busybox" --list); do
    [ "$applet" = busybox ] || ln -s busybox "$stage/busybox/$applet"
done
for name in sh env; do
    [ -e "$stage/usr/bin/$name" ] || ln -s /busybox/busybox "$stage/usr/bin/$name"
done
place_file "$(command -v setpriv)" /usr/bin/setpriv
[ -z "$setcap_caps" ] || place_file "$(command -v setcap)" /usr/sbin/setcap

# The modules: each entry's dependencies (modinfo) before it, each module once.
if [ "$modules" = none ]; then
    modules=
elif [[ $modules == +* ]]; then
    modules=parport,parport_pc,ppdev,${modules#+}
fi
if [ -n "$irq" ]; then
    # Another ISA line would not do: QEMU's board makes 5, 9, 10 and 11 level-triggered PCI
    # lines, on which the emulated port's interrupt storms.
    [[ $irq == none || $irq == "$port_irq" ]] || die "--irq takes $port_irq or none, not $irq"
    [[ $modules == *parport_pc* ]] || die "--irq needs parport_pc among the modules"
    modules=$(sed -E "s/(^|,)parport_pc( [^,]*)?(,|$)/\1parport_pc io=$base_port irq=$irq\3/" <<<"$modules")
fi
loaded=" "
module_lines=
load_module() {
    local name=$1 parameters=$2 file dependency
    [[ $loaded != *" $name "* ]] || return 0
    file=$(modinfo -k "$kernel" -n "$name" 2>/dev/null) || die "kernel $kernel has no module $name"
    for dependency in $(modinfo -k "$kernel" -F depends "$name" | tr , ' '); do
        load_module "$dependency" ""
    done
    case $file in
    *.xz) xz -dc "$file" >"$stage/modules/$name.ko" ;;
    *.zst) zstd -qdc "$file" >"$stage/modules/$name.ko" ;;
    *) cp "$file" "$stage/modules/$name.ko" ;;
    esac
    loaded="$loaded$name "
    module_lines="$module_lines$name $parameters"$'\n'
}
IFS=, read -r -a entries <<<"$modules"
for entry in ${entries[@]+"${entries[@]}"}; do
    read -r name parameters <<<"$entry"
    [ -z "$name" ] || load_module "$name" "${parameters:-}"
done

# The user, as setpriv takes it.
uid=0 gid=0 groups=-
if [ -n "$run_user" ]; then
    IFS=: read -r uid gid groups <<<"$run_user"
    gid=${gid:-$uid}
    groups=${groups:-7}
    [[ $uid =~ ^[0-9]+$ && $gid =~ ^[0-9]+$ && $groups =~ ^(-|[0-9]+(,[0-9]+)*)$ ]] ||
        die "--user takes UID[:GID[:GROUPS]] in numbers, not $run_user"
fi
home=/root
[ "$uid" -eq 0 ] || home=/home/user
cat >"$stage/etc/passwd" <<PASSWD
root:x:0:0:root:/root:/bin/sh
user:x:$uid:$gid:user:/home/user:/bin/sh
PASSWD
[ "$uid" -ne 0 ] || sed -i '/^user:/d' "$stage/etc/passwd"
cat >"$stage/etc/group" <<GROUP
root:x:0:
lp:x:7:
kmem:x:15:
dialout:x:20:
GROUP
[ "$gid" -eq 0 ] || grep -q "^[^:]*:x:$gid:" "$stage/etc/group" || echo "user:x:$gid:" >>"$stage/etc/group"

quote() { printf "'%s' " "${1//\'/\'\\\'\'}"; }
command_words=$(quote /busybox/env; quote -i)
for variable in "PATH=/usr/local/bin:/usr/bin:/usr/sbin:/busybox" "HOME=$home" \
    "USER=$([ "$uid" -eq 0 ] && echo root || echo user)" "LANG=C.UTF-8" \
    ${environment[@]+"${environment[@]}"}; do
    command_words+=$(quote "$variable")
done
if [ "$uid" -ne 0 ] || [ "$gid" -ne 0 ] || [ "$groups" != - ]; then
    command_words+=$(quote /usr/bin/setpriv; quote "--reuid=$uid"; quote "--regid=$gid")
    if [ "$groups" = - ]; then
        command_words+=$(quote --clear-groups)
    else
        command_words+=$(quote "--groups=$groups")
    fi
    command_words+=$(quote --)
fi
command_words+=$(quote "$program")
for argument in "$@"; do command_words+=$(quote "$argument"); done

{
    echo "MODULES='${module_lines//\'/}'"
    echo "DEVMODE=$devmode"
    echo "SETCAP=$(quote "$setcap_caps")"
    echo "PROGRAM=$(quote "$program")"
    echo "RUN_CWD=$(quote "${cwd:-$home}")"
    echo "RUN_UID=$uid RUN_GID=$gid"
    echo "SECONDS_LIMIT=$seconds"
    echo "COMMAND=$(quote "$command_words")"
    echo "MARKER_PORT=$((base_port + 7))"
    echo "VERBOSE=$verbose"
} >"$stage/run.conf"
cp "$here/guest_init.sh" "$stage/init"
chmod 0755 "$stage/init"

progress "packing the initramfs ($(du -sh "$stage" | cut -f1))"
(cd "$stage" && find . | "$busybox" cpio -o -H newc -R 0:0 2>/dev/null) >"$work/initramfs.cpio"

image=$(kernel_image)
# start_guest ACCELERATOR: QEMU in the background, the guest's console on the first serial
# line, the program's output and exit status on the second.
start_guest() {
    progress "booting $image with $1"
    : >"$work/console"
    : >"$work/results"
    timeout --kill-after=5 "$(awk -v s="$seconds" 'BEGIN { print int(s) + 180 }')" \
        qemu-system-x86_64 -nodefaults -no-user-config -nographic -monitor none -machine pc \
        -accel "$1" -cpu max -smp "$cpus" -m "$memory" -no-reboot -net none \
        -kernel "$image" -initrd "$work/initramfs.cpio" \
        -append "console=ttyS0 quiet loglevel=3 panic=-1 mitigations=off lptpanel_guest=1" \
        -serial "file:$work/console" -serial "file:$work/results" \
        -chardev null,id=lpt -device "isa-parallel,chardev=lpt,iobase=$base_port,irq=$port_irq" \
        -trace enable=parallel_ioport_read -trace enable=parallel_ioport_write \
        -D "$work/qemu.log" -msg timestamp=on >"$work/qemu.out" 2>&1 &
    qemu_pid=$!
}

# up_within SECONDS: whether the guest's /init has started by then.
up_within() {
    local deadline=$((SECONDS + $1))
    while [ "$SECONDS" -lt "$deadline" ]; do
        grep -aq 'lptpanel-guest: up' "$work/console" && return 0
        kill -0 "$qemu_pid" 2>/dev/null || return 0
        sleep 0.2
    done
    return 1
}

# KVM where /dev/kvm opens and a guest boots on it: under nested virtualization it may open
# and then stall the guest. A machine where it stalled is noted, and goes straight to TCG.
kvm_stalls=$scratch/kvm-stalls-$(uname -r)
if [ "$accel" = auto ]; then
    accel=tcg
    if [ ! -e "$kvm_stalls" ] && { : <>/dev/kvm; } 2>/dev/null; then accel=kvm; fi
    start_guest "$accel"
    if [ "$accel" = kvm ] && ! up_within 20; then
        echo "run_in_guest.sh: the guest did not boot under KVM here; TCG from now on" \
            "(remove $kvm_stalls to try KVM again)" >&2
        touch "$kvm_stalls"
        kill "$qemu_pid" 2>/dev/null || true
        wait "$qemu_pid" 2>/dev/null || true
        accel=tcg
        start_guest "$accel"
    fi
else
    start_guest "$accel"
fi
wait "$qemu_pid" && qemu_status=0 || qemu_status=$?
qemu_pid=
[ -z "$verbose" ] || { echo "== guest console ($accel)" >&2; cat "$work/console" >&2; }

status_line=$(grep -a '^== lptpanel-guest exit ' "$work/results" | tail -1 || true)
if [ -z "$status_line" ]; then
    cat "$work/qemu.out" >&2
    tail -20 "$work/console" >&2
    die "the guest ended without the program's exit status (QEMU's status $qemu_status)"
fi
read -r _ _ _ status how <<<"$status_line"
# The output is everything before the status line, less the newline put before it.
head -c "$(($(grep -abo '== lptpanel-guest exit ' "$work/results" | tail -1 | cut -d: -f1) - 1))" \
    "$work/results"
case $how in
runner) die "the guest could not set up the run (see above)" ;;
time-limit) echo "== $(basename "$program") stopped at the time limit of $seconds s, exit status $status" ;;
*)
    if [ "$status" -gt 128 ]; then
        echo "== $(basename "$program") killed by signal $((status - 128)), exit status $status"
    else
        echo "== $(basename "$program") exit status $status"
    fi
    ;;
esac

guest="QEMU $(qemu-system-x86_64 --version | sed -n 's/^QEMU emulator version \([^ ]*\).*/\1/p'),"
guest="$guest ${accel^^}, $cpus CPUs, Linux $kernel"
if [ -n "$trace_file" ]; then
    awk -v all="$all" -v max=0 -v guest="$guest" -f "$here/trace_lines.awk" "$work/qemu.log" \
        >"$trace_file"
else
    awk -v all="$all" -v max="$max_lines" -v guest="$guest" -f "$here/trace_lines.awk" \
        "$work/qemu.log"
fi
exit "$status"
