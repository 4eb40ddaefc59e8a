"""Validates an OCI image layout against the image-spec's own JSON schemas
(Debian's golang-github-opencontainers-image-spec-dev ships them): the
oci-layout file, index.json, and every index, manifest and config that
they reach, each by its mediaType.

usage: oci_schema.py LAYOUT   (prints each fault; exit 1 if any)
"""
import json
import os
import sys
import urllib.parse

import jsonschema

SCHEMAS = "/usr/share/gocode/src/github.com/opencontainers/image-spec/schema"
BY_TYPE = {
    "application/vnd.oci.image.index.v1+json": "image-index-schema.json",
    "application/vnd.oci.image.manifest.v1+json": "image-manifest-schema.json",
    "application/vnd.oci.image.config.v1+json": "config-schema.json",
}


def load(name):
    with open(os.path.join(SCHEMAS, name)) as f:
        return json.load(f)


# The schemas name each other by file name, relative to ids that are not
# where they are: each reference is looked up by its file name here.
def by_file_name(uri):
    return load(os.path.basename(urllib.parse.urlparse(uri).path))


def validate(schema_name, document, what):
    schema = load(schema_name)
    resolver = jsonschema.RefResolver.from_schema(schema, handlers={"https": by_file_name, "http": by_file_name})
    validator = jsonschema.Draft4Validator(schema, resolver=resolver, format_checker=jsonschema.FormatChecker())
    return [f"{what}: {e.message} (at {'/'.join(map(str, e.absolute_path)) or 'the top'})"
            for e in validator.iter_errors(document)]


layout = sys.argv[1]
faults = []
with open(os.path.join(layout, "oci-layout")) as f:
    faults += validate("image-layout-schema.json", json.load(f), "oci-layout")


def blob(digest):
    algorithm, hex_digest = digest.split(":", 1)
    with open(os.path.join(layout, "blobs", algorithm, hex_digest)) as f:
        return json.load(f)


seen = 0
todo = [("application/vnd.oci.image.index.v1+json", "index.json", json.load(open(os.path.join(layout, "index.json"))))]
while todo:
    media_type, what, document = todo.pop()
    seen += 1
    faults += validate(BY_TYPE[media_type], document, what)
    children = document.get("manifests", [])
    if "config" in document:
        children = [document["config"]]
    for d in children:
        if d.get("mediaType") in BY_TYPE and "digest" in d:
            try:
                todo.append((d["mediaType"], d["digest"], blob(d["digest"])))
            except (OSError, ValueError) as e:
                faults.append(f"{what}: {d['digest']} is not a blob of the layout: {e}")

print("\n".join(faults) or f"oci: the layout and its {seen} documents as the image-spec's schemas say: ok")
sys.exit(1 if faults else 0)
