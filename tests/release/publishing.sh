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
    (cd "$clone" && cmake -DTEN_TARGETS=musl -DTEN_SIGNING_KEY="$signing_key" -DTEN_RELEASE_URL="$release_url" \
        "$@" -P scripts/release.cmake)
}

# pub_add DIST REPOSITORY [OPTION...]: adds a release made before.
pub_add() {
    cmake -DTEN_REPOSITORY="$2" -DTEN_SIGNING_KEY="$signing_key" -DDIST="$1" "${@:3}" \
        -P "$root/packaging/repository/repository.cmake"
}

# pub_repository DIR: a new repository holding the first release, the
# same bytes each time.
pub_repository() {
    rm -rf "$1"
    pub_add "$pub/dist" "$1" -DTEN_RELEASE_URL="$release_url" -DTEN_REPOSITORY_TIME="$pub_time" >/dev/null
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
release_date() { date -u -d "$(sed -n 's/^Date: //p' "$1/deb/dists/stable/Release")" +%s; }

check_publishing() {
    step "publishing: what a release does to what is published"
    need newer_release
    pub=$scratch/pub pub_time=$(date +%s)
    local repo=$scratch/pub-repo other=$scratch/pub-other clone=$scratch/pub-changed bad
    pub_clone "$pub"
    pub_release "$pub" >/dev/null

    # --- what the repository is, and what may not be one ---
    refused "a repository inside dist/" "which the release removes" "$pub/dist" \
        pub_release "$pub" -DTEN_REPOSITORY=dist/repo
    mkdir -p "$other/deb/dists/stable/contrib"
    echo "someone else's" >"$other/deb/dists/stable/contrib/notes"
    refused "a directory that the release did not make" "no .ten-repository says" "$other" \
        pub_release "$pub" -DTEN_REPOSITORY="$other"
    refused "the same, added alone" "no .ten-repository says" "$other" pub_add "$pub/dist" "$other"

    # --- what is published stays ---
    pub_repository "$repo"
    whole "$repo" "a new repository"
    before=$(snapshot "$repo")
    pub_add "$pub/dist" "$repo" -DTEN_RELEASE_URL="$release_url" >"$scratch/pub.log" 2>&1 || fail "adding a release again fails"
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
    (cd "$clone" && cmake -DTEN_TARGETS=musl -P scripts/release.cmake >/dev/null)
    rm -rf "$scratch/pub-unsigned-repo"
    refused "an unsigned release" "is not a signed release" "$repo" pub_add "$clone/dist" "$repo"
    local expired
    expired=$(new_key "$scratch/gnupg-expired" 'expired <expired@ten.invalid>' --faked-system-time 20200101T000000 |
        tail -1)
    GNUPGHOME=$scratch/gnupg-expired gpg --batch --quiet --faked-system-time 20200101T000000 \
        --quick-set-expire "$expired" 1d 2>/dev/null
    refused "an expired key" "is expired at 2020-01-02T" "$pub/dist" \
        env GNUPGHOME="$scratch/gnupg-expired" cmake -DTEN_TARGETS=musl -DTEN_SIGNING_KEY="$expired" \
        -DTEN_REPOSITORY="$repo" -P "$pub/scripts/release.cmake"
    refused "an expired key, signing the repository alone" "is expired at 2020-01-02T" "$repo" \
        env GNUPGHOME="$scratch/gnupg-expired" cmake -DTEN_REPOSITORY="$repo" -DTEN_SIGNING_KEY="$expired" \
        -P "$root/packaging/repository/repository.cmake"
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
    for what in "$pub/scripts/release.cmake" "$root/packaging/repository/repository.cmake"; do
        refused "a key with a passphrase and no terminal (${what##*/})" "gpg had no terminal to ask on" "$repo" \
            env -C "$pub" GNUPGHOME="$locked_home" setsid -w unshare --mount --propagation private sh -c '
                mount -t tmpfs ten-dev /dev && mknod -m 666 /dev/null c 1 3 && mkdir -m 1777 /dev/shm || exit 0
                cmake -DTEN_TARGETS=musl -DTEN_REPOSITORY="$1" -DTEN_SIGNING_KEY="$2" -P "$3" </dev/null
                status=$?
                [ -c /dev/null ] || { echo "/dev/null is no longer a device"; exit 0; }
                exit $status' sh "$repo" "$locked" "$what"
    done
    GNUPGHOME=$locked_home gpgconf --kill gpg-agent 2>/dev/null || true
    # A target whose toolchain this host lacks, as Debian 13 lacks mips64el's.
    pub_clone "$clone"
    sed -i '/^musl /s/ musl-tools\([, ]\)/ musl-tools,ten-no-such-package\1/' "$clone/cmake/targets.txt"
    grep -q "musl-tools,ten-no-such-package" "$clone/cmake/targets.txt" || fail "the test did not change the table"
    git -C "$clone" -c user.name=ten -c user.email=ten@example.org commit --quiet -am "a target that cannot be built here"
    refused "a target whose packages this host lacks" "musl (needs ten-no-such-package)" "$clone" \
        env -C "$clone" cmake -DTEN_TARGETS=musl -P scripts/release.cmake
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
            pub_release "$pub" -DTEN_RELEASE_URL="$bad"
        refused "TEN_RELEASE_URL=$bad, adding alone" "is not a plain http(s) address" "$repo" \
            pub_add "$newer_root/dist" "$repo" -DTEN_RELEASE_URL="$bad"
    done
    cp "$repo/ten.sources" "$repo/ten.repo" "$scratch/"
    pub_add "$newer_root/dist" "$repo" >/dev/null || fail "adding a newer release without an address fails"
    cmp -s "$repo/ten.sources" "$scratch/ten.sources" && cmp -s "$repo/ten.repo" "$scratch/ten.repo" ||
        fail "adding a release without TEN_RELEASE_URL changed the addresses in ten.sources or ten.repo"
    whole "$repo" "a newer release added"
    echo "a release added without an address keeps the addresses: ok"

    # --- time: Date never goes backwards; Valid-Until follows it ---
    local later older now
    now=$(date +%s)
    rm -rf "$scratch/pub-dated"
    pub_add "$newer_root/dist" "$scratch/pub-dated" -DTEN_REPOSITORY_TIME="$now" >/dev/null
    later=$(release_date "$scratch/pub-dated")
    pub_add "$pub/dist" "$scratch/pub-dated" -DTEN_REPOSITORY_TIME=$((now - 1000)) >/dev/null
    older=$(release_date "$scratch/pub-dated")
    [ "$older" -ge "$later" ] || fail "adding an older release moved Date back from $later to $older"
    tar -xzOf "$scratch/pub-dated/arch/x86_64/ten.db" | grep -qx "$newer_version-$revision" ||
        fail "adding an older release put it in pacman's database in place of $newer_version"
    [ "$(date -u -d "$(sed -n 's/^Valid-Until: //p' "$scratch/pub-dated/deb/dists/stable/Release")" +%s)" = \
        $((older + 90 * 86400)) ] || fail "Valid-Until is not 90 days after Date"
    cmake -DTEN_REPOSITORY="$scratch/pub-dated" -DTEN_SIGNING_KEY="$signing_key" -DTEN_REPOSITORY_TIME=$((now + 3600)) \
        -P packaging/repository/repository.cmake >/dev/null || fail "signing the repository again fails"
    [ "$(release_date "$scratch/pub-dated")" = $((now + 3600)) ] || fail "signing again did not renew Date"
    whole "$scratch/pub-dated" "signed again"
    echo "Date never goes backwards, Valid-Until is 90 days on, and signing again renews them: ok"

    check_publishing_atomic "$scratch/pub-atomic"
    check_publishing_converges
    check_publishing_inputs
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
        setsid cmake -DTEN_REPOSITORY="$repo" -DTEN_SIGNING_KEY="$signing_key" -DDIST="$newer_root/dist" \
            -P "$root/packaging/repository/repository.cmake" >/dev/null 2>&1 &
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
    grep -q "Valid-Until" "$repo/deb/dists/stable/Release" || fail "two runs at once left no Valid-Until"
    ! grep -q " Release$" "$repo/deb/dists/stable/Release" || fail "Release lists itself"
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
    (cd "$clone" && GNUPGHOME=$home TEN_AUTHENTICODE_PASSWORD=$passphrase cmake -DTEN_TARGETS="musl;mingw" \
        -DTEN_SIGNING_KEY="$young" -DTEN_MAINTAINER="Ten; the authors <ten@example.org>" \
        -DTEN_AUTHENTICODE_CERT="$scratch/authenticode/sign.pem" -DTEN_AUTHENTICODE_KEY="$scratch/authenticode/sign.key" \
        -DTEN_REPOSITORY="$scratch/pub-young-repo" -P scripts/release.cmake >"$scratch/pub.log" 2>&1) ||
        fail "a release from a path with a space, with a young key and a ; in the maintainer fails: $(tail -20 "$scratch/pub.log")"
    local rpm
    rpm=$clone/dist/$(package_of rpm amd64 "$clone/build/dist/artefacts.tsv")
    [ "$(rpm -qp --qf '%{PACKAGER}' "$rpm")" = "Ten; the authors <ten@example.org>" ] ||
        fail "the RPM does not name the maintainer with its ;"
    grep -qx "Maintainer: Ten; the authors <ten@example.org>" "$scratch/pub-young-repo/deb/dists/stable/main/binary-amd64/Packages" ||
        fail "apt's Packages does not name the maintainer with its ;"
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
publishing_tools=(apt-ftparchive createrepo_c date df echo find gpg gpgv gzip mktemp python3 repo-add rpmkeys tar touch)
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
}

# faulted WRAP FAULT N DIR DIST REPOSITORY [OPTION...]: pub_add through the
# wrapped tools, counting in DIR, in a process group of its own, with the
# Nth call faulted; its status, its output in DIR/log.
faulted() {
    local wrap=$1 fault=$2 n=$3 dir=$4
    mkdir -p "$dir" && rm -f "$dir/count" "$dir/calls"
    env PATH="$wrap:$PATH" TEN_FAULT_DIR="$dir" TEN_FAULT="$fault" TEN_FAULT_AT="$n" setsid -w cmake \
        -DTEN_REPOSITORY="$6" -DTEN_SIGNING_KEY="$signing_key" -DDIST="$5" "${@:7}" \
        -P "$root/packaging/repository/repository.cmake" >"$dir/log" 2>&1
}

# converge_at CASE FAULT N FROM DIST WANT: a copy of FROM (or an empty
# directory), the addition of DIST with call N faulted, then a run without
# faults, which must end with status 0, with indexes WANT and no .staging/;
# a third run must find nothing to do. Writes the faulted run's status to
# $scratch/pub-at/CASE-FAULT-N.status.
converge_at() {
    local case=$1 fault=$2 n=$3 from=$4 dist=$5 want=$6 dir=$scratch/pub-at/$1-$2-$3 status=0
    rm -rf "$dir" && mkdir -p "$dir"
    if [ -n "$from" ]; then cp -a "$from" "$dir/repo"; fi
    faulted "$scratch/pub-wrap" "$fault" "$n" "$dir" "$dist" "$dir/repo" -DTEN_REPOSITORY_TIME="$pub_time" || status=$?
    # A tool's own helper (repo-add's mktemp, tar's gzip) may fail without
    # failing the tool; the run is then whole as it is.
    if [ "$status" = 0 ] && [ "$fault" = kill -o "$(python3 "$root/tests/release/repository_state.py" "$dir/repo")" != "$want" ]; then
        fail "$case: the run whose call $n was made to $fault ends with status 0, not whole: $(tail -3 "$dir/log")"
    fi
    # A run that a tool failed says which, and what it said.
    if [ "$status" != 0 ] && [ "$fault" = fail ]; then
        local tool
        tool=$(sed -n "s/^$n //p" "$dir/calls")
        tr -s ' \n' '  ' <"$dir/log" | grep -qF "$tool: failing on purpose" ||
            fail "$case: the run whose call $n ($tool) failed does not say what $tool said: $(tail -5 "$dir/log")"
    fi
    pub_add "$dist" "$dir/repo" -DTEN_REPOSITORY_TIME="$pub_time" >"$dir/next.log" 2>&1 ||
        fail "$case: the run after one whose call $n was made to $fault fails: $(tail -5 "$dir/next.log")"
    [ "$(python3 "$root/tests/release/repository_state.py" "$dir/repo")" = "$want" ] ||
        fail "$case: after call $n was made to $fault, the next run leaves other indexes than an addition that nothing stopped: $(python3 "$root/tests/release/repository_state.py" --versions "$dir/repo")"
    [ ! -e "$dir/repo/.staging" ] || fail "$case: after call $n was made to $fault, .staging/ is left"
    pub_add "$dist" "$dir/repo" -DTEN_REPOSITORY_TIME="$pub_time" >"$dir/third.log" 2>&1 &&
        grep -q "nothing changed" "$dir/third.log" ||
        fail "$case: after call $n was made to $fault and the next run, a third does something again: $(tail -3 "$dir/third.log")"
    echo "$status" >"$dir.status"
    rm -rf "$dir"
}

# clients_see REPOSITORY: the version of ten that apt, dnf and pacman, each
# in a root of its own that trusts the repository's key, find in it, read
# as file: URLs: "apt V dnf V pacman V".
clients_see() {
    local repo=$1 d=$scratch/pub-clients apt dnf pac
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

# Whatever tool call of an addition is killed, the next run completes it:
# with status 0, and a repository whose indexes are those of an addition
# that nothing stopped, naming the new version, and nothing left in
# .staging/. The same where the last call of each tool fails instead. Both
# for the first release into an empty directory, and for a newer one.
check_publishing_converges() {
    local base=$scratch/pub-base calls fault n want versions case from dist seen points jobs
    jobs=$(nproc)
    wrap_tools "$scratch/pub-wrap"
    for case in first newer; do
        rm -rf "$base" "$scratch/pub-at" && mkdir -p "$scratch/pub-at"
        if [ $case = first ]; then
            from="" dist=$pub/dist seen=$version
        else
            pub_repository "$base"
            from=$base dist=$newer_root/dist seen=$newer_version
        fi
        local clean=$scratch/pub-at/clean
        mkdir -p "$clean" && if [ -n "$from" ]; then cp -a "$from" "$clean/repo"; fi
        faulted "$scratch/pub-wrap" none 0 "$clean" "$dist" "$clean/repo" -DTEN_REPOSITORY_TIME="$pub_time" ||
            fail "$case: an addition through the wrapped tools fails: $(tail -5 "$clean/log")"
        calls=$(cat "$clean/count")
        want=$(python3 "$root/tests/release/repository_state.py" "$clean/repo") || fail "$case: not whole: $want"
        versions=$(python3 "$root/tests/release/repository_state.py" --versions "$clean/repo")
        [ "$versions" = "apt $seen-$revision rpm $seen-$revision pacman $seen-$revision latest $seen" ] ||
            fail "$case: the indexes do not name $seen: $versions"
        # What every next run below must reach, by the digests of its
        # indexes, is what these clients read.
        versions=$(clients_see "$clean/repo")
        [ "$versions" = "apt $seen-$revision dnf $seen-$revision pacman $seen-$revision" ] ||
            fail "$case: apt, dnf and pacman do not find $seen: $versions"
        for fault in kill fail; do
            if [ $fault = kill ]; then
                points=$(seq "$calls")
            else
                points=$(awk '{ last[$2] = $1 } END { for (t in last) print last[t] }' "$clean/calls" | sort -n)
            fi
            for n in $points; do
                converge_at "$case" "$fault" "$n" "$from" "$dist" "$want" &
                while [ "$(jobs -pr | wc -l)" -ge "$jobs" ]; do wait -n; done
            done
            wait
            echo "$case release: $(echo $points | wc -w) of the $calls tool calls of an addition made to $fault:" \
                "$(for n in $points; do printf ' %s(%s)=%s' "$n" "$(sed -n "s/^$n //p" "$clean/calls")" \
                    "$(cat "$scratch/pub-at/$case-$fault-$n.status")"; done);" \
                "each next run completed it, naming $seen: ok"
        done
    done
}

# A table of inputs and trees that would break the repository for good,
# each refused before anything is written; and a release directory that a
# killed run or a hand left empty, which the next addition fills.
check_publishing_inputs() {
    local repo=$scratch/pub-inputs try=$scratch/pub-try now value home=$scratch/gnupg-next key before f
    pub_repository "$repo"
    now=$(date +%s)
    for value in "${now}000" 4300000000 "0$now" 99999999999999999999 1000 12.5 -1; do
        refused "TEN_REPOSITORY_TIME=$value" "TEN_REPOSITORY_TIME=$value is" "$repo" \
            pub_add "$newer_root/dist" "$repo" -DTEN_REPOSITORY_TIME="$value"
    done
    for value in 9999999999 999999999999999 3651 -1 007 1e3; do
        refused "TEN_REPOSITORY_VALID_DAYS=$value" "TEN_REPOSITORY_VALID_DAYS=$value is not a number of days from 1 to 3650" \
            "$repo" pub_add "$newer_root/dist" "$repo" -DTEN_REPOSITORY_VALID_DAYS="$value"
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
        env GNUPGHOME="$weak_home" cmake -DTEN_REPOSITORY="$repo" -DTEN_SIGNING_KEY="$weak" -DDIST="$newer_root/dist" \
        -P "$root/packaging/repository/repository.cmake"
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
        refused "TEN_NEXT_SIGNING_KEY=${key%%:*}" "${key#*:}" "$repo" env GNUPGHOME="$home" \
            cmake -DTEN_REPOSITORY="$repo" -DTEN_SIGNING_KEY="$signing_key" -DTEN_NEXT_SIGNING_KEY="${key%%:*}" \
            -DDIST="$newer_root/dist" -P "$root/packaging/repository/repository.cmake"
    done
    rm -rf "$try" && cp -a "$repo" "$try"
    GNUPGHOME=$home cmake -DTEN_REPOSITORY="$try" -DTEN_SIGNING_KEY="$signing_key" -DTEN_NEXT_SIGNING_KEY="$good" \
        -P "$root/packaging/repository/repository.cmake" >"$scratch/pub.log" 2>&1 || fail "announcing a next key fails: $(tail -5 "$scratch/pub.log")"
    refused "a next key announced already" "holds it already" "$try" env GNUPGHOME="$home" \
        cmake -DTEN_REPOSITORY="$try" -DTEN_SIGNING_KEY="$signing_key" -DTEN_NEXT_SIGNING_KEY="$good" \
        -P "$root/packaging/repository/repository.cmake"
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
    )
    for spoil in "${trees[@]}"; do
        rm -rf "$try" "$outside" && cp -a "$repo" "$try"
        (cd "$try" && sh -c "${spoil#*:}") || fail "could not spoil the repository: ${spoil#*:}"
        before=$(snapshot "$scratch" | grep -F "$outside" || true)
        refused "a repository where ${spoil#*:}" "${spoil%%:*}" "$try" pub_add "$newer_root/dist" "$try"
        [ "$(snapshot "$scratch" | grep -F "$outside" || true)" = "$before" ] || fail "the run wrote outside the repository, through a link"
    done
    # An empty releases/<version>, as a hand or an older run may leave: filled.
    rm -rf "$try" && cp -a "$repo" "$try" && mkdir "$try/releases/$newer_version"
    pub_add "$newer_root/dist" "$try" >"$scratch/pub.log" 2>&1 || fail "adding to an empty releases/$newer_version fails: $(tail -5 "$scratch/pub.log")"
    for f in $(cd "$newer_root/dist" && ls); do
        cmp -s "$newer_root/dist/$f" "$try/releases/$newer_version/$f" || fail "releases/$newer_version/$f is not the release's"
    done
    whole "$try" "an empty releases/$newer_version filled"
    echo "an empty releases/$newer_version is filled with the release: ok"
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
        add() { cmake -DTEN_REPOSITORY="$1/repo" -DTEN_SIGNING_KEY="$2" -DDIST="$3" -P "$4/packaging/repository/repository.cmake"; }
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
    refused "a subtree that this user cannot write" "not writable by this user: $repo/releases/$version" "$repo" \
        unshare --mount --propagation private sh -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" "$1" &&
            cmake -DTEN_REPOSITORY="$2" -DTEN_SIGNING_KEY="$3" -DDIST="$4" -P "$5/packaging/repository/repository.cmake"' \
        sh "$repo/releases/$version" "$repo" "$signing_key" "$newer_root/dist" "$root"

    rm -rf "$repo"
    (umask 077 && pub_add "$pub/dist" "$repo" >/dev/null && pub_add "$newer_root/dist" "$repo" >/dev/null) ||
        fail "adding releases under umask 077 fails"
    bad=$(find "$repo" -type d ! -perm 755 -print -o -type f ! -perm 644 -print)
    [ -z "$bad" ] || fail "under umask 077, these are not 0755 or 0644: $bad"
    whole "$repo" "made under umask 077"
    echo "under umask 077, every directory is 0755 and every file 0644: ok"
}

# apt_alone DIR ARGS...: this machine's apt-get, with DIR its only source
# list, state and cache, for amd64.
apt_alone() {
    local d=$1
    shift
    mkdir -p "$d/state/lists/partial" "$d/cache/archives/partial" && touch "$d/status"
    timeout 300 apt-get -q -o Dir::Etc::sourcelist="$d/sources.list" -o Dir::Etc::sourceparts=- -o Dir::State="$d/state" \
        -o Dir::Cache="$d/cache" -o Dir::State::status="$d/status" -o APT::Sandbox::User=root -o Debug::NoLocking=1 \
        -o APT::Architecture=amd64 -o APT::Architectures=amd64 "$@"
}

# mid_update_server REPOSITORY NAME[:N] [COMMAND...]: serves REPOSITORY,
# running COMMAND after the Nth time it served NAME (see
# mid_update_server.py), until stop_mid_update_server; sets server and
# port.
mid_update_server() {
    rm -f "$scratch/pub-mid-port"
    python3 "$root/tests/release/mid_update_server.py" "$1" "$2" "$scratch/pub-mid-port" "${@:3}" \
        2>"$scratch/pub-mid-server.log" &
    server=$!
    for _ in $(seq 50); do [ -s "$scratch/pub-mid-port" ] && break; sleep 0.1; done
    port=$(cat "$scratch/pub-mid-port") || fail "the mid-update server did not start: $(cat "$scratch/pub-mid-server.log")"
}

stop_mid_update_server() {
    [ -z "${server:-}" ] || kill "$server" 2>/dev/null || true
    [ -z "${server:-}" ] || wait "$server" 2>/dev/null || true
}

# mid_update_dnf ROOT ARGS...: dnf in a root of its own, with the
# repository's ten.repo pointed at the server.
mid_update_dnf() {
    local d=$1
    shift
    mkdir -p "$d/repos"
    sed "s|^baseurl=.*|baseurl=http://127.0.0.1:$port/rpm|; s|^gpgkey=.*|gpgkey=file://$scratch/pub-mid-base/ten.asc|" \
        "$scratch/pub-mid-base/ten.repo" >"$d/repos/ten.repo"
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
            cmake -DTEN_REPOSITORY="$repo" -DTEN_SIGNING_KEY="$signing_key" -DDIST="$newer_root/dist" \
            -P "$root/packaging/repository/repository.cmake"
        if [ $trigger = InRelease ]; then
            d=$scratch/pub-mid-apt && rm -rf "$d" && mkdir -p "$d"
            echo "deb [signed-by=$base/ten.gpg] http://127.0.0.1:$port/deb stable main" >"$d/sources.list"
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
