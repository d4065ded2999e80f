"""Prints the performance budget as one table, from velkaran_bench's JSON output (the Budget
benchmarks) and measure.py's whole-process figures.

    python3 bench/startup/budget_table.py BENCH_JSON PROCESS_JSON
"""

import json
import sys


def fmt_time(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    return f"{ns / 1e3:.1f} µs"


def main():
    bench_path, process_path = sys.argv[1:3]
    benchmarks = {}
    for entry in json.load(open(bench_path))["benchmarks"]:
        benchmarks[entry["name"].split("/")[0]] = entry
    process = json.load(open(process_path))

    rows = []

    def from_bench(name, figure, value_fmt, target_text, extra=""):
        b = benchmarks[name]
        rows.append((figure, value_fmt(b["value"]) + extra, value_fmt(b["baseline"]), f"{b['ratio']:.2f}",
                     target_text, b["met"] >= 1))

    fov_units = lambda ns: fmt_time(ns)
    b = benchmarks["BM_BudgetEnemyPhase40InView"]
    from_bench("BM_BudgetEnemyPhase40InView",
               f"enemy phase, {int(b['monsters_in_view'])} hostile monsters in view, 30-room floor (median)",
               fov_units, "≤ 150 FOV units")
    b = benchmarks["BM_BudgetKeyPress"]
    from_bench("BM_BudgetKeyPress", "one key press on that floor, handle_events to on_render (p99)", fov_units,
               "≤ 300 FOV units", f" (median {fmt_time(b['press_median'])})")
    b = benchmarks["BM_BudgetPathFarPairs"]
    exact = f"{int(b['exact_routes'])}/{int(b['routes'])} exact"
    rows.append((f"get_path_to, random far pairs (mean per route; {exact})", fmt_time(b["value"]),
                 fmt_time(b["baseline"]) + f" (libtcod A*, {b['tcod_extra_cost_pct']:.1f}% costlier routes)",
                 f"{b['ratio']:.2f}", "exact, ≤ 1.0 × libtcod A*", b["met"] >= 1))
    b = benchmarks["BM_BudgetGenerateFloor6"]
    from_bench("BM_BudgetGenerateFloor6", "generate_dungeon, floor 6, stocked (median)", fov_units, "≤ 60 FOV units")
    b = benchmarks["BM_BudgetSaveDeepGame"]
    from_bench("BM_BudgetSaveDeepGame",
               f"save_as, floor-6 game (median; file {int(b['file_bytes'])} B, payload {int(b['payload_bytes'])} B)",
               fmt_time, "≤ 1.1 × liblzma -6 on the payload",
               f" (encode {fmt_time(b['encode'])}; not written: {fmt_time(b['without_write'])},"
               f" {b['without_write_ratio']:.2f} × the baseline)")
    from_bench("BM_BudgetLoadDeepGame", "load_game of that save (median)", fmt_time,
               "≤ 5 × decompressing the file")

    b = benchmarks["BM_BudgetLongGames"]
    sizes = (1000, 10000, 100000, 1000000)
    rows.append(("payload bytes per message, long game of 10^5 messages",
                 f"{b['payload_bytes_per_message_100000']:.2f} B", "—", "—", "≤ 12 B",
                 b["payload_bytes_per_message_100000"] <= 12))
    for what, key in (("save_as", "save_ms"), ("load_game", "load_ms")):
        base = b[f"{key}_1000"]
        for n in sizes[1:]:
            ratio = b[f"{key}_{n}"] / base
            target, met = ("≤ 150 × the 10^3 game", ratio <= 150) if (key, n) == ("load_ms", 100000) else ("—", None)
            rows.append((f"{what} of a game of {n:,} messages (wall clock, median; file {int(b[f'file_bytes_{n}']):,} B)",
                         f"{b[f'{key}_{n}']:.1f} ms", f"{base:.2f} ms (10^3 messages)", f"{ratio:.1f}", target, met))

    s = process["startup_ms"]
    ratio = s["game"] / s["minimal"]
    rows.append(("start-up to the first presented frame, Xvfb (median)", f"{s['game']:.0f} ms",
                 f"{s['minimal']:.0f} ms (minimal libtcod program)", f"{ratio:.2f}", "≤ 1.3 × minimal program",
                 ratio <= 1.3))
    r = process["rss_kib"]
    ratio = r["game_in_play"] / r["minimal"]
    rows.append(("peak RSS (VmHWM) after a new game and 50 moves", f"{r['game_in_play'] / 1024:.1f} MiB",
                 f"{r['minimal'] / 1024:.1f} MiB (minimal, one frame)", f"{ratio:.2f}", "≤ 1.3 × minimal program",
                 ratio <= 1.3))
    for where, key in (("at the title", "title"), ("in a game", "game")):
        ticks = process["idle_ticks"][key]
        rows.append((f"CPU while waiting 5 s for input {where} (worst run)", f"{ticks} ticks", "—", "—", "0 ticks",
                     ticks == 0))

    header = ("figure", "value", "baseline", "ratio", "target", "met?")
    print("| " + " | ".join(header) + " |")
    print("| " + " | ".join("---" for _ in header) + " |")
    for figure, value, baseline, ratio, target, met in rows:
        verdict = "—" if met is None else "yes" if met else "NO"
        print(f"| {figure} | {value} | {baseline} | {ratio} | {target} | {verdict} |")
    met = sum(1 for row in rows if row[5])
    targets = sum(1 for row in rows if row[5] is not None)
    print(f"\n{met} of {targets} targets met (rows without a target show how a figure grows). FOV unit: one libtcod FOV_RESTRICTIVE computation, radius 8, "
          "walls lit, on the same floor; times are this thread's CPU time.")


if __name__ == "__main__":
    main()
