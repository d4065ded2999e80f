#!/usr/bin/env python3
"""Fails when the units of src/ depend on each other in a circle.

A unit is a file pair: src/rules/engine.hpp and src/rules/engine.cpp are the unit rules/engine
(a header or a source without its pair is a unit alone). Unit A depends on unit B when a file of A
includes B's header. A quoted include is looked up as the compiler finds it: in the including
layer's own folder (src/<layer>/, its include root), then in the other layers' folders; one that
names no file of src/ (a generated header) is left out. The layers' order is the build's to keep;
this check keeps what it cannot see: that no two units inside a layer, or across layers, wait on
each other, so each can be read, tested and changed standing on the ones below it.

    python3 scripts/check-cycles.py [--src DIR] [--known FILE]

Prints each circle as the includes that close it, and exits with status 1 when there is one that
scripts/unit-cycles.txt does not list as it stands. That file holds the circles the code still
has, one a line as the units in it: a circle that grows, a new one, or a listed one that has gone
(take its line out) fails the check, so the list only shrinks.
"""

import argparse
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = {".hpp", ".cpp", ".h"}


def layer_of(path, src):
    """The layer folder a file lives in (src/<layer>), or src itself for src/main.cpp."""
    parts = path.relative_to(src).parts
    return src / parts[0] if len(parts) > 1 else src


def resolve(name, including, src, layers):
    """The file of src/ that a quoted include names, as the layer's include roots find it."""
    own = layer_of(including, src)
    for root in [own] + [layer for layer in layers if layer != own]:
        candidate = root / name
        if candidate.is_file():
            return candidate
    return None


def unit_of(path, src):
    return path.relative_to(src).with_suffix("").as_posix()


def unit_graph(src):
    """{unit: {unit it depends on: (file, included file)}}: one include that shows each arrow."""
    files = sorted(p for p in src.rglob("*") if p.suffix in SOURCE_SUFFIXES and p.is_file())
    layers = sorted(p for p in src.iterdir() if p.is_dir())
    graph = {unit_of(f, src): {} for f in files}
    for f in files:
        for name in INCLUDE.findall(f.read_text(encoding="utf-8", errors="replace")):
            target = resolve(name, f, src, layers)
            if target is None:
                continue
            a, b = unit_of(f, src), unit_of(target, src)
            if a != b:
                graph[a].setdefault(b, (f.relative_to(src).as_posix(), target.relative_to(src).as_posix()))
    return graph


def strongly_connected(graph):
    """Tarjan's components of more than one unit, each sorted, iteratively (no recursion limit)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for root in sorted(graph):
        if root in index:
            continue
        work = [(root, iter(sorted(graph[root])))]
        index[root] = low[root] = counter
        counter += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, edges = work[-1]
            advanced = False
            for nxt in edges:
                if nxt not in index:
                    index[nxt] = low[nxt] = counter
                    counter += 1
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(graph[nxt]))))
                    advanced = True
                    break
                if nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return found


def one_circle(graph, component, start):
    """A shortest circle through `start`, as the list of its units."""
    members = set(component)
    came_from = {start: None}
    queue = [start]
    for node in queue:
        for nxt in sorted(graph[node]):
            if nxt == start:
                path = [node]
                while came_from[path[-1]] is not None:
                    path.append(came_from[path[-1]])
                return list(reversed(path)) + [start]
            if nxt in members and nxt not in came_from:
                came_from[nxt] = node
                queue.append(nxt)
    return [start]


def known_circles(path):
    """The circles still standing, each a frozenset of units; '#' starts a comment."""
    if not path.is_file():
        return set()
    lines = (line.split("#", 1)[0].split() for line in path.read_text(encoding="utf-8").splitlines())
    return {frozenset(units) for units in lines if units}


def report(graph, component, listed):
    """The circle, and the includes of one loop in it through a unit no listed circle holds."""
    print(f"check-cycles: {len(component)} units depend on each other in a circle: {' '.join(component)}")
    joined = [unit for unit in component if unit not in listed]
    if joined and len(joined) < len(component):
        print(f"  units no listed circle holds: {' '.join(joined)}")
    circle = one_circle(graph, component, (joined or component)[0])
    for a, b in zip(circle, circle[1:]):
        including, included = graph[a][b]
        print(f"  {a} -> {b}: {including} includes {included}")


def main():
    here = Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--src", type=Path, default=here.parent / "src")
    parser.add_argument("--known", type=Path, default=here / "unit-cycles.txt")
    args = parser.parse_args()
    graph = unit_graph(args.src.resolve())
    known = known_circles(args.known)
    components = strongly_connected(graph)
    new = [c for c in components if frozenset(c) not in known]
    gone = known - {frozenset(c) for c in components}
    listed = set().union(*known)
    for component in new:
        report(graph, component, listed)
    for circle in sorted(sorted(c) for c in gone):
        print(f"check-cycles: {args.known.name} lists a circle that no longer stands: {' '.join(circle)}")
    if new or gone:
        return 1
    print(f"check-cycles: {len(graph)} units, no circle but the {len(known)} listed in {args.known.name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
