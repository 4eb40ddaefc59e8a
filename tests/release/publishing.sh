# Publishing, tried as a release manager and an adversary would: what the
# release does to a repository that users already have. One table of cases,
# each a signed partial release (musl) of a scratch clone, or such a release
# added to a scratch repository. A refused case must say why and leave what
# it was pointed at as it was: the same names, kinds, sizes, modes, times and
# bytes. repository_state.py holds a repository whole after each.

# Every name below a directory with its kind, size, mode and time, then
# every file's digest; in a clone, but for git's own files, which git status
# refreshes.
snapshot() {
    (cd "$1" && find . -path ./.git -prune -o -printf '%p %y %s %m %T@\n' | sort &&
        find . -path ./.git -prune -o -type f -print0 | sort -z | xargs -0 -r sha256sum)
}

# pub_clone DIR: a clone of the commit under test.
pub_clone() {
    rm -rf "$1"
    git clone --quiet "$root" "$1"
}

# pub_release CLONE [OPTION...]: a signed musl release of CLONE.
pub_release() {
    local clone=$1
    shift
    (cd "$clone" && scripts/release --targets=musl --signing-key="$signing_key" --release-url="$release_url" \
        "$@")
}

# pub_add DIST REPOSITORY [OPTION...]: adds a release made before.
pub_add() {
    "$root/scripts/repository" --repository "$2" --signing-key "$signing_key" --dist "$1" "${@:3}"
}

# pub_resign REPOSITORY [OPTION...]: signs it again.
pub_resign() {
    "$root/scripts/repository" --repository "$1" --signing-key "$signing_key" "${@:2}"
}

# pub_repository DIR: a new repository holding the first release, the
# same bytes each time.
pub_repository() {
    rm -rf "$1"
    pub_add "$pub/dist" "$1" --release-url="$release_url" --time="$pub_time" >/dev/null
}

whole() {
    python3 "$root/tests/release/repository_state.py" "$1" >/dev/null || fail "$2: $1 is not whole:
$(python3 "$root/tests/release/repository_state.py" "$1")"
}

# refused CASE PATTERN DIR COMMAND...: the command fails, saying PATTERN,
# and DIR is as it was.
refused() {
    local case=$1 pattern=$2 dir=$3 before
    shift 3
    before=$(snapshot "$dir")
    if "$@" >"$scratch/pub.log" 2>&1; then fail "$case: not refused: $(tail -3 "$scratch/pub.log")"; fi
    tr -s ' \n' '  ' <"$scratch/pub.log" | grep -qF -- "$pattern" ||
        fail "$case: refused without saying \"$pattern\": $(tail -8 "$scratch/pub.log")"
    [ "$(snapshot "$dir")" = "$before" ] || fail "$case: the refused run changed $dir"
    echo "$case: refused, saying so, and nothing changed: ok"
}

# The Date of a repository's Release, in seconds.
release_date() { date -u -d "$(sed -n 's/^Date: //p' "$1/public/deb/dists/stable/Release")" +%s; }

