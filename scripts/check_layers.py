#!/usr/bin/env python3
"""Checks that the folders of platform/ and src/ use each other only along the allowed arrows.

Two kinds of edge are checked against the same table: the #include lines of the C++ files in
platform/ and src/, and the target_link_libraries edges between the CMake targets that those
folders define. A file or target belongs to the layer of its folder ("platform/net", "src/lib").

Usage: scripts/check_layers.py [ROOT]   (ROOT defaults to the repository holding this script)
Prints one line per forbidden arrow and exits 1, or prints a summary and exits 0.
"""

import os
import re
import sys

PLATFORM = ("platform/sys", "platform/vst3", "platform/net", "platform/framework", "platform/gui")

# Layer -> the other layers it may use; every layer may use itself. A layer missing here is an
# error, so that a new folder gets its rule before its first line of code. The session record and
# the frame ring live below the plug-in object, so the bridge and the editor reach them without
# reaching the object that owns them.
RULES = {
    "platform/vst3": (),
    "platform/sys": (),
    "platform/net": ("platform/sys",),
    "platform/framework": ("platform/vst3", "platform/sys"),
    "platform/gui": ("platform/framework", "platform/vst3", "platform/sys"),
    "src/session": (),
    "src/lib": ("src/session", "src/bridge", "src/editor") + PLATFORM,
    "src/bridge": ("src/session",) + PLATFORM,
    "src/editor": ("src/session",) + PLATFORM,
}

# Folders whose files are checked, and the other top-level folders of ours that they may not
# reach. Whatever lies elsewhere (third-party headers, system libraries) is not ours to judge.
CHECKED_ROOTS = ("platform", "src")
OTHER_ROOTS = ("tools", "tests", "bench", "fuzz")
SKIPPED_DIRS = {".git", "build", "node_modules", "third_party"}

SOURCE_SUFFIXES = (".h", ".hpp", ".hh", ".inl", ".c", ".cc", ".cpp", ".cxx")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
DEFINE_TARGET = re.compile(r"\b(?:add_library|add_executable)\s*\(\s*([A-Za-z0-9_.+-]+)", re.I)
LINK_CALL = re.compile(r"\btarget_link_libraries\s*\(", re.I)
LINK_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "LINK_PUBLIC", "LINK_PRIVATE", "LINK_INTERFACE_LIBRARIES"}


def layer_of(path):
    """The layer of a repository-relative path: platform/x or src/x, or the top folder for the
    other folders of ours, or None for a path outside them."""
    parts = path.split("/")
    if parts[0] in CHECKED_ROOTS:
        return "/".join(parts[:2]) if len(parts) > 2 else parts[0]  # a file right in platform/ has no layer
    if parts[0] in OTHER_ROOTS:
        return parts[0]
    return None


def walk(root, want):
    """Repository-relative paths of the files under root that want() picks, in a stable order."""
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS)
        for name in sorted(files):
            rel = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
            if want(rel):
                yield rel


def resolve_include(root, including, quoted, name):
    """The repository path an include names, or None when it is not one of ours. Quoted names are
    looked up next to the including file first, as the compiler does."""
    if quoted:
        here = os.path.normpath(os.path.join(os.path.dirname(including), name)).replace(os.sep, "/")
        if not here.startswith("../") and os.path.isfile(os.path.join(root, here)):
            return here
    if name.split("/")[0] in CHECKED_ROOTS + OTHER_ROOTS:
        return os.path.normpath(name).replace(os.sep, "/")
    return None


class Checker:
    def __init__(self, root, rules=RULES):
        self.root = root
        self.rules = {layer: {layer, *uses} for layer, uses in rules.items()}
        self.problems = []  # (file, line, text)
        self.includes = 0
        self.links = 0

    def judge(self, where, line, from_layer, to_layer, what):
        """Records a problem when from_layer may not use to_layer."""
        if from_layer not in self.rules:
            self.problems.append((where, line, f"{from_layer} has no rule in check_layers.py: {what}"))
            return
        if to_layer in self.rules[from_layer]:
            return
        self.problems.append((where, line, f"{from_layer} \u2192 {to_layer}: {what}"))

    def check_includes(self):
        def ours(rel):
            return rel.split("/")[0] in CHECKED_ROOTS and rel.endswith(SOURCE_SUFFIXES)

        for rel in walk(self.root, ours):
            from_layer = layer_of(rel)
            with open(os.path.join(self.root, rel), encoding="utf-8", errors="replace") as f:
                for number, text in enumerate(f, 1):
                    m = INCLUDE.match(text)
                    if not m:
                        continue
                    quoted = m.group(1) is not None
                    name = m.group(1) if quoted else m.group(2)
                    target = resolve_include(self.root, rel, quoted, name)
                    if target is None:
                        continue
                    self.includes += 1
                    shown = f'#include "{name}"' if quoted else f"#include <{name}>"
                    self.judge(rel, number, from_layer, layer_of(target), shown)

    def cmake_files(self):
        return list(walk(self.root, lambda rel: rel.endswith(("CMakeLists.txt", ".cmake"))))

    @staticmethod
    def strip_comments(text):
        # Line comments only; a '#' inside a quoted argument is kept.
        return re.sub(r'"(?:[^"\\]|\\.)*"|#[^\n]*', lambda m: m.group(0) if m.group(0)[0] == '"' else "", text)

    def check_links(self):
        files = {}
        for rel in self.cmake_files():
            with open(os.path.join(self.root, rel), encoding="utf-8", errors="replace") as f:
                files[rel] = self.strip_comments(f.read())
        # Each target belongs to the folder whose CMake file defines it.
        owner = {}
        for rel, text in files.items():
            for m in DEFINE_TARGET.finditer(text):
                owner[m.group(1)] = layer_of(rel)
        for rel, text in files.items():
            for m in LINK_CALL.finditer(text):
                end = text.find(")", m.end())
                body = text[m.end():end if end >= 0 else len(text)]
                args = [(a.group(0), text.count("\n", 0, m.end() + a.start()) + 1)
                        for a in re.finditer(r"[^\s()]+", body)]
                if not args:
                    continue
                (source, _), linked = args[0], args[1:]
                from_layer = owner.get(source)
                if from_layer is None or from_layer.split("/")[0] not in CHECKED_ROOTS:
                    continue  # a test, tool or benchmark target links what it needs
                for name, line in linked:
                    if name.startswith("$<"):
                        name = name.rsplit(":", 1)[-1].rstrip(">")  # $<$<BOOL:${WIN32}>:zuzi_x> links zuzi_x
                    if name.upper() in LINK_KEYWORDS or "::" in name:
                        continue
                    if name not in owner:
                        if name.startswith("zuzi_"):
                            self.problems.append((rel, line, f"{source} links {name}, which no CMake file defines"))
                        continue
                    self.links += 1
                    self.judge(rel, line, from_layer, owner[name], f"{source} links {name}")

    def run(self):
        self.check_includes()
        self.check_links()
        return self.problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    sys.stdout.reconfigure(encoding="utf-8")
    checker = Checker(root)
    problems = checker.run()
    for where, line, text in problems:
        print(f"{where}:{line}: {text}")
    if problems:
        return 1
    print(f"check_layers: {checker.includes} includes and {checker.links} link edges "
          f"across {len(RULES)} layers follow the rules")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
