#!/usr/bin/env python3
"""Writes the seed archives of the archive fuzzer into corpus/archive and the
generated seeds of the manifest fuzzer (nesting at and beyond the bound) into
corpus/manifest."""
import io
import json
import pathlib
import struct
import zipfile

HERE = pathlib.Path(__file__).resolve().parent
OUT = HERE / "corpus" / "archive"
MANIFESTS = HERE / "corpus" / "manifest"
MANIFEST = (MANIFESTS / "minimal.json").read_bytes()
# The readers' bounds (framework/src/BundleManifest.hpp, BundleArchive.hpp).
MAX_DEPTH = 64
MAX_MANIFEST_SIZE = 1 << 20
MAX_ENTRY_SIZE = 64 << 20
MAX_TOTAL_SIZE = 128 << 20


def zip_of(entries, compression=zipfile.ZIP_DEFLATED):
    """The archive of the folder b/ and the (name, content) entries in it."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w") as z:
        z.writestr(zipfile.ZipInfo("b/"), b"")
        for name, content in entries:
            z.writestr(zipfile.ZipInfo("b/" + name), content, compress_type=compression)
    return data.getvalue()


def archive(compression):
    return zip_of([("manifest.json", MANIFEST)], compression)


def declaring(data, sizes):
    """The archive with the uncompressed sizes of the named entries overstated,
    in the local headers and in the central directory alike, as a crafted
    archive would."""
    data = bytearray(data)
    end = data.rfind(b"PK\x05\x06")
    count, = struct.unpack_from("<H", data, end + 10)
    at, = struct.unpack_from("<I", data, end + 16)
    for _ in range(count):
        name_length, extra_length, comment_length = struct.unpack_from("<HHH", data, at + 28)
        local, = struct.unpack_from("<I", data, at + 42)
        name = data[at + 46:at + 46 + name_length].decode()
        if name in sizes:
            struct.pack_into("<I", data, at + 24, sizes[name])
            struct.pack_into("<I", data, local + 22, sizes[name])
        at += 46 + name_length + extra_length + comment_length
    return bytes(data)


def nested(depth, open_, inner, close):
    return open_ * depth + inner + close * depth


def with_property(value):
    """minimal.json with the property "deep" of that JSON text, six levels down."""
    manifest = json.loads(MANIFEST)
    manifest["scr"]["components"][0]["properties"]["deep"] = "@"
    return json.dumps(manifest, separators=(",", ":")).replace('"@"', value).encode()


OUT.mkdir(parents=True, exist_ok=True)
(OUT / "deflated.zip").write_bytes(archive(zipfile.ZIP_DEFLATED))
(OUT / "stored.zip").write_bytes(archive(zipfile.ZIP_STORED))
# A library with the archive appended and its offsets counted from the start
# of the file, as zip -A leaves it.
prefixed = io.BytesIO()
prefixed.write(b"\x7fELF" + bytes(60))
with zipfile.ZipFile(prefixed, "a") as z:
    z.writestr(zipfile.ZipInfo("b/"), b"")
    z.writestr(zipfile.ZipInfo("b/manifest.json"), MANIFEST, compress_type=zipfile.ZIP_DEFLATED)
(OUT / "appended.zip").write_bytes(prefixed.getvalue())

# Sizes the directory declares beyond the bounds: one entry, and three that
# only together are.
(OUT / "declared-huge-entry.zip").write_bytes(
    declaring(archive(zipfile.ZIP_DEFLATED), {"b/manifest.json": 0xFFFFFFF0}))
parts = [("manifest.json", MANIFEST)] + [(f"{i}.bin", b"\0") for i in range(3)]
(OUT / "declared-huge-total.zip").write_bytes(
    declaring(zip_of(parts), {f"b/{i}.bin": MAX_TOTAL_SIZE // 3 + 1 for i in range(3)}))
assert MAX_TOTAL_SIZE // 3 + 1 <= MAX_ENTRY_SIZE
# Manifests that inflate past the manifest's bounds, truthfully declared.
(OUT / "manifest-inflates-past-its-size.zip").write_bytes(
    zip_of([("manifest.json", MANIFEST[:-1] + b" " * MAX_MANIFEST_SIZE + b"}")]))
(OUT / "manifest-nested-10e5.zip").write_bytes(
    zip_of([("manifest.json", with_property(nested(100000, "[", "", "]")))]))

# Within the fuzzer's 64 KB inputs: nesting at the bound, one beyond it, and far beyond.
arrays_that_fit = MAX_DEPTH - 6 + 1
(MANIFESTS / "nested-at-the-bound.json").write_bytes(with_property(nested(arrays_that_fit, "[", "1", "]")))
(MANIFESTS / "nested-past-the-bound.json").write_bytes(with_property(nested(arrays_that_fit + 1, "[", "1", "]")))
(MANIFESTS / "nested-arrays-10e4.json").write_bytes(with_property(nested(10000, "[", "", "]")))
(MANIFESTS / "nested-objects-5000.json").write_bytes(with_property(nested(5000, '{"a":', "null", "}")))
