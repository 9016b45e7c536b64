"""What the Windows executable carries: subsystem, imports, version resource and manifest."""
import re
import shutil
import struct
import subprocess

import pytest

SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "ole32.dll",
    "oleaut32.dll", "bcrypt.dll", "winhttp.dll", "crypt32.dll", "comctl32.dll", "dwmapi.dll",
    "msvcrt.dll", "ws2_32.dll", "ntdll.dll", "shlwapi.dll", "wbemuuid.dll", "rpcrt4.dll",
    "api-ms-win-crt-runtime-l1-1-0.dll", "bcryptprimitives.dll", "uxtheme.dll", "secur32.dll",
}


@pytest.fixture
def exe_bytes(zv):
    if not zv.is_windows:
        pytest.skip("Windows program only")
    return zv.source.read_bytes()


def test_gui_subsystem_x64(exe_bytes):
    pe = struct.unpack_from("<I", exe_bytes, 0x3C)[0]
    assert exe_bytes[pe:pe + 4] == b"PE\0\0"
    machine = struct.unpack_from("<H", exe_bytes, pe + 4)[0]
    subsystem = struct.unpack_from("<H", exe_bytes, pe + 24 + 68)[0]
    assert machine == 0x8664
    assert subsystem == 2  # IMAGE_SUBSYSTEM_WINDOWS_GUI: no console of its own


def test_imports_only_system_libraries(zv, exe_bytes):
    objdump = shutil.which("x86_64-w64-mingw32-objdump")
    if objdump is None:
        pytest.skip("no mingw objdump")
    out = subprocess.run([objdump, "-p", str(zv.source)], capture_output=True, text=True, check=True).stdout
    dlls = {m.lower() for m in re.findall(r"DLL Name: (\S+)", out)}
    assert dlls, out
    assert dlls <= SYSTEM_DLLS, dlls - SYSTEM_DLLS


def test_version_resource(exe_bytes):
    fixed = exe_bytes.find(struct.pack("<I", 0xFEEF04BD))
    assert fixed > 0
    _sig, _struct_version, fv_ms, fv_ls, pv_ms, pv_ls = struct.unpack_from("<6I", exe_bytes, fixed)
    assert (fv_ms, fv_ls) == ((1 << 16) | 18, 0)
    assert (pv_ms, pv_ls) == ((1 << 16) | 18, 0)

    def utf16_pair(key, value):
        return (key + "\0").encode("utf-16-le") in exe_bytes and value.encode("utf-16-le") in exe_bytes

    for key, value in [("ProductName", "Zorvane"), ("FileDescription", "Zorvane"),
                       ("FileVersion", "1.18.0.0"), ("ProductVersion", "1.18.0.0")]:
        assert utf16_pair(key, value), key


def test_manifest(exe_bytes):
    start = exe_bytes.find(b"<assembly")
    end = exe_bytes.find(b"</assembly>", start)
    assert 0 < start < end
    manifest = exe_bytes[start:end].decode("utf-8")
    assert re.search(r'<assemblyIdentity[^>]*name="Zorvane.LocalFolderEncryption"[^>]*version="1.1.0.0"', manifest) \
        or re.search(r'<assemblyIdentity[^>]*version="1.1.0.0"[^>]*name="Zorvane.LocalFolderEncryption"', manifest)
    assert "<description>Local folder encryption utility</description>" in manifest
    assert 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' in manifest
    assert re.search(r"<dpiAware[^>]*>true</dpiAware>", manifest)
    assert re.search(r"<longPathAware[^>]*>true</longPathAware>", manifest)
    assert 'requestedExecutionLevel level="asInvoker"' in manifest
