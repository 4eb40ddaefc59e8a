# The build record: covered by SHA256SUMS; names the commit, the source
# tarball's digest and SOURCE_DATE_EPOCH; and names, at the versions
# installed here, the package of every compiler, C library, binutils and
# packer that the release ran.
# The package that holds the file behind a path (a compiler's name is often
# a link that another package owns), which dpkg may know by its name before
# /usr was merged.
owner_of() {
    local real name
    real=$(realpath "$1")
    for name in "$real" "${real#/usr}" "$1" "${1#/usr}"; do
        dpkg -S "$name" 2>/dev/null | sed -n '1s/: .*//p' | grep . && return
    done
    fail "no package holds $1"
}

check_buildinfo() {
    step "build record"
    local record=dist/ten-$version.buildinfo line package wanted v tool
    [ -f "$record" ] || fail "no $record"
    grep -q " ten-$version.buildinfo\$" dist/SHA256SUMS || fail "SHA256SUMS does not cover $record"
    grep -qx "Git-Commit: $(git rev-parse HEAD)" "$record" || fail "$record: not this commit"
    grep -qx "Source-Tarball-SHA256: $(sha256sum "dist/ten-$version.tar.gz" | cut -d' ' -f1)" "$record" ||
        fail "$record: not the source tarball's digest"
    grep -qx "Source-Date-Epoch: $(git log -1 --format=%ct)" "$record" || fail "$record: not the commit's date"

    # Every version is the one installed.
    while read -r line; do
        [[ $line =~ ^([^ ]+)\ \(=\ ([^\)]+)\),?$ ]] || continue
        package=${BASH_REMATCH[1]}
        v=$(dpkg-query -W -f='${Version}' "$package")
        [ "$v" = "${BASH_REMATCH[2]}" ] || fail "$record: $package ${BASH_REMATCH[2]}, but $v is installed"
    done < <(sed -n '/^Installed-Build-Depends:/,$p' "$record")

    # What must be there: the C libraries and runtimes linked in, and the
    # packages of the compilers, linkers and packers that ran.
    wanted=(libc6-dev-riscv64-cross mingw-w64-x86-64-dev liblzma5:amd64)
    for v in amd64 arm64 armel armhf i386 mips64el ppc64el s390x; do
        wanted+=("musl-dev:$v")
    done
    for tool in tar gzip zip dpkg-deb rpmbuild cmake x86_64-w64-mingw32-g++-posix \
        {x86_64,aarch64,i686,powerpc64le,riscv64,s390x}-linux-gnu{-gcc,-ld} \
        arm-linux-gnueabi{,hf}{-gcc,-ld} mips64el-linux-gnuabi64{-gcc,-ld}; do
        command -v "$tool" >/dev/null || fail "$tool, which a release runs, is not installed"
        wanted+=("$(owner_of "$(command -v "$tool")")")
    done
    for package in "${wanted[@]}"; do
        grep -q "^ $package (= " "$record" || fail "$record does not name $package"
    done
    echo "$record: ok"
}
