#!/usr/bin/env python3
"""Writes the seed archives of the archive fuzzer into corpus/archive."""
import io
import pathlib
import zipfile

HERE = pathlib.Path(__file__).resolve().parent
OUT = HERE / "corpus" / "archive"
MANIFEST = (HERE / "corpus" / "manifest" / "minimal.json").read_bytes()


def archive(compression):
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w") as z:
        z.writestr(zipfile.ZipInfo("b/"), b"")
        z.writestr(zipfile.ZipInfo("b/manifest.json"), MANIFEST, compress_type=compression)
    return data.getvalue()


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
