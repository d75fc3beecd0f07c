#!/usr/bin/env python3
"""Writes the synthetic 73-file catalog of original application files.

The default build compiles this catalog in so that directory imports can be
tested without the real game's files. Its payloads follow one rule, mirrored
by the test fixture writer in tests/support/launcher: file N (1..73) lies in
one of four folders below app/, is named synthetic-NN.bin and holds the line
"synthetic payload NN" repeated 3*N times (file 73 is empty).

    python3 launcher/catalog/make_synthetic_catalog.py > launcher/catalog/synthetic-original-assets.json
"""
import hashlib
import json
import sys

FOLDERS = ["app", "app/data", "app/data/sounds", "app/media"]


def payload(index):
    if index == 73:
        return b""
    return (f"synthetic payload {index:02d}\n" * (3 * index)).encode()


def main():
    files = []
    for index in range(1, 74):
        data = payload(index)
        files.append({
            "path": f"{FOLDERS[index % 4]}/synthetic-{index:02d}.bin",
            "size": len(data),
            "sha256": hashlib.sha256(data).hexdigest(),
        })
    catalog = {
        "schema_version": 1,
        "synthetic": "SYNTHETIC TEST CATALOG: not the real application files; "
                     "validating a directory import of the real game needs a build with the real catalog",
        "reference": {"installer_sha256": "0" * 64, "inno_data_version": "synthetic"},
        "files": files,
    }
    json.dump(catalog, sys.stdout, indent=2)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