check_publishing() {
    step "publishing: what a release does to what is published"
    need newer_release
    pub=$scratch/pub pub_time=$(date +%s)
    local repo=$scratch/pub-repo other=$scratch/pub-other clone=$scratch/pub-changed bad
    pub_clone "$pub"
    pub_release "$pub" >/dev/null

    # --- what the repository is, and what may not be one ---
    refused "a repository inside dist/" "which the release removes" "$pub/dist" \
        pub_release "$pub" --repository=dist/repo
    mkdir -p "$other/deb/dists/stable/contrib"
    echo "someone else's" >"$other/deb/dists/stable/contrib/notes"
    refused "a directory that the release did not make" "no .ten-repository says" "$other" \
        pub_release "$pub" --repository="$other"
    refused "the same, added alone" "no .ten-repository says" "$other" pub_add "$pub/dist" "$other"

    # --- what is published stays ---
    pub_repository "$repo"
    whole "$repo" "a new repository"
    before=$(snapshot "$repo")
    pub_add "$pub/dist" "$repo" --release-url="$release_url" >"$scratch/pub.log" 2>&1 || fail "adding a release again fails"
    [ "$(snapshot "$repo")" = "$before" ] || fail "adding the same release again changed the repository"
    echo "the same release added again: nothing changed: ok"
    pub_clone "$clone"
    echo "- A line that changes the release's bytes, not its version." >>"$clone/CHANGELOG.md"
    git -C "$clone" -c user.name=ten -c user.email=ten@example.org commit --quiet -am "the same version, other bytes"
    pub_release "$clone" >/dev/null
    refused "the same version with other bytes" "already holds ten $version with other bytes" "$repo" \
        pub_add "$clone/dist" "$repo"
    grep -qF "$(package_of deb amd64 "$clone/build/dist/artefacts.tsv")" "$scratch/pub.log" || fail "the refusal does not name the .deb"
    grep -qF "arch/x86_64/$(artefact pacman "" "$clone/build/dist/artefacts.tsv")" "$scratch/pub.log" ||
        fail "the refusal does not name the pacman package"

    # --- only a signed release, signed with a key that can sign ---
    pub_clone "$clone"
    (cd "$clone" && scripts/release --targets=musl >/dev/null)
    rm -rf "$scratch/pub-unsigned-repo"
    refused "an unsigned release" "is not a signed release" "$repo" pub_add "$clone/dist" "$repo"
    local expired
    expired=$(new_key "$scratch/gnupg-expired" 'expired <expired@ten.invalid>' --faked-system-time 20200101T000000 |
        tail -1)
    GNUPGHOME=$scratch/gnupg-expired gpg --batch --quiet --faked-system-time 20200101T000000 \
        --quick-set-expire "$expired" 1d 2>/dev/null
    refused "an expired key" "is expired at 2020-01-02T" "$pub/dist" \
        env GNUPGHOME="$scratch/gnupg-expired" "$pub/scripts/release" --targets=musl --signing-key="$expired" \
        --repository="$repo"
    refused "an expired key, signing the repository alone" "is expired at 2020-01-02T" "$repo" \
        env GNUPGHOME="$scratch/gnupg-expired" "$root/scripts/repository" --repository="$repo" --signing-key="$expired"
    GNUPGHOME=$scratch/gnupg-expired gpgconf --kill gpg-agent 2>/dev/null || true
    # A key with a passphrase and no terminal to ask it on, as CI runs the
    # release, in a namespace whose /dev is its own: the release and the
    # repository refuse it, saying why, and /dev/null is still the device
    # (/dev/shm is there for faketime).
    local locked locked_home=$scratch/gnupg-locked what
    mkdir -m 700 "$locked_home"
    GNUPGHOME=$locked_home gpg --batch --quiet --pinentry-mode loopback --passphrase secret \
        --quick-gen-key 'locked <locked@ten.invalid>' ed25519 sign never 2>/dev/null
    locked=$(GNUPGHOME=$locked_home gpg --list-keys --with-colons | awk -F: '/^fpr:/ { print $10; exit }')
    for what in release repository; do
        refused "a key with a passphrase and no terminal ($what)" "gpg had no terminal to ask on" "$repo" \
            env -C "$pub" GNUPGHOME="$locked_home" setsid -w unshare --mount --propagation private sh -c '
                mount -t tmpfs ten-dev /dev && mknod -m 666 /dev/null c 1 3 && mkdir -m 1777 /dev/shm || exit 0
                if [ "$3" = release ]; then
                    scripts/release --targets=musl --repository="$1" --signing-key="$2"
                else
                    "$4/scripts/repository" --repository "$1" --signing-key "$2"
                fi </dev/null
                status=$?
                [ -c /dev/null ] || { echo "/dev/null is no longer a device"; exit 0; }
                exit $status' sh "$repo" "$locked" "$what" "$root"
    done
    GNUPGHOME=$locked_home gpgconf --kill gpg-agent 2>/dev/null || true
    # A target whose toolchain this host lacks, as Debian 13 lacks mips64el's.
    pub_clone "$clone"
    sed -i '/^musl /s/ musl-tools\([, ]\)/ musl-tools,ten-no-such-package\1/' "$clone/cmake/targets.txt"
    grep -q "musl-tools,ten-no-such-package" "$clone/cmake/targets.txt" || fail "the test did not change the table"
    git -C "$clone" -c user.name=ten -c user.email=ten@example.org commit --quiet -am "a target that cannot be built here"
    refused "a target whose packages this host lacks" "musl (needs ten-no-such-package)" "$clone" \
        env -C "$clone" scripts/release --targets=musl
    # A new version whose CHANGELOG.md says nothing of it.
    pub_clone "$clone"
    sed -i "s/^set(TEN_VERSION $version)\$/set(TEN_VERSION 9.9.9)/" "$clone/cmake/TenFacts.cmake"
    git -C "$clone" -c user.name=ten -c user.email=ten@example.org commit --quiet -am "9.9.9, without its changes"
    refused "a signed release without its CHANGELOG section" "CHANGELOG.md has no section for 9.9.9" "$clone" \
        pub_release "$clone"
    echo 'int main() { return 11; }' >>"$pub/src/main.cpp"
    refused "a signed release of a changed tree" "the tree has uncommitted changes" "$pub/dist" pub_release "$pub"
    git -C "$pub" checkout --quiet src/main.cpp

    # --- addresses: checked before anything is built, kept when not given ---
    for bad in 'https://ex.org/a&b' 'https://ex.org/a<b>' 'https://ex.org/a"b' 'https://ex.org/a\b' \
        'https://ex.org/' 'ftp://ex.org' 'https://ex.org/a b'; do
        refused "TEN_RELEASE_URL=$bad" "is not a plain http(s) address" "$pub/dist" \
            pub_release "$pub" --release-url="$bad"
        refused "--release-url=$bad, adding alone" "is not a plain http(s) address" "$repo" \
            pub_add "$newer_root/dist" "$repo" --release-url="$bad"
    done
    cp "$repo/public/ten.sources" "$repo/public/ten.repo" "$scratch/"
    pub_add "$newer_root/dist" "$repo" >/dev/null || fail "adding a newer release without an address fails"
    cmp -s "$repo/public/ten.sources" "$scratch/ten.sources" && cmp -s "$repo/public/ten.repo" "$scratch/ten.repo" ||
        fail "adding a release without --release-url changed the addresses in ten.sources or ten.repo"
    whole "$repo" "a newer release added"
    echo "a release added without an address keeps the addresses: ok"

    # --- time: Date never goes backwards; Valid-Until follows it ---
    local later older now
    now=$(date +%s)
    rm -rf "$scratch/pub-dated"
    pub_add "$newer_root/dist" "$scratch/pub-dated" --time="$now" >/dev/null
    later=$(release_date "$scratch/pub-dated")
    pub_add "$pub/dist" "$scratch/pub-dated" --time=$((now - 1000)) >/dev/null
    older=$(release_date "$scratch/pub-dated")
    [ "$older" -ge "$later" ] || fail "adding an older release moved Date back from $later to $older"
    tar -xzOf "$scratch/pub-dated/public/arch/x86_64/ten.db" | grep -qx "$newer_version-$revision" ||
        fail "adding an older release put it in pacman's database in place of $newer_version"
    [ "$(date -u -d "$(sed -n 's/^Valid-Until: //p' "$scratch/pub-dated/public/deb/dists/stable/Release")" +%s)" = \
        $((older + 90 * 86400)) ] || fail "Valid-Until is not 90 days after Date"
    sleep 2
    pub_resign "$scratch/pub-dated" >/dev/null || fail "signing the repository again fails"
    [ "$(release_date "$scratch/pub-dated")" -gt "$older" ] || fail "signing again did not renew Date"
    whole "$scratch/pub-dated" "signed again"
    echo "Date never goes backwards, Valid-Until is 90 days on, and signing again renews them: ok"

    check_publishing_atomic "$scratch/pub-atomic"
    check_publishing_converges
    check_publishing_inputs
    check_publishing_foreign
    check_publishing_repairs
    check_publishing_dates
    check_publishing_paths
    check_publishing_filesystems
    check_publishing_mid_update
    check_publishing_unusual
}

# A run killed at any moment leaves the old repository or the new, whole,
# and a second run at the same time waits for the first.
check_publishing_atomic() {
    local repo=$1 delay old new state states=""
    pub_repository "$repo"
    old=$(python3 "$root/tests/release/repository_state.py" "$repo")
    # Killed at twelve moments through an addition, as long as one takes
    # here, with all that it runs.
    local took delays=() i
    took=$(date +%s%N)
    pub_add "$newer_root/dist" "$repo" >/dev/null || fail "adding the newer release fails"
    took=$((($(date +%s%N) - took) / 1000000))
    for i in $(seq 12); do
        delays+=("$(printf '%d.%03d' $((took * i / 13 / 1000)) $((took * i / 13 % 1000)))")
    done
    for delay in "${delays[@]}"; do
        pub_repository "$repo"
        mkdir -p "$scratch/pub-atomic-tmp"
        TMPDIR="$scratch/pub-atomic-tmp" setsid "$root/scripts/repository" --repository "$repo" \
            --signing-key "$signing_key" --dist "$newer_root/dist" >/dev/null 2>&1 &
        sleep "$delay"
        kill -KILL -- "-$!" 2>/dev/null || true
        wait $! 2>/dev/null || true
        state=$(python3 "$root/tests/release/repository_state.py" "$repo") ||
            fail "a run killed after ${delay}s left the repository broken: $state"
        [ "$state" = "$old" ] && states+=" old" || states+=" new"
        pub_add "$newer_root/dist" "$repo" >/dev/null || fail "a run after one killed after ${delay}s fails"
        whole "$repo" "the run after one killed after ${delay}s"
    done
    new=$(python3 "$root/tests/release/repository_state.py" "$repo")
    echo "killed at moments through the ${took} ms of an addition, the repository was whole every time:$states: ok"

    pub_repository "$repo"
    pub_add "$newer_root/dist" "$repo" >"$scratch/pub-first.log" 2>&1 &
    local first=$!
    pub_add "$newer_root/dist" "$repo" >"$scratch/pub-second.log" 2>&1 || fail "a second run at once fails: $(cat "$scratch/pub-second.log")"
    wait "$first" || fail "the first of two runs at once fails: $(cat "$scratch/pub-first.log")"
    whole "$repo" "two runs at once"
    grep -q "Valid-Until" "$repo/public/deb/dists/stable/Release" || fail "two runs at once left no Valid-Until"
    ! grep -q " Release$" "$repo/public/deb/dists/stable/Release" || fail "Release lists itself"
    echo "two runs at once: one waits, and the repository is whole: ok"
}

