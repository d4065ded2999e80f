"""Prints the performance budget as one table, from velkaran_bench's JSON output (the Budget
benchmarks) and measure.py's whole-process figures.

    python3 bench/startup/budget_table.py BENCH_JSON PROCESS_JSON

Every verdict is taken from the unrounded figures, and a ratio is printed with as many decimals
as it takes for the printed number to give the same verdict.
"""

import json
import math
import statistics
import sys


def percentile(samples, p):
    """Nearest rank, p in (0, 1]."""
    ordered = sorted(samples)
    rank = max(1, min(len(ordered), math.ceil(round(p * len(ordered), 9))))
    return ordered[rank - 1]


def fmt_time(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    return f"{ns / 1e3:.1f} µs"


def fmt_ms(ms):
    if ms >= 10:
        return f"{ms:.1f} ms"
    return f"{ms:.2f} ms" if ms >= 0.1 else f"{ms:.4f} ms"


def fmt_ratio(ratio, target=None):
    """Two decimals, or more where two would round across the target."""
    for decimals in range(2, 12):
        shown = round(ratio, decimals)
        if target is None or (shown <= target) == (ratio <= target):
            return f"{ratio:.{decimals}f}"
    return repr(ratio)


def fmt_spread(low, high, target=None):
    return f"{fmt_ratio(low, target)}–{fmt_ratio(high, target)}"


def thirds(samples):
    """The samples in three runs of consecutive ones (all in one when there are too few)."""
    n = len(samples)
    if n < 3:
        return [samples]
    return [samples[n * i // 3:n * (i + 1) // 3] for i in range(3)]


class Table:
    def __init__(self):
        self.rows = []

    def add(self, figure, method, value, baseline, ratio=None, target=None, spread=None, target_text="—",
            met=None):
        """A row; `met` defaults to ratio <= target when there is a target."""
        if met is None and target is not None:
            met = ratio <= target
        ratio_text = "—" if ratio is None else fmt_ratio(ratio, target)
        if spread is not None:
            ratio_text += f" ({fmt_spread(*spread, target)})"
        self.rows.append((figure, method, value, baseline, ratio_text, target_text, met))

    def print(self):
        header = ("figure", "method", "value", "baseline", "ratio (spread)", "target", "met?")
        print("| " + " | ".join(header) + " |")
        print("| " + " | ".join("---" for _ in header) + " |")
        for figure, method, value, baseline, ratio, target, met in self.rows:
            verdict = "—" if met is None else "yes" if met else "**NO**"
            print(f"| {figure} | {method} | {value} | {baseline} | {ratio} | {target} | {verdict} |")
        met = sum(1 for row in self.rows if row[6])
        targets = sum(1 for row in self.rows if row[6] is not None)
        print(f"\n{met} of {targets} targets met. Rows without a target show how a figure grows or what it is made of.")


def bench_rows(table, benchmarks):
    def spread_of(b):
        return (b["ratio_min"], b["ratio_max"]) if "ratio_min" in b else None

    def fov_row(name, figure, method, target, value=None):
        b = benchmarks[name]
        table.add(figure, method, value or fmt_time(b["value"]), fmt_time(b["baseline"]) + " (FOV unit)", b["ratio"],
                  target, spread_of(b), f"≤ {target} FOV units", b["met"] >= 1)

    b = benchmarks["BM_BudgetEnemyPhase40InView"]
    table.add("FOV unit: the baseline of the per-turn figures", "CPU; one libtcod FOV_RESTRICTIVE computation, radius 8,"
              f" walls lit, at ({int(b['fov_x'])}, {int(b['fov_y'])}), the first room's centre of the floor of seed "
              f"20260101 ({int(b['fov_tiles_in_view'])} tiles in view); median of batches of 32",
              fmt_time(b["baseline"]), "—")
    fov_row("BM_BudgetEnemyPhase40InView", f"enemy phase, {int(b['monsters_in_view'])} hostile monsters in view",
            "CPU, median of 301; 30-room floor, the player where the view holds the most floor", 150)
    b = benchmarks["BM_BudgetKeyPress"]
    fov_row("BM_BudgetKeyPress", "one key press on that floor, handle_events to on_render, nothing presented",
            "CPU, p99 of 2001 (wait a turn)", 300, f"{fmt_time(b['value'])} (median {fmt_time(b['press_median'])})")

    b = benchmarks["BM_BudgetEnemyPhaseGrowth"]
    for n in (160, 640):
        target = 20 if n == 640 else None
        table.add(f"enemy phase growth: {int(b[f'awake_{n}'])} awake monsters against 40",
                  "CPU, median of 61 each, sampled in turn; the same floor wholly in view, monsters on random free"
                  " tiles; in brackets the route searches alone (find_path from each monster on the starting grid)",
                  f"{fmt_time(b[f'phase_{n}'])} (searches {fmt_time(b[f'search_{n}'])})",
                  f"{fmt_time(b['phase_40'])} (searches {fmt_time(b['search_40'])})",
                  b[f"phase_{n}"] / b["phase_40"], target, spread_of(b) if n == 640 else None,
                  "≤ 20 × the 40 figure" if target else "—")

    b = benchmarks["BM_BudgetPathFarPairs"]
    exact = f"{int(b['exact_routes'])}/{int(b['routes'])}"
    table.add("get_path_to, random pairs of floor tiles ≥ 30 apart",
              f"CPU, mean of 8 rounds of 256 routes; every route checked against Dijkstra: {exact} cheapest",
              fmt_time(b["value"]), f"{fmt_time(b['baseline'])} (libtcod A*, whose routes cost "
              f"{b['tcod_extra_cost_pct']:.1f}% more)", b["ratio"], 1.0, spread_of(b), "exact, ≤ 1.0 × libtcod A*",
              b["met"] >= 1)
    fov_row("BM_BudgetGenerateFloor6", "generate_dungeon, floor 6, stocked", "CPU, median of 301", 60)

    b = benchmarks["BM_BudgetSaveDeepGame"]
    table.add(f"save_as, floor-6 game ({int(b['messages'])} messages; file {int(b['file_bytes'])} B, payload "
              f"{int(b['payload_bytes'])} B)",
              "warm, median of 61; wall clock, of which CPU; against liblzma -6 on the payload (CPU). No target: the"
              " crash-safe write stays; the player's wait is the quit figure below",
              f"{fmt_time(b['wall'])} wall (p90 {fmt_time(b['wall_p90'])}); CPU {fmt_time(b['value'])}",
              fmt_time(b["baseline"]) + " (liblzma -6)", b["ratio"], None, spread_of(b), "— (CPU ratio shown)")
    b = benchmarks["BM_BudgetLoadDeepGame"]
    table.add("load_game of that save", "CPU, warm, median of 41", fmt_time(b["value"]),
              fmt_time(b["baseline"]) + " (liblzma decompressing the file)", b["ratio"], 5, spread_of(b),
              "≤ 5 × decompressing", b["met"] >= 1)

    b = benchmarks["BM_BudgetLongGames"]
    per_message = b["payload_bytes_per_message_100000"]
    table.add("payload bytes per message, game of 10^5 messages", "count", f"{per_message:.2f} B", "—", None, None,
              None, "≤ 12 B", per_message <= 12)
    for what, key in (("save_as", "save_ms"), ("load_game", "load_ms")):
        base = b[f"{key}_1000"]
        for n in (10000, 100000, 1000000):
            target = 150 if (key, n) == ("load_ms", 100000) else None
            table.add(f"{what} of a game of {n:,} messages (file {int(b[f'file_bytes_{n}']):,} B)",
                      "wall clock, warm, median of 9 (3 for 10^6)", fmt_ms(b[f"{key}_{n}"]),
                      fmt_ms(base) + " (10^3 messages)", b[f"{key}_{n}"] / base, target, None,
                      f"≤ {target} × the 10^3 game" if target else "—")


def recording_rows(table, benchmarks):
    b = benchmarks["BM_BudgetRecordingKeys"]
    table.add("recording: bytes on disk a turn", f"count; 15 runs of 1,500 walking keys ({int(b['turns']):,} turns), "
              "file size over turns played", f"{b['recording_bytes_per_turn']:.1f} B", "—")
    table.add("recording: a run's keys handled and drawn with the recorder, against without it",
              "CPU, median of 15 runs each, the two alternating; same seed and keys", fmt_ms(b["value"] / 1e6),
              fmt_ms(b["baseline"] / 1e6) + " (no recorder)", b["ratio"], 1.05, spread_of_bench(b), "≤ 1.05", b["met"] >= 1)
    table.add("recording: the recorder's CPU an input (its line made and written, checkpoints and syncs included)",
              "the two medians above, their difference over the run's inputs", fmt_time(b["per_input_ns"]), "—")
    b = benchmarks["BM_BudgetJournalSyncs"]
    syncs = int(b["syncs"])
    table.add("journal: a move's line handed to the system (the recorder's write)",
              f"wall clock, median of {4 * syncs}, alternating with write(2) of the same bytes on a file beside it",
              fmt_time(b["move_us"] * 1e3), fmt_time(b["bare_write_us"] * 1e3) + " (write(2))",
              b["move_us"] / b["bare_write_us"], None, (b["move_ratio_min"], b["move_ratio_max"]))
    table.add("journal: a sync of the recording (a floor change; the first input after 2 s of play)",
              f"wall clock, median of {syncs} (a line written and synced), alternating with write(2) + fsync(2) of "
              "the same line on a file beside it", fmt_time(b["floor_change_us"] * 1e3),
              fmt_time(b["bare_sync_us"] * 1e3) + " (write + fsync)", b["floor_change_us"] / b["bare_sync_us"], None,
              (b["sync_ratio_min"], b["sync_ratio_max"]))
    table.add("journal: a save's two syncs of the recording, on top of the save's own", "wall clock, twice the above",
              fmt_time(b["save_extra_us"] * 1e3), "—")
    b = benchmarks["BM_BudgetVerifyPerTurn"]
    table.add("--verify: a recorded turn of a living game replayed and checked",
              f"CPU, median of 5 rounds of the {int(b['recordings'])} recorded games of tests/recordings "
              f"({int(b['turns']):,} turns, the soak player's long games among them), a round's time over its turns",
              fmt_time(b["value"]), fmt_time(b["baseline"]) + " (FOV unit)", b["ratio"], None, spread_of_bench(b))


def replay_rows(table, benchmarks):
    b = benchmarks.get("BM_ReplaySeek")
    if b is not None:
        table.add(f"--replay: a seek to the last turn of a game of {int(b['turns']):,} turns (g, the turn, Return)",
                  "wall clock from Return to the replay resting there, median of 15 (5 a round, 3 rounds) with the "
                  "snapshots, against replaying from turn 0 (no snapshots, 3) in the same run; worst of the 15",
                  f"{fmt_ms(b['seek_ms'])} (worst {fmt_ms(b['seek_max_ms'])})",
                  fmt_ms(b["from_start_ms"]) + " (from turn 0)", b["ratio"], None, None, "≤ 50 ms",
                  b["seek_max_ms"] <= 50)
        table.add("--replay: a step back, from the end of that game", "wall clock from the key to the replay resting "
                  "a turn back, p99 (median) of 500 steps", f"{fmt_ms(b['back_p99_ms'])} "
                  f"({fmt_ms(b['back_median_ms'])})", "—", None, None, None, "≤ 16 ms", b["back_p99_ms"] <= 16)
    b = benchmarks.get("BM_ReplaySnapshotMemory")
    if b is not None:
        table.add(f"--replay: the snapshots of a game of {int(b['turns']):,} turns (recording "
                  f"{int(b['recording_bytes']):,} B)", f"count: {int(b['snapshots'])} snapshots, one every "
                  f"{int(b['span'])} stops", f"{b['snapshot_bytes'] / 2**20:.1f} MiB",
                  f"{b['cap_bytes'] / 2**20:.0f} MiB (the cap)", b["snapshot_bytes"] / b["cap_bytes"], 1.0, None,
                  "≤ the cap", b["snapshot_bytes"] <= b["cap_bytes"])


def history_rows(table, benchmarks):
    b = benchmarks.get("BM_BudgetHistorySearch")
    if b is None:
        return
    table.add(f"history: a search over a game's {int(b['messages']):,} messages ({int(b['distinct_texts'])} texts),"
              " Return to the match's frame drawn",
              "CPU, worst of 21 each for a text no message holds and one only the first holds; medians "
              f"{fmt_ms(b['none_median'] / 1e6)} and {fmt_ms(b['first_median'] / 1e6)}",
              fmt_ms(b["value"] / 1e6), fmt_ms(b["baseline"] / 1e6) + " (a 60 Hz frame)", b["ratio"], 1.0, None,
              "≤ a frame", b["met"] >= 1)
    if "all_distinct_before_median" not in b:
        table.add("history: the same search over 10^6 messages of as many texts", "CPU, median of 21; no game logs so",
                  fmt_ms(b["all_distinct_median"] / 1e6), "—")
        return
    table.add("history: the same search over 10^6 messages of as many texts (a crafted save), against each text "
              "folded at search time",
              f"CPU, median of 21 (worst {fmt_ms(b['all_distinct_worst'] / 1e6)}; an n that walks back over "
              f"every message, worst {fmt_ms(b['all_distinct_step_worst'] / 1e6)}); the folded texts cost "
              f"{b['all_distinct_folded_bytes_per_message']:.0f} bytes a message there, "
              f"{b['folded_bytes_per_message']:.2f} in the game's log",
              fmt_ms(b["all_distinct_median"] / 1e6), fmt_ms(b["all_distinct_before_median"] / 1e6) + " (folded at search)",
              b["all_distinct_median"] / b["all_distinct_before_median"], None, None, "worst ≤ a frame",
              max(b["all_distinct_worst"], b["all_distinct_step_worst"]) <= b["baseline"])


def explore_rows(table, benchmarks):
    b = benchmarks["BM_BudgetExplorePlannerStep"]
    table.add("explore: the planner's CPU a step (route and stop rules, from the player's knowledge)",
              f"CPU, median over the {int(b['steps'])} steps of exploring the 30-room floor whole "
              f"({int(b['unexplored_floor'])} floor tiles left unseen); p99 {fmt_time(b['plan_p99'])}; making the "
              f"knowledge from the game {fmt_time(b['knowledge_median'])}",
              fmt_time(b["value"]), fmt_time(b["baseline"]) + " (FOV unit)", b["ratio"], b["target"],
              spread_of_bench(b), f"≤ {int(b['target'])} FOV units", b["met"] >= 1)
    b = benchmarks["BM_BudgetExploreFloorAgainstMoves"]
    table.add(f"explore: a whole floor by 'x' alone ({int(b['steps'])} steps), against the same steps typed as moves",
              "wall clock, median of 21 each, the two alternating; a frame drawn after every step, no pauses",
              fmt_ms(b["value"] / 1e6), fmt_ms(b["baseline"] / 1e6) + " (typed moves)", b["ratio"], b["target"],
              spread_of_bench(b), f"≤ {b['target']:g}", b["met"] >= 1)


def spread_of_bench(b):
    return (b["ratio_min"], b["ratio_max"]) if "ratio_min" in b else None


def terminal_rows(table, benchmarks):
    b = benchmarks.get("BM_TerminalBytesPerMove")
    if b is None:
        return
    table.add("terminal: bytes sent for one move on an explored floor",
              "count; pseudo-terminal of 80 × 50, xterm-256color, mean of 200 moves; against every cell sent again",
              f"{b['bytes_per_move']:.0f} B", f"{b['full_redraw_bytes']:.0f} B (full redraw)",
              b["move_fraction_of_full"], None, None, "— (ncurses sends what changed)")
    table.add("terminal: CPU while waiting 1 s for a key", "thread CPU time", f"{b['cpu_ms_waiting_1s']:.2f} ms",
              "—", None, None, None, "≈ 0", b["cpu_ms_waiting_1s"] < 1.0)
    b = benchmarks.get("BM_TerminalWalkPauses")
    if b is not None:
        table.add(f"terminal: CPU of a walk's pause between two steps ({b['pace_ms']:.0f} ms each)",
                  f"thread CPU time, mean of {int(b['pauses'])} pauses of an explore; against a step handled, drawn "
                  "and sent", f"{b['cpu_us_per_pause']:.1f} µs", f"{b['cpu_us_per_step']:.0f} µs (a step)",
                  b["cpu_us_per_pause"] / b["cpu_us_per_step"], None, None,
                  "< 1 clock tick (10 ms) a pause", b["cpu_us_per_pause"] < 10000)
    b = benchmarks.get("BM_TerminalFrameAgainstPlainCurses")
    if b is None:
        return
    method = ("pseudo-terminal of 80 × 50, xterm-256color, 200 moves back and forth on an explored floor; the plain "
              "program writes each frame's changed cells in colour pairs made before it starts, then updates")
    table.add("terminal: CPU of a move's frame (TerminalFrontend::present), against a plain ncurses program "
              "changing the same cells in the same colours", "thread CPU time, mean; " + method,
              fmt_ms(b["cpu_ms_per_move"]), f"{fmt_ms(b['plain_cpu_ms_per_move'])} (plain ncurses)",
              b["cpu_ms_per_move"] / b["plain_cpu_ms_per_move"], 3.0, None, "≤ 3 ×")
    table.add("terminal: bytes of a move's frame, against the same plain ncurses program", "count, mean; " + method,
              f"{b['bytes_per_move']:.0f} B", f"{b['plain_bytes_per_move']:.0f} B (plain ncurses)",
              b["bytes_per_move"] / b["plain_bytes_per_move"], 1.5, None, "≤ 1.5 ×")


def terminal_game_rows(table, played):
    """The whole played games of scripts/terminal_bytes.py."""
    table.add("terminal: bytes a move over whole played games (80 × 50, xterm-256color)",
              f"count, read back through pyte; {played['moves']:,} moves of {played['games']} games on "
              f"{played['floors']} floors (scripts/terminal_bytes.py)",
              f"{played['mean_bytes']:.0f} B mean", f"median {played['median_bytes']} B, p90 {played['p90_bytes']} B,"
              f" p99 {played['p99_bytes']} B, max {played['max_bytes']} B", None, None, None, "—")
    if "short_rows" in played:
        ratio = played["vertical_mean_bytes_short"] / played["vertical_mean_bytes"]
        table.add(f"terminal: bytes of a vertical step at 80 × {played['short_rows']} against 80 × 50, over the "
                  "same played games", f"count; the same games in both terminals at once, same keys; mean of "
                  f"{played['vertical_steps']:,} straight steps up or down (every move: "
                  f"{played['mean_bytes_short']:.0f} B at 80 × {played['short_rows']})",
                  f"{played['vertical_mean_bytes_short']:.0f} B", f"{played['vertical_mean_bytes']:.0f} B (80 × 50)",
                  ratio, 1.5, None, "≤ 1.5 ×")


def send_rows(table, soft, where, method):
    """The frames against what SDL's sending them to the X server costs by itself: the same
    rectangles sent from the same window with nothing drawn. The targets above stay as they are;
    these show how much of each frame is the send, and the frame against that floor."""
    median = statistics.median
    move, every = median(soft["move_ms"]), median(soft["every_cell_ms"])
    move_pixels, copy = median(soft["memset_move_ms"]), median(soft["memcpy_window_ms"])
    send_move, send_view = median(soft["send_move_ms"]), median(soft["send_view_ms"])
    rects = soft["move_rects"]
    table.add(f"CPU of sending a move's {rects} rectangles alone, software path, {where}",
              "process CPU time of SDL_UpdateWindowSurfaceRects on the game's window, nothing drawn, median of "
              f"{len(soft['send_move_ms'])}, in turn with the frames above", fmt_ms(send_move),
              f"{fmt_ms(move)} (the move's frame)", send_move / move, None, None, "— (the send's share of a move)")
    table.add(f"CPU of a frame, software path, {where}: a move, against writing its pixels plus sending its "
              "rectangles alone", method + "; memset of the cells' pixels and the send alone in the same run",
              fmt_ms(move), f"{fmt_ms(move_pixels + send_move)} ({fmt_ms(move_pixels)} memset + "
              f"{fmt_ms(send_move)} send)", move / (move_pixels + send_move), 2.0, None, "≤ 2 × (the send as floor)")
    table.add(f"CPU of a frame, software path, {where}: every cell changed, against copying the window's bytes "
              "plus sending the view alone", method + "; memcpy and the send alone in the same run", fmt_ms(every),
              f"{fmt_ms(copy + send_view)} ({fmt_ms(copy)} memcpy + {fmt_ms(send_view)} send)",
              every / (copy + send_view), 2.0, None, "≤ 2 × (the send as floor)")


def process_rows(table, process):
    keys = process["key_to_frame"]
    method = ("wall clock, Xvfb: XTEST key press and release to the window's next DAMAGE, autorepeat off; p99 "
              "(median) of {n} presses; each block of 6 after 6 presses of the baseline")
    figures = [
        ("a move with 40 monsters in view (each block of moves from the save again)", "move_40_in_view", None),
        ("opening the inventory", "inventory", 0),
        ("closing the inventory", "inventory", 1),
        ("opening the history of a 10^5-message log", "history_100000", 0),
        ("closing that history", "history_100000", 1),
    ]

    def presses(samples, parity):
        # Opening and closing alternate, so the presses of one kind are every other one.
        return samples if parity is None else samples[parity::2]

    def summary(samples):
        return f"{fmt_ms(percentile(samples, 0.99))} ({fmt_ms(statistics.median(samples))})"

    for figure, scene, parity in figures:
        game = keys["software"][scene]["game_ms"]
        minimal = keys["software"][scene]["minimal_ms"]
        mine = presses(game, parity)
        ratio = percentile(mine, 0.99) / percentile(minimal, 0.99)
        low_high = [percentile(presses(g, parity), 0.99) / percentile(m, 0.99)
                    for g, m in zip(thirds(game), thirds(minimal))]
        table.add(f"key to frame, software path: {figure}", method.format(n=len(mine)), summary(mine),
                  f"{summary(minimal)}, minimal libtcod program, same path", ratio, 1.3,
                  (min(low_high), max(low_high)), "≤ 1.3 × (p99)")
        if "gpu" in keys:
            old = presses(keys["gpu"][scene]["game_ms"], parity)
            old_minimal = keys["gpu"][scene]["minimal_ms"]
            table.add(f"key to frame, gpu path (the old default): {figure}", method.format(n=len(old)),
                      summary(old), f"{summary(old_minimal)}, minimal libtcod program, same path; the software "
                      f"path's game: {summary(mine)}", percentile(old, 0.99) / percentile(old_minimal, 0.99), None,
                      None, "— (what the software path replaced)")

    for renderer, every in process.get("every_cell_ms", {}).items():
        table.add(f"key to frame, {renderer} path: the minimal program filling all 4,000 cells with a letter",
                  f"wall clock as above, p99 (median) of {len(every)} presses, each after a press that cleared the"
                  " screen; what a new screen costs the path itself", summary(every), "—", None,
                  None, None, "— (context for the rows above)")

    for where, runs in process.get("frame_cost", {}).items():
        soft, gpu = runs["software"], runs["gpu"]
        size = f"{soft['window'][0]} × {soft['window'][1]}"
        every = statistics.median(soft["every_cell_ms"])
        still = statistics.median(soft["no_change_ms"])
        move = statistics.median(soft["move_ms"])
        copy = statistics.median(soft["memcpy_window_ms"])
        move_pixels = statistics.median(soft["memset_move_ms"])
        gpu_every = statistics.median(gpu["every_cell_ms"])
        n = len(soft["every_cell_ms"])
        label = "fullscreen" if where.startswith("fullscreen") else "window"
        method = f"process CPU time of SdlWindow::present in the game's window, median of {n} of each in turn"
        table.add(f"CPU of a frame, software path, {label} {size}: nothing changed", method, fmt_ms(still), "—",
                  None, None, None, "≤ 0.05 ms", still <= 0.05)
        cells = soft.get("move_cells", 110)
        table.add(f"CPU of a frame, software path, {label} {size}: a move ({cells} cells), against writing its "
                  "pixels plus a frame where nothing changed", method + "; memset of the cells' pixels in the same run",
                  fmt_ms(move), f"{fmt_ms(move_pixels + still)} ({fmt_ms(move_pixels)} memset + {fmt_ms(still)})",
                  move / (move_pixels + still), 2.0, None, "≤ 2 ×")
        if "one_cell_ms" in soft:
            one = statistics.median(soft["one_cell_ms"])
            table.add(f"CPU of a frame, software path, {label} {size}: a move, against writing its pixels plus a "
                      "frame where one cell changed", method + "; the one cell's frame is what sending anything to "
                      "the X server costs (SDL's shared-memory image and its round trip)", fmt_ms(move),
                      f"{fmt_ms(move_pixels + one)} ({fmt_ms(move_pixels)} memset + {fmt_ms(one)})",
                      move / (move_pixels + one), None, None, "— (context for the row above)")
        table.add(f"CPU of a frame, software path, {label} {size}: every cell changed, against copying the "
                  "window's bytes", method + "; memcpy of the window's bytes in the same run", fmt_ms(every),
                  f"{fmt_ms(copy)} (memcpy)", every / copy, 2.0, None, "≤ 2 ×")
        if "send_move_ms" in soft:
            send_rows(table, soft, f"{label} {size}", method)
        table.add(f"CPU of a frame, {label} {gpu['window'][0]} × {gpu['window'][1]}: every cell changed, gpu path "
                  "against software path",
                  f"as above; the gpu path's first frame in its process: {fmt_ms(gpu['first_ms'])} (software: "
                  f"{fmt_ms(soft['first_ms'])})", fmt_ms(gpu_every), f"{fmt_ms(every)} (software path)",
                  gpu_every / every, 20, None, "≥ 20 × (software cheaper)", gpu_every / every >= 20)

    long_games = process["long_games"]
    for what, key in (("`c` on the title to the first game frame", "continue_ms"),
                      ("`q` in the game to the end of the process (saving first)", "quit_ms")):
        base = long_games["1000"][key]
        for n in ("10000", "100000"):
            values = long_games[n][key]
            ratio = statistics.median(values) / statistics.median(base)
            per_round = [v / b for v, b in zip(values, base)]
            target = 10 if n == "100000" else None
            table.add(f"{what}, game of {int(n):,} messages",
                      f"wall clock, cold: each game a fresh process, its save dropped from the page cache; median of "
                      f"{len(values)}, spread over the rounds",
                      fmt_ms(statistics.median(values)), f"{fmt_ms(statistics.median(base))} (10^3 messages)", ratio,
                      target, (min(per_round), max(per_round)), f"≤ {target} × the 10^3 game" if target else "—")

    runs = process["whole_runs"]
    game, minimal = runs["game_kib"], runs["minimal_kib"]
    ratio = statistics.median(game) / statistics.median(minimal)
    pairs = [g / m for g, m in zip(game, minimal)]
    table.add("peak memory of a whole run: start, continue the 10^5-message game, 200 moves, quit with its save",
              f"largest resident set of the process (GNU time's %M: wait4 ru_maxrss of the program alone), median of {len(game)}",
              f"{statistics.median(game) / 1024:.1f} MiB",
              f"{statistics.median(minimal) / 1024:.1f} MiB (minimal program, same path: start, 8 keys, closed)",
              ratio, 1.3,
              (min(pairs), max(pairs)), "≤ 1.3 × minimal program")

    startup = process["startup_ms"]
    game, minimal = startup["game"], startup["minimal"]
    ratio = statistics.median(game) / statistics.median(minimal)
    per_third = [statistics.median(g) / statistics.median(m) for g, m in zip(thirds(game), thirds(minimal))]
    table.add("start-up to the first frame", f"wall clock, Xvfb: process start to the first non-black frame (DAMAGE);"
              f" median of {len(game)} runs of each in turn, spread over thirds of the runs",
              fmt_ms(statistics.median(game)), f"{fmt_ms(statistics.median(minimal))} (minimal program)", ratio, 1.3,
              (min(per_third), max(per_third)), "≤ 1.3 × minimal program")
    for where, key in (("at the title", "idle_title_ticks"), ("in a game", "idle_game_ticks")):
        ticks = max(runs[key])
        table.add(f"CPU while waiting 5 s for input {where}", f"utime + stime, worst of {len(runs[key])} runs",
                  f"{ticks} ticks", "—", None, None, None, "0 ticks", ticks == 0)


def main():
    bench_path, process_path = sys.argv[1:3]
    played_path = sys.argv[3] if len(sys.argv) > 3 else None
    benchmarks = {}
    for entry in json.load(open(bench_path))["benchmarks"]:
        benchmarks[entry["name"].split("/")[0]] = entry
    process = json.load(open(process_path))
    table = Table()
    bench_rows(table, benchmarks)
    terminal_rows(table, benchmarks)
    if played_path:
        terminal_game_rows(table, json.load(open(played_path)))
    recording_rows(table, benchmarks)
    replay_rows(table, benchmarks)
    history_rows(table, benchmarks)
    explore_rows(table, benchmarks)
    process_rows(table, process)
    table.print()


if __name__ == "__main__":
    main()
