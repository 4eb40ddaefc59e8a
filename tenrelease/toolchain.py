"""The Debian packages of the tools that shaped the bytes, for the build
record, the SBOMs and the pacman packages' .BUILDINFO: the programs that
built each target's program, and the release's own tools."""

from __future__ import annotations

import os
import re
import shlex
import shutil
import subprocess
from collections.abc import Sequence
from pathlib import Path

from tenrelease.common import Failure, run
from tenrelease.notices import packages_of

# The release's PATH: only the system's own tools, which the record names.
PATH = "/usr/bin:/bin:/usr/sbin:/sbin"


def on_path(command: str) -> str:
    """`command` itself where it is a path, else the program of that name
    on the release's PATH."""
    if os.path.isabs(command):
        return command
    found = shutil.which(command, path=PATH)
    if found is None:
        raise Failure(f"{command}, which the release runs, is not on PATH")
    return found


def tool_packages(files: Sequence[str]) -> list[str]:
    """The packages that hold these files (absolute paths, or programs on
    PATH), sorted. A compiler's or linker's name is often a link that one
    package owns to a file of another: both shape the bytes."""
    paths: list[str] = []
    for f in files:
        path = on_path(f)
        paths += [path, os.path.realpath(path)]
    return sorted(set(packages_of(list(dict.fromkeys(paths))).values()))


def library_packages(programs: Sequence[str]) -> list[str]:
    """The packages that these programs' shared libraries come from, such
    as the compression libraries of dpkg-deb and rpmbuild: what the program
    links, not what the environment preloads."""
    libraries: list[str] = []
    environment = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    for program in programs:
        said = subprocess.run(["ldd", on_path(program)], env=environment, stdin=subprocess.DEVNULL,
                              capture_output=True, check=False)
        if said.returncode != 0:
            raise Failure(f"ldd {program}: {said.stderr.decode(errors='replace').strip()}")
        libraries += re.findall(r"=> (/[^ ]+)", said.stdout.decode())
    return tool_packages(list(dict.fromkeys(libraries)))


def build_tools(build: Path) -> list[str]:
    """The programs that made one target's program: its compiler, the
    compiler proper, the assembler and linker that the compiler runs, and
    strip."""
    found = sorted(build.glob("CMakeFiles/*/CMakeCXXCompiler.cmake"))
    if not found:
        raise Failure(f"{build}: no compiler found in its configuration")
    described = found[0].read_text()
    compiler = re.search(r'^set\(CMAKE_CXX_COMPILER "(.+)"\)', described, re.M)
    strip = re.search(r"^CMAKE_STRIP:[^=]*=(.*)$", (build / "CMakeCache.txt").read_text(), re.M)
    if not compiler or not strip:
        raise Failure(f"{build}: no compiler or strip found in its configuration")
    tools = [compiler[1], strip[1]]
    link = (build / "CMakeFiles" / "ten.dir" / "link.txt").read_text()
    if re.search(r'^set\(CMAKE_CXX_COMPILER_ID "Clang"\)', described, re.M):
        # clang compiles in its own process, and its driver picks the
        # linker: the one that the link would run, as -### shows it.
        done = subprocess.run([*shlex.split(link), "-###"], cwd=build, stdin=subprocess.DEVNULL,
                              capture_output=True, check=False)
        said = done.stderr.decode(errors="replace")
        last = re.search(r'\n "(/[^"]+)"[^\n]*\n?$', said)
        if done.returncode != 0 or not last:
            raise Failure(f"{build}: cannot tell which linker {compiler[1]} runs:\n{said}")
        tools.append(last[1])
    else:
        # GCC runs the linker that -fuse-ld names, ld.<name>.
        ld = re.search(r"-fuse-ld=([^ ]+)", link)
        for part in ("cc1plus", "collect2", "as", f"ld.{ld[1]}" if ld else "ld"):
            tools.append(run([compiler[1], f"-print-prog-name={part}"], capture=True).decode().strip())
    return tools