# A clone whose path has a space, a key younger than the commit, a
# maintainer with a ";" and an Authenticode passphrase, which no process
# that the release leaves running may hold.
check_publishing_unusual() {
    local clone="$scratch/a path with spaces/ten" young home=$scratch/gnupg-young made passphrase pid signature f
    mkdir -p "$scratch/a path with spaces"
    pub_clone "$clone"
    young=$(new_key "$home" 'young <young@ten.invalid>' | tail -1)
    made=$(GNUPGHOME=$home gpg --with-colons --list-keys "$young" | awk -F: '/^pub:/ { print $6; exit }')
    make_code_signing_certificate
    passphrase=$(cat "$scratch/authenticode/passphrase")
    (cd "$clone" && GNUPGHOME=$home TEN_AUTHENTICODE_PASSWORD=$passphrase scripts/release --targets="musl,mingw" \
        --signing-key="$young" --maintainer="Ten; the authors <ten@example.org>" \
        --authenticode-cert="$scratch/authenticode/sign.pem" --authenticode-key="$scratch/authenticode/sign.key" \
        --repository="$scratch/pub-young-repo" >"$scratch/pub.log" 2>&1) ||
        fail "a release from a path with a space, with a young key and a ; in the maintainer fails: $(tail -20 "$scratch/pub.log")"
    local rpm
    rpm=$clone/dist/$(package_of rpm amd64 "$clone/build/dist/artefacts.tsv")
    [ "$(rpm -qp --qf '%{PACKAGER}' "$rpm")" = "Ten; the authors <ten@example.org>" ] ||
        fail "the RPM does not name the maintainer with its ;"
    grep -qx "Maintainer: Ten; the authors <ten@example.org>" "$scratch/pub-young-repo/public/deb/dists/stable/main/binary-amd64/Packages" ||
        fail "apt's Packages does not name the maintainer with its ;"
    grep -qF '"supplier": { "name": "Ten; the authors <ten@example.org>" }' \
        "$clone/dist/ten-$version-x86_64-linux-musl.cdx.json" || fail "the SBOM does not name the maintainer with its ;"
    grep -qxF 'Release-Options: --maintainer="Ten; the authors <ten@example.org>"' "$clone/dist/ten-$version.buildinfo" ||
        fail "the build record does not name the maintainer with its ;"
    signature=$(rpm -qp --qf '%{DSAHEADER:pgpsig}' "$rpm" 2>/dev/null)
    [[ $signature == *"$(date -u -d "@$made" '+%a %b %e %H:%M:%S %Y')"* ]] ||
        fail "the RPM is not signed at the young key's creation, $(date -u -d "@$made"): $signature"
    GNUPGHOME=$home python3 "$root/tests/release/repository_state.py" "$scratch/pub-young-repo" >/dev/null ||
        fail "the young key's repository is not whole"
    for f in "${manifests[@]}"; do
        [ ! -e "$clone/dist/$f" ] || fail "a release without TEN_RELEASE_URL has $f"
    done
    for pid in $(pgrep -f "gpg-agent --homedir $home" || true) $(pgrep gpg-agent || true); do
        ! grep -qzF "$passphrase" "/proc/$pid/environ" 2>/dev/null ||
            fail "gpg-agent ($pid), which the release left running, holds the Authenticode passphrase"
    done
    GNUPGHOME=$home gpgconf --kill gpg-agent 2>/dev/null || true
    echo "a path with a space, a young key, a ; in the maintainer, and the passphrase kept to its signer: ok"
}

# The programs that the repository runs. wrap_tools DIR puts a wrapper of
# each in DIR, to go first on PATH: it counts the calls in
# $TEN_FAULT_DIR/count, listing them in $TEN_FAULT_DIR/calls, and the call
# numbered TEN_FAULT_AT is killed with the whole run (TEN_FAULT=kill) or
# fails (TEN_FAULT=fail) instead.
publishing_tools=(apt-ftparchive createrepo_c gpg gpgv gzip repo-add rpmkeys tar)
wrap_tools() {
    local dir=$1 tool
    rm -rf "$dir" && mkdir -p "$dir"
    for tool in "${publishing_tools[@]}"; do
        printf '%s\n' '#!/bin/sh' \
            'exec 9>>"$TEN_FAULT_DIR/count.lock" && flock 9 || exit 1' \
            'n=$(($(cat "$TEN_FAULT_DIR/count" 2>/dev/null || echo 0) + 1)) && echo $n >"$TEN_FAULT_DIR/count" || exit 1' \
            "echo \"\$n $tool\" >>\"\$TEN_FAULT_DIR/calls\"" \
            'exec 9>&-' \
            'if [ "$n" = "${TEN_FAULT_AT:-0}" ]; then' \
            '    [ "$TEN_FAULT" = kill ] && kill -KILL 0' \
            "    echo '$tool: failing on purpose' >&2 && exit 1" \
            'fi' \
            "exec '$(type -P "$tool")' \"\$@\"" >"$dir/$tool"
        chmod +x "$dir/$tool"
    done
    cc -shared -fPIC -o "$dir/writes.so" "$root/tests/release/writes.c" -ldl || fail "cannot build tests/release/writes.c"
}

# faulted FAULT N DIR ARGUMENT...: scripts/repository through the wrapped
# tools and with writes.c preloaded, counting in DIR (tool calls in
# DIR/count, writes to the repository in DIR/writes), in a process group of
# its own, with the Nth call of a tool (FAULT kill or fail) or the Nth write
# (write-kill, write-fail) faulted, or nothing (none); its status, its
# output in DIR/log.
faulted() {
    local fault=$1 n=$2 dir=$3 tool_at=0 write_at=0 write_fail=""
    shift 3
    case $fault in
    kill | fail) tool_at=$n ;;
    write-kill) write_at=$n ;;
    write-fail) write_at=$n write_fail=1 ;;
    esac
    # A run killed leaves its temporary directory: here, not in /tmp.
    mkdir -p "$dir/tmp" && rm -f "$dir/count" "$dir/calls" "$dir/writes"
    env PATH="$scratch/pub-wrap:$PATH" TMPDIR="$dir/tmp" TEN_FAULT_DIR="$dir" TEN_FAULT="$fault" TEN_FAULT_AT="$tool_at" setsid -w \
        env LD_PRELOAD="$scratch/pub-wrap/writes.so" TEN_WRITES_ROOT="$dir/repo" TEN_WRITES_COUNT="$dir/writes" \
        TEN_WRITES_AT="$write_at" ${write_fail:+TEN_WRITES_FAIL=1} "$root/scripts/repository" "$@" >"$dir/log" 2>&1
}

# Every file that public/ holds, with its digest: what a run made, whole.
tree_state() {
    (cd "$1/public" && find . -type f -print0 | sort -z | xargs -0 sha256sum)
}

