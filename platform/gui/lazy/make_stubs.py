#!/usr/bin/env python3
"""Writes the stubs through which a module calls libraries it loads only when first needed.

    make_stubs.py --output FILE.cpp --archives A.a ... --libraries LIB.so ...

Every function that the archives call and one of the libraries exports becomes a stub of the
same name: an x86-64 jump through a slot, so every signature passes through untouched. An
empty slot sends the call to a resolver (platform/gui/lazy/loader.cpp) that loads the
libraries, fills every slot with the real function and goes on to it; LoadLazyLibraries fills
them ahead of time. A
module linked with the stubs (and -Wl,--as-needed) has none of the libraries among the ones
the dynamic loader maps with it.

The libraries are named by the files the build links (libcairo.so); the stubs load them by
their SONAME (libcairo.so.2), in the order given, skipping those the archives do not call. A
data symbol of a library cannot pass through a stub: the script stops and names it.
The output is rewritten only when its text changes.
"""

import argparse
import os
import re
import subprocess
import sys


def run(command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def soname(path):
    match = re.search(r"Library soname: \[([^\]]+)\]", run(["readelf", "-d", path]))
    return match.group(1) if match else os.path.basename(os.path.realpath(path))


def exports(path):
    """The library's defined dynamic symbols: name -> whether it is a function."""
    found = {}
    for line in run(["nm", "-D", "--defined-only", path]).splitlines():
        fields = line.split()
        if len(fields) != 3:
            continue
        kind, name = fields[1], fields[2].split("@")[0]
        if kind == "A":  # version nodes
            continue
        found.setdefault(name, kind in "TtWi")
    return found


def undefined(archives):
    """What the archives call and do not define themselves."""
    called, defined = set(), set()
    for archive in archives:
        for line in run(["nm", "-g", archive]).splitlines():
            fields = line.split()
            if len(fields) == 2 and fields[0] in ("U", "w"):
                called.add(fields[1].split("@")[0])
            elif len(fields) == 3:
                defined.add(fields[2].split("@")[0])
    return called - defined


def render(libraries, symbols):
    lines = [
        "// Written by platform/gui/lazy/make_stubs.py at build time; not to be edited.",
        '#include "platform/gui/lazy/loader.h"',
        "",
        "namespace platform::gui::lazy {",
        "namespace {",
        "const char* const kLibraryNames[] = {",
    ]
    lines += [f'    "{name}",' for name in libraries]
    lines += ["};", "const LazySymbol kSymbols[] = {"]
    lines += [f'    {{"{name}", {library}}},' for name, library in symbols]
    lines += [
        "};",
        "}  // namespace",
        "",
        f'extern "C" void* VelmorinLazySlots[{max(len(symbols), 1)}];',
        "const LazyTable kLazyTable = {kLibraryNames, "
        f"{len(libraries)}, kSymbols, {len(symbols)}, VelmorinLazySlots}};",
        "}  // namespace platform::gui::lazy",
        "",
        "// Each stub jumps through its slot; an empty slot (not yet resolved) sends the stub's",
        "// index to the common resolver, which keeps every argument register (integer and",
        "// vector, and %al of a variadic call) across the call that loads the libraries, then",
        "// jumps to the real function with the caller's frame and stack arguments intact.",
        "asm(R\"(",
        "  .text",
    ]
    for index, (name, _) in enumerate(symbols):
        lines += [
            f"  .globl {name}",
            f"  .type {name}, @function",
            f"{name}:",
            f"  movq VelmorinLazySlots+{8 * index}(%rip), %r11",
            "  testq %r11, %r11",
            "  jz 1f",
            "  jmp *%r11",
            f"1:  movl ${index}, %r11d",
            "  jmp .Llazy_resolve",
            f"  .size {name}, .-{name}",
        ]
    lines += [
        ".Llazy_resolve:",
        "  pushq %rbp",
        "  movq %rsp, %rbp",
        "  subq $192, %rsp",
    ]
    for reg in range(8):
        lines.append(f"  movaps %xmm{reg}, {16 * reg}(%rsp)")
    gprs = ["rdi", "rsi", "rdx", "rcx", "r8", "r9", "rax", "r10"]
    for slot, reg in enumerate(gprs):
        lines.append(f"  movq %{reg}, {128 + 8 * slot}(%rsp)")
    lines += ["  movl %r11d, %edi", "  call VelmorinResolveLazySymbol@PLT", "  movq %rax, %r11"]
    for slot, reg in enumerate(gprs):
        lines.append(f"  movq {128 + 8 * slot}(%rsp), %{reg}")
    for reg in range(8):
        lines.append(f"  movaps {16 * reg}(%rsp), %xmm{reg}")
    lines += [
        "  leave",
        "  jmp *%r11",
        "  .bss",
        "  .balign 8",
        "  .globl VelmorinLazySlots",
        "  .hidden VelmorinLazySlots",
        "VelmorinLazySlots:",
        f"  .zero {8 * max(len(symbols), 1)}",
    ]
    lines += ["  .text", ")\");", ""]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", required=True)
    parser.add_argument("--archives", nargs="+", required=True)
    parser.add_argument("--libraries", nargs="+", required=True)
    args = parser.parse_args()

    wanted = undefined(args.archives)
    owners = {}  # name -> (library index, is function); the first library that exports it
    library_names = []
    for path in args.libraries:
        library_names.append(soname(path))
        for name, is_function in exports(path).items():
            owners.setdefault(name, (len(library_names) - 1, is_function))

    used = sorted(name for name in wanted if name in owners)
    data = [name for name in used if not owners[name][1]]
    if data:
        sys.exit("make_stubs.py: these data symbols cannot pass through a stub (read them with "
                 "dlsym in code): " + ", ".join(data))
    # Only the libraries something calls are loaded, in the order given.
    kept = sorted({owners[name][0] for name in used})
    index_of = {library: position for position, library in enumerate(kept)}
    libraries = [library_names[library] for library in kept]
    symbols = [(name, index_of[owners[name][0]]) for name in used]

    text = render(libraries, symbols)
    if os.path.exists(args.output):
        with open(args.output, encoding="utf-8") as existing:
            if existing.read() == text:
                return
    with open(args.output, "w", encoding="utf-8") as out:
        out.write(text)


if __name__ == "__main__":
    main()
