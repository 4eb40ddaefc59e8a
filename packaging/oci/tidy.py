#!/usr/bin/env python3
"""Tidies the OCI image layout that buildah wrote, as the image-spec asks:
index.json says its mediaType, and no manifest carries an annotation
whose value is empty (buildah writes org.opencontainers.image.base.name
and base.digest as "" for an image made FROM scratch, which has no
base: an empty string is neither a name nor a digest). Each changed
blob is written anew under its digest, in buildah's compact form, and
what names it is changed to match.

usage: tidy.py LAYOUT
"""
import hashlib
import json
import os
import sys

INDEX = "application/vnd.oci.image.index.v1+json"
blobs = os.path.join(sys.argv[1], "blobs", "sha256")


def path(digest):
    return os.path.join(blobs, digest.split(":", 1)[1])


def tidy(descriptor):
    """The descriptor of the blob it names, tidied (itself if unchanged)."""
    with open(path(descriptor["digest"]), "rb") as f:
        blob = json.load(f)
    changed = False
    for i, child in enumerate(blob.get("manifests", [])):
        new = tidy(child)
        changed |= new is not child
        blob["manifests"][i] = new
    annotations = blob.get("annotations", {})
    for key in [k for k, v in annotations.items() if v == ""]:
        del annotations[key]
        changed = True
    if "annotations" in blob and not annotations:
        del blob["annotations"]
    if not changed:
        return descriptor
    data = json.dumps(blob, separators=(",", ":")).encode()
    digest = "sha256:" + hashlib.sha256(data).hexdigest()
    os.remove(path(descriptor["digest"]))
    with open(path(digest), "wb") as f:
        f.write(data)
    return dict(descriptor, digest=digest, size=len(data))


index_path = os.path.join(sys.argv[1], "index.json")
with open(index_path) as f:
    index = json.load(f)
index = {"schemaVersion": index["schemaVersion"], "mediaType": INDEX,
         **{k: v for k, v in index.items() if k not in ("schemaVersion", "mediaType")}}
index["manifests"] = [tidy(d) for d in index["manifests"]]
with open(index_path, "w") as f:
    f.write(json.dumps(index, separators=(",", ":")))