# converge_at CASE FAULT N FROM WANT ARGUMENT...: a copy of FROM (or an
# empty directory) as the repository, scripts/repository ARGUMENT... with
# call N faulted, then the same without faults, which must end with status
# 0, whole, with the tree WANT and no .staging/; a third run of an
# addition must find nothing to do. With CASE resign, the run after the
# faulted one signs again instead, which must leave every index at the
# old version or every one at the new, and then the addition completes it.
# Writes the faulted run's status to $scratch/pub-at/CASE-FAULT-N.status.
converge_at() {
    local case=$1 fault=$2 n=$3 from=$4 want=$5 dir=$scratch/pub-at/$1-$2-$3 status=0 versions
    shift 5
    rm -rf "$dir" && mkdir -p "$dir"
    if [ -n "$from" ]; then cp -a "$from" "$dir/repo"; fi
    # The shell's own word of the kill goes with the run's.
    faulted "$fault" "$n" "$dir" --repository "$dir/repo" "$@" 2>>"$dir/shell.log" || status=$?
    # A tool's own helper (repo-add's mktemp, tar's gzip) may fail without
    # failing the tool; the run is then whole as it is.
    if [ "$status" = 0 ] && [ "$fault" = kill -o "$fault" = write-kill -o "$(tree_state "$dir/repo")" != "$want" ]; then
        fail "$case: the run whose call $n was made to $fault ends with status 0, not whole: $(tail -3 "$dir/log")"
    fi
    # A run that a tool failed says which, and what it said; one whose
    # write failed, what the system said, in one line.
    if [ "$status" != 0 ] && [ "$fault" = fail ]; then
        local tool
        tool=$(sed -n "s/^$n //p" "$dir/calls")
        tr -s ' \n' '  ' <"$dir/log" | grep -qF "$tool: failing on purpose" ||
            fail "$case: the run whose call $n ($tool) failed does not say what $tool said: $(tail -5 "$dir/log")"
    fi
    if [ "$fault" = write-fail ]; then
        [ "$status" = 1 ] && grep -q "^repository: .*Input/output error" "$dir/log" && [ "$(wc -l <"$dir/log")" = 1 ] ||
            fail "$case: the run whose write $n failed (status $status) does not say so in one line: $(tail -5 "$dir/log")"
    fi
    # A signing again that a failed tool did not stop has done its work,
    # and announcing the same key again is refused.
    if [ "$status" = 0 ] && [[ " $* " != *" --dist "* ]]; then
        echo "$status" >"$dir.status"
        rm -rf "$dir"
        return
    fi
    if [ "$case" = resign ]; then
        pub_resign "$dir/repo" --time="$pub_time" >"$dir/resign.log" 2>&1 ||
            fail "$case: signing again after call $n of an addition was made to $fault fails: $(tail -5 "$dir/resign.log")"
        versions=$(python3 "$root/tests/release/repository_state.py" --versions "$dir/repo") ||
            fail "$case: signing again after call $n of an addition was made to $fault leaves it broken: $versions"
        local v
        for v in "$version" "$newer_version"; do
            [ "$versions" != "apt $v-$revision rpm $v-$revision pacman $v-$revision latest $v" ] || break
        done
        [ "$versions" = "apt $v-$revision rpm $v-$revision pacman $v-$revision latest $v" ] ||
            fail "$case: signing again after call $n of an addition was made to $fault publishes part of a release: $versions"
    fi
    "$root/scripts/repository" --repository "$dir/repo" "$@" >"$dir/next.log" 2>&1 ||
        fail "$case: the run after one whose call $n was made to $fault fails: $(tail -5 "$dir/next.log")"
    python3 "$root/tests/release/repository_state.py" "$dir/repo" >/dev/null &&
        [ "$(tree_state "$dir/repo")" = "$want" ] ||
        fail "$case: after call $n was made to $fault, the next run leaves another tree than a run that nothing stopped: $(python3 "$root/tests/release/repository_state.py" --versions "$dir/repo"): $(diff <(tree_state "$dir/repo") <(echo "$want") | head -5)"
    [ ! -e "$dir/repo/.staging" ] || fail "$case: after call $n was made to $fault, .staging/ is left"
    if [[ " $* " == *" --dist "* ]]; then
        "$root/scripts/repository" --repository "$dir/repo" "$@" >"$dir/third.log" 2>&1 &&
            grep -q "nothing changed" "$dir/third.log" ||
            fail "$case: after call $n was made to $fault and the next run, a third does something again: $(tail -3 "$dir/third.log")"
    fi
    echo "$status" >"$dir.status"
    rm -rf "$dir"
}

# clients_see REPOSITORY: the version of ten that apt, dnf and pacman, each
# in a root of its own that trusts the repository's key, find in it, read
# as file: URLs: "apt V dnf V pacman V".
clients_see() {
    local repo=$1/public d=$scratch/pub-clients apt dnf pac
    rm -rf "$d" && mkdir -p "$d/apt" "$d/dnf/repos"
    echo "deb [signed-by=$repo/ten.gpg] file:$repo/deb stable main" >"$d/apt/sources.list"
    apt_alone "$d/apt" update --error-on=any >"$d/apt.log" 2>&1 || fail "apt-get update fails on $repo: $(cat "$d/apt.log")"
    apt=$(apt_alone "$d/apt" -s install ten 2>&1 | sed -n 's/^Inst ten (\([^ ]*\) .*/\1/p')
    sed "s|^baseurl=.*|baseurl=file://$repo/rpm|; s|^gpgkey=.*|gpgkey=file://$repo/ten.asc|" "$repo/ten.repo" >"$d/dnf/repos/ten.repo"
    dnf=$(timeout 300 dnf -y -q --installroot="$d/dnf" --releasever=1 --setopt=reposdir="$d/dnf/repos" \
        --setopt=skip_if_unavailable=False list --available ten 2>"$d/dnf.log" | awk '$1 ~ /^ten\./ { print $2 }')
    pacman_root "$d/pacman" x86_64 "$(printf '[ten]\nSigLevel = Required\nServer = file://%s/arch/$arch\n' "$repo")"
    pacman-key --gpgdir "$d/pacman/gnupg" --init >/dev/null 2>&1 &&
        pacman-key --gpgdir "$d/pacman/gnupg" --add "$repo/ten.asc" >/dev/null 2>&1 &&
        pacman-key --gpgdir "$d/pacman/gnupg" --lsign-key "$signing_key" >/dev/null 2>&1 || fail "pacman-key cannot trust the key"
    pacman_in "$d/pacman" -Sy >"$d/pacman.log" 2>&1 || fail "pacman -Sy fails on $repo: $(cat "$d/pacman.log")"
    pac=$(pacman_in "$d/pacman" -Si ten 2>/dev/null | sed -n 's/^Version *: //p')
    echo "apt ${apt:--} dnf ${dnf:--} pacman ${pac:--}"
}

# converge_all CASE FROM SEEN ARGUMENT...: scripts/repository ARGUMENT...
# on a copy of FROM, made once through the wrapped tools, then again with
# each of its tool calls killed, and with the last call of each tool failed,
# each followed by converge_at's runs. SEEN is the version that the indexes
# must name after it, which apt, dnf and pacman find.
converge_all() {
    local case=$1 from=$2 seen=$3 clean=$scratch/pub-at/clean calls writes want versions fault points n jobs
    shift 3
    jobs=$(nproc)
    rm -rf "$scratch/pub-at" && mkdir -p "$clean"
    if [ -n "$from" ]; then cp -a "$from" "$clean/repo"; fi
    faulted none 0 "$clean" --repository "$clean/repo" "$@" || fail "$case: a run through the wrapped tools fails: $(tail -5 "$clean/log")"
    calls=$(cat "$clean/count") writes=$(cat "$clean/writes")
    want=$(tree_state "$clean/repo")
    versions=$(python3 "$root/tests/release/repository_state.py" --versions "$clean/repo")
    [ "$versions" = "apt $seen-$revision rpm $seen-$revision pacman $seen-$revision latest $seen" ] ||
        fail "$case: the indexes do not name $seen: $versions"
    # What every next run below must reach, by its bytes, is what these
    # clients read, with apt's own checks of dates.
    versions=$(clients_see "$clean/repo")
    [ "$versions" = "apt $seen-$revision dnf $seen-$revision pacman $seen-$revision" ] ||
        fail "$case: apt, dnf and pacman do not find $seen: $versions"
    for fault in kill fail write-kill write-fail; do
        [ "$case" != resign ] || [ $fault = kill ] || [ $fault = write-kill ] || continue
        case $fault in
        kill) points=$(seq "$calls") ;;
        fail) points=$(awk '{ last[$2] = $1 } END { for (t in last) print last[t] }' "$clean/calls" | sort -n) ;;
        *) points=$(seq "$writes") ;;
        esac
        for n in $points; do
            converge_at "$case" "$fault" "$n" "$from" "$want" "$@" &
            while [ "$(jobs -pr | wc -l)" -ge "$jobs" ]; do wait -n; done
        done
        wait
        if [[ $fault == write-* ]]; then
            echo "$case: each of the $writes writes to the repository made to ${fault#write-}:" \
                "$(for n in $points; do printf ' %s=%s' "$n" "$(cat "$scratch/pub-at/$case-$fault-$n.status")"; done);" \
                "each next run completed it, naming $seen: ok"
        else
            echo "$case: $(echo $points | wc -w) of the $calls tool calls made to $fault:" \
                "$(for n in $points; do printf ' %s(%s)=%s' "$n" "$(sed -n "s/^$n //p" "$clean/calls")" \
                    "$(cat "$scratch/pub-at/$case-$fault-$n.status")"; done);" \
                "each next run completed it, naming $seen: ok"
        fi
    done
}

