"""The package installs with pip, offline, with the system's setuptools."""

import os
import shutil
import subprocess
import sys

import pytest

from conftest import ROOT, SAMPLE


def has_module(name):
    return subprocess.run([sys.executable, "-c", "import " + name],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


@pytest.mark.skipif(not all(has_module(m) for m in ("pip", "setuptools", "wheel")),
                    reason="needs pip, setuptools and wheel")
def test_pip_install_offline(tmp_path):
    # Built from a copy: an in-tree build would leave its files in the sources.
    source = tmp_path / "source"
    shutil.copytree(os.path.join(ROOT, "python"), source,
                    ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info", "tests"))
    target = tmp_path / "site"
    subprocess.run([sys.executable, "-m", "pip", "install", "--quiet", "--no-build-isolation", "--no-index",
                    "--no-deps", "--disable-pip-version-check", "--target", str(target), str(source)],
                   check=True)
    env = dict(os.environ, PYTHONPATH=str(target), PYTHONDONTWRITEBYTECODE="1")
    code = ("import kovex, sys\n"
            "assert kovex.__file__.startswith(sys.argv[1]), kovex.__file__\n"
            "print(kovex.__version__, sum(1 for _ in kovex.read_frames(sys.argv[2])))\n")
    out = subprocess.run([sys.executable, "-c", code, str(target), SAMPLE], env=env, cwd=str(tmp_path),
                         stdout=subprocess.PIPE, check=True, text=True).stdout.split()
    import kovex
    assert out == [kovex.__version__, "122"]
    assert os.path.isfile(target / "kovex" / "py.typed")


@pytest.mark.skipif(not has_module("av"), reason="needs PyAV (python3-av)")
def test_benchmark_runs_on_the_sample():
    """A smoke run of bench/python_vs_pyav.py: it exits non-zero when kovex's
    frames differ from PyAV's PES packets."""
    proc = subprocess.run([sys.executable, os.path.join(ROOT, "bench", "python_vs_pyav.py"),
                           "--fixture", SAMPLE, "--repetitions", "1"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    assert proc.returncode == 0, proc.stdout
    assert "kovex read_frames" in proc.stdout
