#!/usr/bin/env python3
"""What the built lockmere.exe says about itself, read with the mingw objdump: a graphical
program with ASLR (high entropy) and DEP that imports only the system's own DLLs (no
compiler run-time DLLs; the web view's loader is loaded at run time, so it is not imported
either), whose manifest and version block say what the program promises."""
import os
import re
import struct
import subprocess
import unittest

PROGRAM = os.environ["LOCKMERE_WINDOWS_GUI"]
OBJDUMP = os.environ.get("LOCKMERE_OBJDUMP", "x86_64-w64-mingw32-objdump")

# DLLs every Windows 10 x64 system has.
SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "dwmapi.dll",
    "gdi32.dll", "kernel32.dll", "msvcrt.dll", "ntdll.dll", "ole32.dll", "oleaut32.dll",
    "rpcrt4.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "uxtheme.dll", "version.dll",
    "winhttp.dll", "ws2_32.dll", "userenv.dll", "shcore.dll", "imm32.dll",
}
SYSTEM_PREFIXES = ("api-ms-win-",)


def headers():
    return subprocess.run([OBJDUMP, "-p", PROGRAM], check=True, capture_output=True,
                          text=True).stdout


def resources(kind):
    """{name: data} of every resource of `kind`, read from the .rsrc section."""
    with open(PROGRAM, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional_size
    for i in range(sections):
        entry = table + 40 * i
        if data[entry:entry + 8].rstrip(b"\0") == b".rsrc":
            rva, raw = struct.unpack_from("<I", data, entry + 12)[0], struct.unpack_from(
                "<I", data, entry + 20)[0]
            break
    else:
        raise AssertionError("no resource section")

    def directory(offset):
        named, numbered = struct.unpack_from("<HH", data, raw + offset + 12)
        for k in range(named + numbered):
            ident, target = struct.unpack_from("<II", data, raw + offset + 16 + 8 * k)
            yield ident, target

    found = {}
    for ident, target in directory(0):
        if ident != kind:
            continue
        for name_id, sub in directory(target & 0x7FFFFFFF):
            for _, leaf in directory(sub & 0x7FFFFFFF):
                data_rva, size = struct.unpack_from("<II", data, raw + leaf)
                start = raw + data_rva - rva
                found[name_id] = data[start:start + size]
    return found


def resource_bytes(kind, name=None):
    """The data of the resource of `kind` (the only one, or the one called `name`)."""
    found = resources(kind)
    if name is None:
        assert len(found) == 1, f"{len(found)} resources of type {kind}"
        return next(iter(found.values()))
    assert name in found, f"no resource {name} of type {kind}"
    return found[name]


class BuiltProgram(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.headers = headers()

    def test_imports_only_system_dlls(self):
        imported = {m.lower() for m in re.findall(r"DLL Name: (\S+)", self.headers)}
        self.assertIn("kernel32.dll", imported)
        for dll in imported:
            self.assertTrue(dll in SYSTEM_DLLS or dll.startswith(SYSTEM_PREFIXES),
                            f"{dll} is not a system DLL")
        for forbidden in ("webview2loader.dll", "libstdc++-6.dll", "libgcc_s_seh-1.dll",
                          "libwinpthread-1.dll"):
            self.assertNotIn(forbidden, imported)

    def test_graphical_with_aslr_and_dep(self):
        self.assertRegex(self.headers, r"Subsystem\s+00000002\s+\(Windows GUI\)")
        flags = int(re.search(r"DllCharacteristics\s+([0-9a-fA-F]+)", self.headers).group(1), 16)
        for bit, name in ((0x0020, "HIGH_ENTROPY_VA"), (0x0040, "DYNAMIC_BASE"),
                          (0x0100, "NX_COMPAT")):
            self.assertTrue(flags & bit, f"{name} is not set")
        # ASLR needs the relocations kept.
        self.assertNotRegex(self.headers, r"Characteristics [0-9a-f]+\n(\t.*\n)*\trelocations stripped")

    def test_manifest(self):
        manifest = resource_bytes(24).decode("utf-8")  # the only one: no default manifest
        self.assertIn('name="Microsoft.Windows.Common-Controls" version="6.0.0.0"', manifest)
        self.assertIn(">PerMonitorV2</dpiAwareness>", manifest)
        self.assertIn("<longPathAware", manifest)
        self.assertIn(">true</longPathAware>", manifest)

    def test_version_block(self):
        block = resource_bytes(16).decode("utf-16-le", errors="replace")
        for key, value in (("ProductName", "lockmere"), ("FileDescription", "lockmere"),
                           ("FileVersion", "1.0.2"), ("ProductVersion", "1.0.2")):
            self.assertRegex(block, key + r"\x00+" + re.escape(value) + r"\x00")
        fixed = resource_bytes(16)
        signature = fixed.find(struct.pack("<I", 0xFEEF04BD))
        file_ms, file_ls = struct.unpack_from("<II", fixed, signature + 8)
        self.assertEqual((file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16), (1, 0, 2))

    def test_one_icon_group_with_every_size(self):
        groups = resources(14)
        self.assertEqual(list(groups), [1], "one icon group, the window's icon 1")
        count = struct.unpack_from("<H", groups[1], 4)[0]
        sizes = sorted(struct.unpack_from("<B", groups[1], 6 + 14 * i)[0] or 256
                       for i in range(count))
        self.assertEqual(sizes, [16, 32, 48, 64, 128, 256])
        self.assertEqual(len(resources(3)), count, "each size is an icon of the group")


if __name__ == "__main__":
    unittest.main(verbosity=2)