# Whatever tool call of a run is killed, the next run of the same command
# completes it: with status 0, and the tree that a run that nothing
# stopped makes, naming the new version, and nothing left in .staging/. The
# same where the last call of each tool fails instead. For the first
# release into an empty directory, a newer one, a key announced beside the
# signing key; and a signing again after an addition killed at each call,
# which must publish the release in every index or in none.
check_publishing_converges() {
    local base=$scratch/pub-base home=$scratch/gnupg-rotation next
    wrap_tools "$scratch/pub-wrap"
    converge_all first "" "$version" --signing-key "$signing_key" --dist "$pub/dist" --time "$pub_time"
    pub_repository "$base"
    converge_all newer "$base" "$newer_version" --signing-key "$signing_key" --dist "$newer_root/dist" --time "$pub_time"
    converge_all resign "$base" "$newer_version" --signing-key "$signing_key" --dist "$newer_root/dist" --time "$pub_time"
    rm -rf "$home" && cp -a "$GNUPGHOME" "$home" && rm -f "$home"/S.* "$home"/.#*
    GNUPGHOME=$home gpg --batch --quiet --passphrase '' --quick-gen-key 'rotation <rotation@ten.invalid>' ed25519 sign never 2>/dev/null
    next=$(GNUPGHOME=$home gpg --list-keys --with-colons rotation@ten.invalid | awk -F: '/^fpr:/ { print $10; exit }')
    GNUPGHOME=$home converge_all rotation "$base" "$version" --signing-key "$signing_key" --next-signing-key "$next" \
        --time "$pub_time"
    [ "$(gpg --show-keys --with-colons "$scratch/pub-at/clean/repo/public/ten.gpg" | grep -c '^pub:')" = 2 ] ||
        fail "rotation: ten.gpg does not hold the next key"
    GNUPGHOME=$home gpgconf --kill gpg-agent 2>/dev/null || true
}

# A table of inputs and trees that would break the repository for good,
# each refused before anything is written; and a release directory that a
# killed run or a hand left empty, which the next addition fills.
check_publishing_inputs() {
    local repo=$scratch/pub-inputs try=$scratch/pub-try now value home=$scratch/gnupg-next key before f
    pub_repository "$repo"
    now=$(date +%s)
    for value in "${now}000" 4300000000 "0$now" 99999999999999999999 1000 12.5 -1; do
        refused "--time=$value" "--time=$value is" "$repo" pub_add "$newer_root/dist" "$repo" --time="$value"
    done
    for value in 9999999999 999999999999999 3651 -1 007 1e3; do
        refused "--valid-days=$value" "--valid-days=$value is not a number of days from 1 to 3650" \
            "$repo" pub_add "$newer_root/dist" "$repo" --valid-days="$value"
    done

    # Keys that users' tools refuse, in a copy of the signing keyring.
    rm -rf "$home" && cp -a "$GNUPGHOME" "$home"
    rm -f "$home"/S.* "$home"/.#*
    local weak expired revoked good
    weak_home=$scratch/gnupg-weak
    rm -rf "$weak_home" && mkdir -m 700 "$weak_home"
    GNUPGHOME=$weak_home gpg --batch --quiet --passphrase '' --quick-gen-key 'weak <weak@ten.invalid>' rsa1024 sign never 2>/dev/null
    weak=$(GNUPGHOME=$weak_home gpg --list-keys --with-colons | awk -F: '/^fpr:/ { print $10; exit }')
    refused "an RSA-1024 signing key" "RSA of 1024 bits, which apt and sqv refuse" "$repo" \
        env GNUPGHOME="$weak_home" "$root/scripts/repository" --repository "$repo" --signing-key "$weak" \
        --dist "$newer_root/dist"
    GNUPGHOME=$weak_home gpgconf --kill gpg-agent 2>/dev/null || true
    GNUPGHOME=$home gpg --batch --quiet --passphrase '' --faked-system-time 20200101T000000 \
        --quick-gen-key 'expired <expired@ten.invalid>' ed25519 sign 1d 2>/dev/null
    expired=$(GNUPGHOME=$home gpg --list-keys --with-colons expired@ten.invalid | awk -F: '/^fpr:/ { print $10; exit }')
    GNUPGHOME=$home gpg --batch --quiet --passphrase '' --quick-gen-key 'revoked <revoked@ten.invalid>' ed25519 sign never 2>/dev/null
    revoked=$(GNUPGHOME=$home gpg --list-keys --with-colons revoked@ten.invalid | awk -F: '/^fpr:/ { print $10; exit }')
    sed 's/^:-----BEGIN/-----BEGIN/' "$home/openpgp-revocs.d/$revoked.rev" | GNUPGHOME=$home gpg --batch --quiet --import 2>/dev/null
    GNUPGHOME=$home gpg --batch --quiet --passphrase '' --quick-gen-key 'next <next@ten.invalid>' ed25519 sign never 2>/dev/null
    good=$(GNUPGHOME=$home gpg --list-keys --with-colons next@ten.invalid | awk -F: '/^fpr:/ { print $10; exit }')
    local cases=("$expired:is expired at" "$revoked:is revoked" "0123456789ABCDEF0123456789ABCDEF01234567:not one public key"
        "$signing_key:is the signing key")
    for key in "${cases[@]}"; do
        refused "--next-signing-key=${key%%:*}" "${key#*:}" "$repo" env GNUPGHOME="$home" \
            "$root/scripts/repository" --repository "$repo" --signing-key "$signing_key" \
            --next-signing-key "${key%%:*}" --dist "$newer_root/dist"
    done
    rm -rf "$try" && cp -a "$repo" "$try"
    GNUPGHOME=$home pub_resign "$try" --next-signing-key "$good" >"$scratch/pub.log" 2>&1 ||
        fail "announcing a next key fails: $(tail -5 "$scratch/pub.log")"
    refused "a next key announced already" "holds it already" "$try" env GNUPGHOME="$home" \
        "$root/scripts/repository" --repository "$try" --signing-key "$signing_key" --next-signing-key "$good"
    GNUPGHOME=$home gpgconf --kill gpg-agent 2>/dev/null || true

    # Trees: each case is a command that spoils a copy of the repository.
    local spoil outside=$scratch/pub-outside
    local trees=(
        "a symbolic link:mv releases $outside && ln -s $outside releases"
        "a symbolic link:mkdir -p $outside && mv deb/pool $outside/ && ln -s $outside/pool deb/pool"
        "a symbolic link:mv arch/x86_64 $outside && ln -s $outside arch/x86_64"
        "neither a regular file nor a directory:mkfifo deb/pool/main/t/ten/ten_9.9.9-1_amd64.deb"
        "releases/$newer_version is not a directory:echo not a release >releases/$newer_version"
        "releases/$version is not a whole release:rm releases/$version/SHA256SUMS.asc releases/$version/ten.json && mv releases/$version/SHA256SUMS releases/$version/SHA256SUMS.old"
        "releases/$version is not a whole release:rm releases/$version/ten.json"
        "not made by this program:mkdir ../.ten-repository.state"
        "not made by this program:rm ../.ten-repository.lock && mkdir ../.ten-repository.lock"
    )
    for spoil in "${trees[@]}"; do
        rm -rf "$try" "$outside" && cp -a "$repo" "$try"
        (cd "$try/public" && sh -c "${spoil#*:}") || fail "could not spoil the repository: ${spoil#*:}"
        before=$(snapshot "$scratch" | grep -F "$outside" || true)
        refused "a repository where ${spoil#*:}" "${spoil%%:*}" "$try" pub_add "$newer_root/dist" "$try"
        [ "$(snapshot "$scratch" | grep -F "$outside" || true)" = "$before" ] || fail "the run wrote outside the repository, through a link"
    done
    # An empty releases/<version>, as a hand or an older run may leave: filled.
    rm -rf "$try" && cp -a "$repo" "$try" && mkdir "$try/public/releases/$newer_version"
    pub_add "$newer_root/dist" "$try" >"$scratch/pub.log" 2>&1 || fail "adding to an empty releases/$newer_version fails: $(tail -5 "$scratch/pub.log")"
    for f in $(cd "$newer_root/dist" && ls); do
        cmp -s "$newer_root/dist/$f" "$try/public/releases/$newer_version/$f" || fail "releases/$newer_version/$f is not the release's"
    done
    whole "$try" "an empty releases/$newer_version filled"
    echo "an empty releases/$newer_version is filled with the release: ok"
}

