# The container image: an OCI index over every Linux program that ships,
# valid by the image-spec's own schemas (oci_schema.py), each platform's
# manifest and config naming its OS, architecture and variant as the table
# of targets gives them, with the labels and annotations of its version,
# revision, creation and licences, user 65534 and a history that names what
# made it, and a layer that holds exactly /ten, the program of that
# platform's archive, and in /licenses that archive's LICENSE and notices
# (glibc's with the LGPL and how to relink). podman loads it, as a user
# would, and runs this machine's platform; every other platform's program
# runs from the unpacked image under its emulator; the arm/v5 one runs on an
# ARMv5 CPU, where the arm/v7 one cannot.

check_oci() {
    step "the container image"
    local tar=dist/ten-$version-oci.tar layout=$scratch/oci ref name platform arch variant
    local manifest config layer got created top
    ref=ten.invalid/ten:$version
    created=$(date -u -d "@$(git log -1 --format=%ct)" +%Y-%m-%dT%H:%M:%SZ)
    mkdir -p "$layout"
    tar -xf "$tar" -C "$layout"
    /usr/bin/python3 tests/release/oci_schema.py "$layout" || fail "$tar is not as the image-spec's schemas say"
    [ "$(jq -r '.manifests | length' "$layout/index.json")" = 1 ] &&
        [ "$(jq -r '.manifests[0].annotations["org.opencontainers.image.ref.name"]' "$layout/index.json")" = "$ref" ] ||
        fail "$tar: index.json does not name one image, $ref"
    [ "$(jq -r .mediaType "$layout/index.json")" = application/vnd.oci.image.index.v1+json ] ||
        fail "$tar: index.json does not say its mediaType"
    skopeo inspect --raw "oci:$layout:$ref" >"$scratch/oci-index.json"
    local platforms=()
    for name in $(released_targets); do
        [ "${target_oci[$name]}" = - ] || platforms+=("${target_oci[$name]}")
    done
    [ "$(jq -r '.manifests[] | .platform | "\(.architecture)\(if .variant then "/" + .variant else "" end)"' \
        "$scratch/oci-index.json" | sort)" = "$(printf '%s\n' "${platforms[@]}" | sort)" ] ||
        fail "$tar: the index's platforms are not ${platforms[*]}"

    for name in $(released_targets); do
        platform=${target_oci[$name]}
        [ "$platform" != - ] || continue
        arch=${platform%%/*} variant=""
        [[ $platform != */* ]] || variant=${platform#*/}
        rm -rf "$scratch/oci-image" && mkdir "$scratch/oci-image"
        skopeo --override-os linux --override-arch "$arch" ${variant:+--override-variant "$variant"} \
            copy --quiet "oci:$layout:$ref" "dir:$scratch/oci-image"
        manifest=$scratch/oci-image/manifest.json
        config=$scratch/oci-image/$(jq -r '.config.digest | sub("sha256:"; "")' "$manifest")
        [ "$(jq -r '"\(.os) \(.architecture) \(.variant // "")"' "$config")" = "linux $arch $variant" ] ||
            fail "$platform: its config names $(jq -c '[.os, .architecture, .variant]' "$config")"
        [ "$(jq -c '.config.Entrypoint' "$config")" = '["/ten"]' ] || fail "$platform: no entrypoint /ten"
        for field in "version $version" "revision $(git rev-parse HEAD)" "created $created"; do
            [ "$(jq -r ".config.Labels[\"org.opencontainers.image.${field%% *}\"]" "$config")" = "${field#* }" ] &&
                [ "$(jq -r ".annotations[\"org.opencontainers.image.${field%% *}\"]" "$manifest")" = "${field#* }" ] ||
                fail "$platform: no label and annotation org.opencontainers.image.$field"
        done
        [ "$(jq -r '.config.Labels["org.opencontainers.image.licenses"]' "$config")" = \
            "$(jq -r '.annotations["org.opencontainers.image.licenses"]' "$manifest")" ] &&
            [[ $(jq -r '.annotations["org.opencontainers.image.licenses"]' "$manifest") == MIT* ]] ||
            fail "$platform: no licences"
        [ "$(jq -r '.layers | length' "$manifest")" = 1 ] || fail "$platform: not one layer"
        [ "$(jq '[(.annotations // {})[] | select(. == "")] | length' "$manifest")" = 0 ] ||
            fail "$platform: its manifest has empty annotations: $(jq -c .annotations "$manifest")"
        [ "$(jq -r '.config.User' "$config")" = 65534:65534 ] || fail "$platform: does not run as user 65534"
        [[ $(jq -r '.history[-1].created_by' "$config") == *"tenrelease/writers/oci.py"* ]] ||
            fail "$platform: its history does not say what made it: $(jq -c '.history' "$config")"
        layer=$scratch/oci-image/$(jq -r '.layers[0].digest | sub("sha256:"; "")' "$manifest")
        # What the table says, and the directories that hold it.
        [ "$(tar -tzf "$layer" | sort | tr '\n' ' ')" = \
            "$({ contents_paths oci ten; contents_paths oci ten | sed -n 's|/[^/]*$|/|p'; } | sort -u | tr '\n' ' ')" ] ||
            fail "$platform: its layer holds $(tar -tzf "$layer"), not ten and its licences"
        tar -xzf "$layer" -C "$scratch/oci-image"
        cmp -s "$scratch/oci-image/ten" "$(program_of "${target_release[$name]}")" ||
            fail "$platform: not the program of ${target_release[$name]}'s archive"
        top=ten-$version-${target_release[$name]}
        tar -xzf "dist/$top.tar.gz" -O "$top/THIRD-PARTY-NOTICES" | cmp -s - "$scratch/oci-image/licenses/THIRD-PARTY-NOTICES" &&
            cmp -s LICENSE "$scratch/oci-image/licenses/LICENSE" ||
            fail "$platform: /licenses does not hold the LICENSE and notices of $top"
        [ "${target_libc[$name]}" != glibc ] ||
            { grep -q "GNU LESSER GENERAL PUBLIC LICENSE" "$scratch/oci-image/licenses/THIRD-PARTY-NOTICES" &&
                grep -q "relink" "$scratch/oci-image/licenses/THIRD-PARTY-NOTICES"; } ||
            fail "$platform: its glibc program's notices lack the LGPL or how to relink"
        writes_line "$scratch/oci-image/ten" 31300a
        case "$platform" in
        arm/v5) cp "$scratch/oci-image/ten" "$scratch/oci-armv5" ;;
        arm/v7) cp "$scratch/oci-image/ten" "$scratch/oci-armv7" ;;
        esac
        echo "$tar: $platform: ok"
    done

    # The variants are what they say: on an ARMv5 CPU the v5 program runs,
    # and the v7 one does not.
    got=$(qemu-arm -cpu arm926 "$scratch/oci-armv5" | od -An -tx1 | tr -d ' \n')
    [ "$got" = 31300a ] || fail "the arm/v5 program does not run on an ARMv5 CPU ($got)"
    if (qemu-arm -cpu arm926 "$scratch/oci-armv7") >/dev/null 2>&1; then
        fail "the arm/v7 program runs on an ARMv5 CPU: the variants cannot be told apart"
    fi

    # As a user would: podman loads the archive and runs this machine's
    # platform, in a store of its own, with runc (crun needs cgroup v2) and
    # limits that a sandbox allows.
    local podman=(podman --root "$scratch/podman/root" --runroot "$scratch/podman/run" --storage-driver vfs)
    "${podman[@]}" load --quiet --input "$tar" >/dev/null
    "${podman[@]}" run --rm --runtime runc --network none --ulimit nofile=1024:1024 \
        --ulimit nproc=1024:1024 "$ref" --help >"$scratch/podman-out" </dev/null
    [ "$(od -An -tx1 "$scratch/podman-out" | tr -d ' \n')" = 31300a ] ||
        fail "podman run $ref wrote $(od -An -c "$scratch/podman-out")"
    "${podman[@]}" rmi --all --force >/dev/null
    echo "$tar: podman loads and runs it: ok"
}
