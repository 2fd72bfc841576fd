#!/usr/bin/env python3
"""The layers' walls: every quoted #include of a layer's files must name a
header of the layer itself or of a layer it builds on, and no chain of
includes may come back to where it started. The build already refuses an
upward include (each layer has only its own folder and the ones below on
its include path); this check says so by name, and also finds a circle
within a layer, which the build cannot see.

    tools/check_layers.py [--graphviz FILE.dot] [--print]

With --graphviz, the target graph CMake wrote (cmake --graphviz=FILE.dot)
is checked for a circle as well; --print lists, lowest first, the layers
each layer's includes actually reach. Exits 1 after listing every breach.
"""
import argparse
import fnmatch
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Lowest first: (layer, its folders or files (shell patterns), the layers
# it may include besides itself). A file belongs to its most particular
# entry: platform/ holds the file system, below the utility library, and
# the engine's and qn's own calls, above the exported headers. Keep it in step with docs/architecture.md and the targets'
# DEPENDS in each folder's CMakeLists.txt.
LAYERS = [
    ("defs", ["platform/posix", "platform/win32", "platform/wasm"], []),
    ("system", ["platform/QN_PlatformSystem.h", "platform/system_*.cpp"], ["defs"]),
    ("util", ["util/include", "util/src"], ["defs", "system"]),
    ("interface", ["include"], ["defs", "util"]),
    ("platform", ["platform"], ["defs", "system", "util", "interface"]),
    ("diagnostics", ["diagnostics"], ["defs", "system", "util", "interface"]),
    ("lex", ["lexer"], ["defs", "system", "util", "interface", "diagnostics"]),
    ("syntax", ["syntax"], ["defs", "system", "util", "interface", "diagnostics", "lex"]),
    ("runtime", ["runtime"],
     ["defs", "system", "util", "interface", "diagnostics", "lex", "syntax"]),
    ("extensions", ["extensions"],
     ["defs", "system", "util", "interface", "diagnostics", "lex", "syntax", "runtime"]),
    ("engine", ["engine"],
     ["defs", "system", "util", "interface", "diagnostics", "lex", "syntax", "runtime",
      "extensions"]),
    # The standard blocks: the compiled form and its machine know no front
    # end; the façade builds on the blocks' public header alone.
    ("std-api", ["blocks/std/include"], ["defs", "util", "interface"]),
    ("std-machine", ["blocks/std/machine"], ["defs", "util", "interface", "std-api"]),
    ("std-front", ["blocks/std/front"], ["defs", "util", "interface", "std-api", "std-machine"]),
    ("facade", ["facade", "include/qn"], ["defs", "util", "interface", "std-api"]),
]

SOURCE = re.compile(r"\.(h|hpp|cpp)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def is_files(entry):
    """A table entry that names files (platform/system_*.cpp), not a folder."""
    return "*" in entry or "." in os.path.basename(entry)


def folder_of(entry):
    return os.path.dirname(entry) if is_files(entry) else entry


def layer_folders():
    """Entry (a folder or a file pattern) -> layer, for the folders that exist."""
    return {path: name for name, paths, _ in LAYERS for path in paths
            if os.path.isdir(os.path.join(ROOT, folder_of(path)))}


def layer_of(path, folders):
    """The layer of a file: the file entry that names it, else its folder's."""
    for entry, name in folders.items():
        if is_files(entry) and fnmatch.fnmatch(path, entry):
            return name
    return folders.get(os.path.dirname(path))


def files_of(folders):
    """Every source file of the folders the entries name."""
    found = set()
    for folder in {folder_of(entry) for entry in folders}:
        base = os.path.join(ROOT, folder)
        for name in os.listdir(base):
            full = os.path.join(base, name)
            if os.path.isfile(full) and SOURCE.search(name):
                found.add(os.path.relpath(full, ROOT))
    return sorted(found)


def resolve(include, source, headers):
    """The file a quoted include names: beside the source first, then any
    folder's header with that relative path; None for a system header."""
    beside = os.path.normpath(os.path.join(os.path.dirname(source), include))
    if beside in headers:
        return beside
    matches = [h for h in headers if h.endswith("/" + include)]
    return sorted(matches, key=len)[0] if matches else None


def find_cycle(graph):
    """One circle of graph (node -> set of nodes) as a list, or None."""
    WHITE, GREY, BLACK = 0, 1, 2
    colour = {node: WHITE for node in graph}
    for start in sorted(graph):
        if colour[start] != WHITE:
            continue
        stack = [(start, iter(sorted(graph[start])))]
        path = [start]
        colour[start] = GREY
        while stack:
            node, children = stack[-1]
            child = next(children, None)
            if child is None:
                colour[node] = BLACK
                stack.pop()
                path.pop()
            elif colour.get(child, BLACK) == GREY:
                return path[path.index(child):] + [child]
            elif colour.get(child) == WHITE:
                colour[child] = GREY
                path.append(child)
                stack.append((child, iter(sorted(graph.get(child, ())))))
    return None


def check_includes():
    folders = layer_folders()
    allowed = {name: set(deps) | {name} for name, _, deps in LAYERS}
    sources = files_of(folders)
    headers = set(s for s in sources if not s.endswith(".cpp"))
    breaches = []
    files = {}
    layers = {name: set() for name, _, _ in LAYERS}
    for source in sources:
        with open(os.path.join(ROOT, source), encoding="utf-8", errors="replace") as f:
            text = f.read()
        here = layer_of(source, folders)
        files[source] = set()
        for include in INCLUDE.findall(text):
            target = resolve(include, source, headers)
            if target is None:
                continue
            files[source].add(target)
            there = layer_of(target, folders)
            if there != here:
                layers[here].add(there)
            if there not in allowed[here]:
                breaches.append(f'{source}: includes "{include}" of layer {there}, '
                                f"which layer {here} does not build on")
    for graph, what in ((files, "files"), (layers, "layers")):
        cycle = find_cycle(graph)
        if cycle:
            breaches.append(f"a circle of {what}: " + " -> ".join(cycle))
    return breaches, len(sources), layers


def check_graphviz(path):
    """A circle in CMake's target graph (the edges of its dot file)."""
    names, edges = {}, {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            node = re.match(r'\s*"(node\d+)"\s*\[\s*label\s*=\s*"([^"]+)"', line)
            if node:
                names[node.group(1)] = node.group(2)
                edges.setdefault(node.group(1), set())
            edge = re.match(r'\s*"(node\d+)"\s*->\s*"(node\d+)"', line)
            # A target's edge to itself stands for a dependency on a utility
            # target the graph leaves out; CMake itself refuses a real one.
            if edge and edge.group(1) != edge.group(2):
                edges.setdefault(edge.group(1), set()).add(edge.group(2))
    cycle = find_cycle(edges)
    if cycle:
        return ["a circle of targets: " + " -> ".join(names.get(n, n) for n in cycle)]
    return []


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--graphviz", help="CMake's target graph (cmake --graphviz=FILE)")
    parser.add_argument("--print", action="store_true", help="list the layers' includes")
    args = parser.parse_args()
    breaches, count, layers = check_includes()
    if args.print:
        order = [name for name, _, _ in LAYERS]
        for name in order:
            reached = sorted(layers[name], key=order.index)
            print(f"{name:12} -> {', '.join(reached) if reached else '(nothing)'}")
    if args.graphviz:
        breaches += check_graphviz(args.graphviz)
    for breach in breaches:
        print("check_layers: " + breach, file=sys.stderr)
    if breaches:
        return 1
    print(f"check_layers: {count} files, {len(LAYERS)} layers, no upward include, no circle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