# spoiled_copy FROM TO COMMAND: a copy of the repository FROM, with COMMAND
# run in its public/.
spoiled_copy() {
    rm -rf "$2" && cp -a "$1" "$2"
    (cd "$2/public" && sh -c "$3") || fail "could not spoil the repository: $3"
}

# A repository of both releases, at one time, for the cases below.
pub_two_releases() {
    pub_repository "$1"
    pub_add "$newer_root/dist" "$1" --time="$pub_time" >/dev/null || fail "adding $newer_version fails"
    whole "$1" "two releases"
}

# What the pools hold is what a verified release holds, or nothing is
# signed: a package of no release, an unsigned RPM in place of the
# release's, a damaged package and a damaged signature, each refused by a
# signing again and by an addition, naming it, with nothing changed.
check_publishing_foreign() {
    local base=$scratch/pub-foreign-base try=$scratch/pub-foreign spoil deb rpm pkg
    pub_two_releases "$base"
    deb=deb/pool/main/t/ten/$(package_of deb amd64 "$newer_root/build/dist/artefacts.tsv")
    rpm=rpm/$(package_of rpm amd64 "$newer_root/build/dist/artefacts.tsv")
    pkg=arch/x86_64/$(artefact pacman "" "$newer_root/build/dist/artefacts.tsv")
    local spoils=(
        "deb/pool/main/t/ten/ten_6.6.6-1_amd64.deb:cp $deb deb/pool/main/t/ten/ten_6.6.6-1_amd64.deb"
        "$rpm:rpmsign --delsign $rpm >/dev/null"
        "$deb:head -c 16 /dev/urandom | dd of=$deb bs=1 seek=1000 conv=notrunc status=none"
        "$pkg.sig:printf x | dd of=$pkg.sig bs=1 seek=20 conv=notrunc status=none"
        "releases/$newer_version/${pkg##*/}.sig:cp releases/$version/*.pkg.tar.zst.sig releases/$newer_version/${pkg##*/}.sig"
        "deb/pool/main/t/ten/notes:echo not a package >deb/pool/main/t/ten/notes"
    )
    for spoil in "${spoils[@]}"; do
        spoiled_copy "$base" "$try" "${spoil#*:}"
        refused "signing again, with ${spoil%%:*} spoilt" "${spoil%%:*}" "$try" pub_resign "$try"
        refused "adding $newer_version again, with ${spoil%%:*} spoilt" "${spoil%%:*}" "$try" \
            pub_add "$newer_root/dist" "$try"
    done
}

# Whatever is missing of what the repository should hold, a run makes
# again, an addition of a release there or a signing again: each pool file,
# each signature, each index, the keys, a by-hash/ and an edited ten.repo.
# At the same time, the tree is what it was; a release's directory that is
# gone is refused by a signing again, which cannot make it, and made again
# by the release's addition.
check_publishing_repairs() {
    local base=$scratch/pub-repairs-base try=$scratch/pub-repairs spoil want deb rpm pkg run lost
    pub_two_releases "$base"
    want=$(tree_state "$base")
    deb=deb/pool/main/t/ten/$(package_of deb amd64 "$newer_root/build/dist/artefacts.tsv")
    rpm=rpm/$(package_of rpm amd64 "$newer_root/build/dist/artefacts.tsv")
    pkg=arch/x86_64/$(artefact pacman "" "$newer_root/build/dist/artefacts.tsv")
    local spoils=("rm $deb" "rm $rpm" "rm $pkg" "rm $pkg.sig" "rm releases/$newer_version/${pkg##*/}.sig"
        "rm $pkg.sig releases/$newer_version/${pkg##*/}.sig" "rm deb/dists/stable/InRelease" "rm -r deb/dists"
        "rm arch/x86_64/ten.db" "rm rpm/repodata/repomd.xml" "rm releases/LATEST" "rm ten.asc"
        "sed -i 's/^gpgcheck=1/gpgcheck=0/' ten.repo" "touch $rpm"
        "rm -r deb/dists/stable/main/binary-amd64/by-hash")
    for spoil in "${spoils[@]}"; do
        for run in add resign; do
            spoiled_copy "$base" "$try" "$spoil"
            if [ $run = add ]; then
                pub_add "$newer_root/dist" "$try" --time="$pub_time" >"$scratch/pub.log" 2>&1
            else
                pub_resign "$try" --time="$pub_time" >"$scratch/pub.log" 2>&1
            fi || fail "after $spoil, $run fails: $(tail -3 "$scratch/pub.log")"
            whole "$try" "after $spoil, $run"
            # A deleted by-hash/ loses the old generations that it kept.
            lost=$(comm -23 <(sort <<<"$want") <(tree_state "$try" | sort))
            if [[ $spoil == *by-hash || $spoil == *deb/dists ]]; then lost=$(grep -v '/by-hash/' <<<"$lost" || true); fi
            [ -z "$lost" ] && [ -z "$(comm -13 <(sort <<<"$want") <(tree_state "$try" | sort))" ] ||
                fail "after $spoil, $run leaves another tree: $(diff <(echo "$want") <(tree_state "$try") | head -5)"
            pub_add "$newer_root/dist" "$try" --time="$pub_time" >"$scratch/pub.log" 2>&1 &&
                grep -q "nothing changed" "$scratch/pub.log" || fail "after $spoil and $run, a next run does something again"
        done
        echo "after $spoil: an addition and a signing again each make what the repository lacks: ok"
    done
    spoiled_copy "$base" "$try" "rm -r releases/$newer_version"
    refused "signing again with releases/$newer_version gone" "$deb: in no release that the repository holds" \
        "$try" pub_resign "$try"
    pub_add "$newer_root/dist" "$try" --time="$pub_time" >"$scratch/pub.log" 2>&1 || fail "adding $newer_version again fails"
    [ "$(tree_state "$try")" = "$want" ] || fail "adding $newer_version again does not make its directory again"
    echo "releases/$newer_version gone: refused by a signing again, and made again by its addition: ok"
}

