"""Where the package finds the library, and its version."""

import os
import re
import shutil
import subprocess
import sys

import pytest

import kovex
from kovex import _library
from conftest import ROOT

LIBRARY = os.environ.get("KOVEX_LIBRARY", "")


def run_python(code, env, cwd, loader_finds=None):
    """Runs code in a new interpreter whose system loader finds loader_finds
    (a path, or nothing): the machine's own libraries do not count."""
    stub = "import ctypes.util\nctypes.util.find_library = lambda name: %r\n" % (loader_finds,)
    return subprocess.run([sys.executable, "-c", stub + code], env=env, cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


@pytest.fixture
def package_copy(tmp_path):
    """A copy of the package in a directory of its own, and an environment
    that imports it from there with KOVEX_LIBRARY unset."""
    shutil.copytree(os.path.join(ROOT, "python", "kovex"), tmp_path / "kovex",
                    ignore=shutil.ignore_patterns("__pycache__"))
    env = {k: v for k, v in os.environ.items() if k != "KOVEX_LIBRARY"}
    env["PYTHONPATH"] = str(tmp_path)
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    return tmp_path, env


@pytest.mark.skipif(not os.path.isfile(LIBRARY), reason="needs KOVEX_LIBRARY (set by ctest)")
@pytest.mark.parametrize("variable, copy, loader, found", [
    ("library", True, True, "variable"),  # the variable comes first
    ("missing", True, True, "copy"),      # a variable that names no file is passed over
    (None, True, True, "copy"),           # the copy comes before the system loader
    (None, False, True, "loader"),
], ids=["variable", "missing file, then copy", "copy", "system loader"])
def test_lookup_order(package_copy, variable, copy, loader, found):
    directory, env = package_copy
    copied = directory / "kovex" / _library._FILE_NAMES[0]
    if copy:
        shutil.copyfile(LIBRARY, copied)
    if variable == "library":
        env["KOVEX_LIBRARY"] = LIBRARY
    elif variable == "missing":
        env["KOVEX_LIBRARY"] = str(directory / "nowhere" / "libkovex.so")
    proc = run_python("import kovex; kovex.Demuxer(print); print(kovex.library_path())", env, str(directory),
                      LIBRARY if loader else None)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.strip() == {"variable": LIBRARY, "copy": str(copied), "loader": LIBRARY}[found]


def test_error_names_every_place_tried(package_copy):
    directory, env = package_copy
    env["KOVEX_LIBRARY"] = str(directory / "nowhere" / "libkovex.so")
    proc = run_python("import kovex\ntry:\n    kovex.Demuxer(print)\n"
                      "except kovex.LibraryNotFoundError as e:\n    print(e)\n", env, str(directory))
    assert proc.returncode == 0, proc.stderr
    message = proc.stdout
    assert "KOVEX_LIBRARY" in message and env["KOVEX_LIBRARY"] in message
    assert str(directory / "kovex") in message
    assert 'find_library("kovex")' in message


def header_version():
    """The library's version: the header's KOVEX_VERSION_* macros, else the
    CMake project's VERSION."""
    with open(os.path.join(ROOT, "include", "kovex.h")) as f:
        header = f.read()
    parts = [re.search(r"#define\s+KOVEX_VERSION_%s\s+(\d+)" % p, header) for p in ("MAJOR", "MINOR", "PATCH")]
    if all(parts):
        return ".".join(m.group(1) for m in parts)
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(\s*kovex\s+VERSION\s+([0-9.]+)", f.read()).group(1)


def test_version_matches_the_library():
    assert kovex.__version__ == header_version()
