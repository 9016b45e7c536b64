#!/usr/bin/env python3
"""Packs a directory's contents into a .zip or .tar.gz that is the same, byte for byte, on every
run: entries in sorted order, every time stamp SOURCE_DATE_EPOCH, owner root, modes 0755 for
directories and executables and 0644 for the rest (whatever the umask was), no extra fields.

    pack-release.py OUTPUT DIRECTORY
"""
import gzip
import io
import os
import stat
import sys
import tarfile
import time
import zipfile


def entries(root):
    """(path inside the archive, path on disk, is directory), sorted by the archive path."""
    found = []
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            found.append((os.path.relpath(path, root).replace(os.sep, "/"), path, name in dirs))
    return sorted(found)


def mode_of(path, is_dir):
    return 0o755 if is_dir or os.stat(path).st_mode & stat.S_IXUSR else 0o644


def pack_zip(output, root, epoch):
    # DOS time has no time zone and starts in 1980; it is the same wherever this runs.
    date_time = time.gmtime(max(epoch, 315532800))[:6]
    with zipfile.ZipFile(output, "w") as archive:
        for name, path, is_dir in entries(root):
            info = zipfile.ZipInfo(name + "/" if is_dir else name, date_time)
            info.create_system = 3  # Unix, so the modes below are read
            info.external_attr = ((stat.S_IFDIR if is_dir else stat.S_IFREG) | mode_of(path, is_dir)) << 16
            if is_dir:
                archive.writestr(info, b"")
            else:
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as f:
                    archive.writestr(info, f.read(), compresslevel=9)


def pack_tar_gz(output, root, epoch):
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w", format=tarfile.GNU_FORMAT) as archive:
        for name, path, is_dir in entries(root):
            info = tarfile.TarInfo(name)
            info.mtime = epoch
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            info.mode = mode_of(path, is_dir)
            if is_dir:
                info.type = tarfile.DIRTYPE
                archive.addfile(info)
            else:
                info.size = os.path.getsize(path)
                with open(path, "rb") as f:
                    archive.addfile(info, f)
    # No file name and a zero time in the gzip header (what gzip -n writes).
    with open(output, "wb") as f:
        f.write(gzip.compress(data.getvalue(), compresslevel=9, mtime=0))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    output, root = sys.argv[1:]
    if "SOURCE_DATE_EPOCH" not in os.environ:
        sys.exit("pack-release.py: set SOURCE_DATE_EPOCH (the time every entry gets)")
    epoch = int(os.environ["SOURCE_DATE_EPOCH"])
    if output.endswith(".zip"):
        pack_zip(output, root, epoch)
    elif output.endswith(".tar.gz"):
        pack_tar_gz(output, root, epoch)
    else:
        sys.exit("pack-release.py: OUTPUT must end in .zip or .tar.gz")


if __name__ == "__main__":
    main()