# A machine whose clock is two years ahead signs a repository; at the right
# time, a run refuses it, naming both times, until it is told to replace
# the Date; a --time ahead of the clock is refused. apt, with its own
# defaults, refuses the future Date, and takes the Date replaced.
check_publishing_dates() {
    local repo=$scratch/pub-future d=$scratch/pub-future-apt ahead
    rm -rf "$repo"
    NO_FAKE_STAT=1 faketime -f +730d "$root/scripts/repository" --repository "$repo" --signing-key "$signing_key" \
        --dist "$pub/dist" >"$scratch/pub.log" 2>&1 || fail "a run with the clock two years ahead fails: $(cat "$scratch/pub.log")"
    ahead=$(release_date "$repo")
    [ "$ahead" -gt $(($(date +%s) + 700 * 86400)) ] || fail "faketime did not move the clock: Date is $ahead"
    refused "signing again at the right time" "the repository's Date is $(date -u -d "@$ahead" +%Y-%m-%d)" "$repo" \
        pub_resign "$repo"
    grep -qF "$(date -u +%Y-%m-%d)" "$scratch/pub.log" || fail "the refusal does not name the clock's time"
    refused "adding at the right time" "ahead of this machine's clock" "$repo" pub_add "$newer_root/dist" "$repo"
    refused "--time 22 hours ahead" "is not a time in whole seconds" "$repo" \
        pub_add "$newer_root/dist" "$repo" --time=$(($(date +%s) + 22 * 3600))
    rm -rf "$d" && mkdir -p "$d"
    echo "deb [signed-by=$repo/public/ten.gpg] file:$repo/public/deb stable main" >"$d/sources.list"
    if apt_alone "$d" update --error-on=any >"$scratch/pub-apt.log" 2>&1; then fail "apt takes a Date two years ahead"; fi
    # apt 2.6 (Debian 12's) refuses the Date; apt 3.0 (Debian 13's) has sqv
    # refuse the signature made at that time first.
    grep -Eq "not valid yet|Not live until" "$scratch/pub-apt.log" ||
        fail "apt refuses the future Date, but not as such: $(cat "$scratch/pub-apt.log")"
    pub_resign "$repo" --replace-future-date >"$scratch/pub.log" 2>&1 || fail "--replace-future-date fails: $(cat "$scratch/pub.log")"
    [ "$(release_date "$repo")" -le $(($(date +%s) + 60)) ] || fail "--replace-future-date left Date ahead"
    apt_alone "$d" update --error-on=any >"$scratch/pub-apt.log" 2>&1 || fail "apt refuses the Date replaced: $(cat "$scratch/pub-apt.log")"
    echo "a Date two years ahead: refused, naming both times, until --replace-future-date, which apt then takes: ok"
}

# Any path is taken as it is: one that holds a pattern, a ;, a backslash or
# a newline, and one of 1,100 characters, each made, added to again and
# signed again, whole, with nothing written beside it.
check_publishing_paths() {
    local top=$scratch/pub-paths name repo long
    long=$(printf "%0200d/" 1 2 3 4 5 | tr 0 l)
    for name in "a[1]" "a;b" 'b\x' $'new\nline' "$long"; do
        rm -rf "$top" && mkdir -p "$top"
        repo=$top/$name/repo
        mkdir -p "$top/$name"
        pub_add "$pub/dist" "$repo" --time="$pub_time" >"$scratch/pub.log" 2>&1 || fail "a repository at $repo fails: $(tail -3 "$scratch/pub.log")"
        whole "$repo" "a repository at $repo"
        pub_add "$pub/dist" "$repo" >"$scratch/pub.log" 2>&1 && grep -q "nothing changed" "$scratch/pub.log" ||
            fail "a repository at $repo: adding again does something: $(tail -3 "$scratch/pub.log")"
        pub_add "$newer_root/dist" "$repo" >"$scratch/pub.log" 2>&1 && pub_resign "$repo" >>"$scratch/pub.log" 2>&1 ||
            fail "a repository at $repo: a newer release or signing again fails: $(tail -3 "$scratch/pub.log")"
        whole "$repo" "a repository at $repo, signed again"
        [ "$(cd "$top" && find . -mindepth 1 -maxdepth 1 -printf x)" = x ] && [ "$(ls -A "$top/$name")" = repo ] ||
            fail "a repository at $repo wrote beside it: $(cd "$top" && find . -maxdepth 2)"
    done
    echo "repositories at paths with [, ;, \\, a newline and ${#long} characters: made, added to, signed again: ok"
}

# The repository on a file system of its own (a tmpfs, as /srv or a volume
# may be), too full and then not; and written under umask 077, which must
# not take it away from a web server running as another user.
check_publishing_filesystems() {
    local mnt=$scratch/pub-tmpfs repo=$scratch/pub-umask bad
    mkdir -p "$mnt"
    unshare --mount --propagation private bash -c '
        set -e
        mount -t tmpfs -o size=512k ten-repo "$1"
        add() { "$4/scripts/repository" --repository "$1/repo" --signing-key "$2" --dist "$3"; }
        if add "$1" "$2" "$3" "$4" >"$5/pub-full.log" 2>&1; then echo "a full disk: not refused"; exit 1; fi
        grep -q "the disk is full" "$5/pub-full.log" || { echo "a full disk: refused without saying so: $(tail -5 "$5/pub-full.log")"; exit 1; }
        [ -z "$(ls -A "$1")" ] || { echo "a full disk: the refused run wrote $(ls -A "$1")"; exit 1; }
        mount -o remount,size=64m ten-repo "$1"
        add "$1" "$2" "$3" "$4" >"$5/pub-full.log" 2>&1 || { echo "a tmpfs with room: $(tail -5 "$5/pub-full.log")"; exit 1; }
        add "$1" "$2" "$6" "$4" >"$5/pub-full.log" 2>&1 || { echo "a newer release on a tmpfs: $(tail -5 "$5/pub-full.log")"; exit 1; }
        python3 "$4/tests/release/repository_state.py" --versions "$1/repo"
        ' sh "$mnt" "$signing_key" "$pub/dist" "$root" "$scratch" "$newer_root/dist" >"$scratch/pub-tmpfs.log" 2>&1 ||
        fail "a repository on a tmpfs: $(tail -5 "$scratch/pub-tmpfs.log")"
    grep -qx "apt $newer_version-$revision rpm $newer_version-$revision pacman $newer_version-$revision latest $newer_version" \
        "$scratch/pub-tmpfs.log" || fail "a repository on a tmpfs does not name $newer_version: $(cat "$scratch/pub-tmpfs.log")"
    echo "a repository on a tmpfs: refused while the disk is full, saying so, then made and added to: ok"

    # A file system without RENAME_EXCHANGE, as some FUSE mounts are: a
    # renameat2 that says EINVAL, preloaded.
    printf '%s\n' '#include <errno.h>' \
        'int renameat2(int a, const char *b, int c, const char *d, unsigned e) { errno = EINVAL; return -1; }' \
        >"$scratch/no-exchange.c"
    cc -shared -fPIC -o "$scratch/no-exchange.so" "$scratch/no-exchange.c" || fail "cannot build the renameat2 shim"
    pub_repository "$repo"
    LD_PRELOAD=$scratch/no-exchange.so pub_add "$newer_root/dist" "$repo" >"$scratch/pub.log" 2>&1 ||
        fail "adding a release where renameat2 cannot exchange fails: $(tail -5 "$scratch/pub.log")"
    [ "$(python3 "$root/tests/release/repository_state.py" --versions "$repo")" = \
        "apt $newer_version-$revision rpm $newer_version-$revision pacman $newer_version-$revision latest $newer_version" ] ||
        fail "where renameat2 cannot exchange, the indexes do not name $newer_version"
    echo "where renameat2 cannot exchange, the trees are renamed into place: ok"

    # A part of the tree that this user cannot write (as a user finds the
    # files that root once made there; read-only, as root can write all
    # else): refused before anything is written, naming it.
    pub_repository "$repo"
    refused "a subtree that this user cannot write" "not writable by this user: $repo/public/releases/$version" "$repo" \
        unshare --mount --propagation private sh -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" "$1" &&
            "$5/scripts/repository" --repository "$2" --signing-key "$3" --dist "$4"' \
        sh "$repo/public/releases/$version" "$repo" "$signing_key" "$newer_root/dist" "$root"

    rm -rf "$repo"
    (umask 077 && pub_add "$pub/dist" "$repo" >/dev/null && pub_add "$newer_root/dist" "$repo" >/dev/null) ||
        fail "adding releases under umask 077 fails"
    bad=$(find "$repo" -type d ! -perm 755 -print -o -type f ! -perm 644 -print)
    [ -z "$bad" ] || fail "under umask 077, these are not 0755 or 0644: $bad"
    whole "$repo" "made under umask 077"
    echo "under umask 077, every directory is 0755 and every file 0644: ok"
}

