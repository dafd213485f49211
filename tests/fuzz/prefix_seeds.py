#!/usr/bin/env python3
"""Copies seed files into a corpus folder, each behind a few leading bytes.
Usage: prefix_seeds.py PREFIX_HEX OUTDIR FILE_OR_FOLDER... (folders: their
.png, .gif and .jpg files). Missing inputs are skipped."""
import os
import sys


def main():
    prefix, outdir, inputs = bytes.fromhex(sys.argv[1]), sys.argv[2], sys.argv[3:]
    os.makedirs(outdir, exist_ok=True)
    files = []
    for path in inputs:
        if os.path.isdir(path):
            files += [os.path.join(path, n) for n in sorted(os.listdir(path))
                      if n.endswith((".png", ".gif", ".jpg"))]
        elif os.path.isfile(path):
            files.append(path)
    for f in files:
        with open(f, "rb") as src, open(os.path.join(outdir, os.path.basename(f)), "wb") as dst:
            dst.write(prefix + src.read())


if __name__ == "__main__":
    main()