# apt_alone DIR ARGS...: this machine's apt-get with apt's own defaults, not
# this machine's configuration (which may turn its checks of dates off),
# with DIR its only source list, state and cache, for amd64.
apt_alone() {
    local d=$1
    shift
    mkdir -p "$d/state/lists/partial" "$d/cache/archives/partial" "$d/parts" && touch "$d/status" "$d/main.conf"
    printf 'Dir::Etc::main "%s/main.conf";\nDir::Etc::parts "%s/parts";\n' "$d" "$d" >"$d/apt.conf"
    APT_CONFIG=$d/apt.conf timeout 300 apt-get -q -o Dir::Etc::sourcelist="$d/sources.list" -o Dir::Etc::sourceparts=- -o Dir::State="$d/state" \
        -o Dir::Cache="$d/cache" -o Dir::State::status="$d/status" -o APT::Sandbox::User=root -o Debug::NoLocking=1 \
        -o APT::Architecture=amd64 -o APT::Architectures=amd64 "$@"
}

# mid_update_server REPOSITORY NAME[:N] [COMMAND...]: serves REPOSITORY/public,
# running COMMAND after the Nth time it served NAME (see
# mid_update_server.py), until stop_mid_update_server; sets server and
# port.
mid_update_server() {
    rm -f "$scratch/pub-mid-port"
    python3 "$root/tests/release/mid_update_server.py" "$1/public" "$2" "$scratch/pub-mid-port" "${@:3}" \
        2>"$scratch/pub-mid-server.log" &
    server=$!
    for _ in $(seq 50); do [ -s "$scratch/pub-mid-port" ] && break; sleep 0.1; done
    port=$(cat "$scratch/pub-mid-port") || fail "the mid-update server did not start: $(cat "$scratch/pub-mid-server.log")"
}

stop_mid_update_server() {
    [ -z "${server:-}" ] || kill "$server" 2>/dev/null || true
    [ -z "${server:-}" ] || wait "$server" 2>/dev/null || true
    # Once: a PID killed before may be another process's by now.
    server=""
}

# mid_update_dnf ROOT ARGS...: dnf in a root of its own, with the
# repository's ten.repo pointed at the server.
mid_update_dnf() {
    local d=$1
    shift
    mkdir -p "$d/repos"
    sed "s|^baseurl=.*|baseurl=http://127.0.0.1:$port/rpm|; s|^gpgkey=.*|gpgkey=file://$scratch/pub-mid-base/public/ten.asc|" \
        "$scratch/pub-mid-base/public/ten.repo" >"$d/repos/ten.repo"
    timeout 300 dnf -y -q --installroot="$d" --releasever=1 --setopt=reposdir="$d/repos" --setopt=skip_if_unavailable=False "$@"
}

# A client in the middle of an update: a server that adds the newer
# release once it has served InRelease (or, the last time that a new dnf
# fetches it, repomd.xml.asc), before it answers the next request. apt and
# dnf must end with status 0, each seeing the state whose index it read.
check_publishing_mid_update() {
    local base=$scratch/pub-mid-base repo=$scratch/pub-mid trigger port server d times
    pub_repository "$base"
    # How often a new dnf fetches repomd.xml.asc (again, once it has
    # imported the key).
    mid_update_server "$base" none:0
    mid_update_dnf "$scratch/pub-mid-count" makecache >/dev/null 2>&1 || fail "dnf makecache fails: $(cat "$scratch/pub-mid-server.log")"
    stop_mid_update_server
    times=$(grep -c 'GET /rpm/repodata/repomd.xml.asc ' "$scratch/pub-mid-server.log")
    for trigger in InRelease "repomd.xml.asc:$times"; do
        rm -rf "$repo" && cp -a "$base" "$repo"
        mid_update_server "$repo" "$trigger" \
            "$root/scripts/repository" --repository "$repo" --signing-key "$signing_key" --dist "$newer_root/dist"
        if [ $trigger = InRelease ]; then
            d=$scratch/pub-mid-apt && rm -rf "$d" && mkdir -p "$d"
            echo "deb [signed-by=$base/public/ten.gpg] http://127.0.0.1:$port/deb stable main" >"$d/sources.list"
            apt_alone "$d" update --error-on=any >"$scratch/pub-mid.log" 2>&1 ||
                fail "apt-get update in the middle of an update fails: $(cat "$scratch/pub-mid.log")"
            seen=$(apt_alone "$d" -s install ten 2>&1 | sed -n 's/^Inst ten (\([^ ]*\) .*/\1/p')
        else
            d=$scratch/pub-mid-dnf && rm -rf "$d"
            mid_update_dnf "$d" makecache >"$scratch/pub-mid.log" 2>&1 ||
                fail "dnf makecache in the middle of an update fails: $(cat "$scratch/pub-mid.log")"
            seen=$(mid_update_dnf "$d" -C list --available ten 2>/dev/null | awk '$1 ~ /^ten\./ { print $2 }')
        fi
        stop_mid_update_server
        grep -q "ten $newer_version added" "$scratch/pub-mid-server.log" ||
            fail "the server did not add $newer_version after serving $trigger: $(tail -5 "$scratch/pub-mid-server.log")"
        [ "$seen" = "$version-$revision" ] || fail "a client that read the old $trigger sees ten ${seen:-nowhere}, not $version-$revision"
        echo "a client that read ${trigger%:*} just before the newer release was added: status 0, and it sees $seen, whole: ok"
    done
}
