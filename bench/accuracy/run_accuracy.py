#!/usr/bin/python3
"""Accuracy and speed of the host optical-flow library beside OpenCV's DIS and Farneback flows.

Generates 1024 x 1024 particle-image pairs with morvalen-synth (diameter 2.5 px, 0.05 particles
per pixel, light noise), runs morvalen-flow (grid 4, medium level unless --level says otherwise), DIS (medium preset) and
Farneback on the same images, samples the dense OpenCV fields at the centres of the 4 x 4 cells,
and compares all three with the exact displacements. Prints markdown tables.

    /usr/bin/python3 bench/accuracy/run_accuracy.py --build build-dir [--workers 8]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

import cv2
import numpy as np

GRID = 4
MARGIN = 8.0  # cells whose centre or displaced centre lies nearer the border are left out


def synth(build, out, size, flow_args):
    subprocess.run([os.path.join(build, "morvalen-synth"), "--out", out, "--frames", "2", "--width", str(size),
                    "--height", str(size), "--diameter", "2.5", "--density", "0.05", "--noise", "0.01",
                    "--truth-grid", str(GRID)] + flow_args, check=True)
    meta = json.load(open(os.path.join(out, "ground_truth.json")))
    truth = np.fromfile(os.path.join(out, meta["truth"]["file"]), np.float32)
    truth = truth.reshape(meta["truth"]["rows"], meta["truth"]["columns"], 2)
    images = [cv2.imread(os.path.join(out, f), cv2.IMREAD_GRAYSCALE) for f in meta["files"]]
    return images, truth, [os.path.join(out, f) for f in meta["files"]]


def ours(build, files, out, repeat, stacked, level):
    cmd = [os.path.join(build, "morvalen-flow"), "--input", files[0], "--reference", files[1], "--out", out,
           "--grid", str(GRID), "--level", level, "--repeat", str(repeat)]
    if stacked:
        cmd.append("--stacked")
    report = json.loads(subprocess.run(cmd, check=True, capture_output=True, text=True).stdout)
    raw = np.fromfile(out, np.int16).reshape(report["rows"], report["columns"], 2)
    return raw.astype(np.float64) / 32.0, report


def at_cells(dense, rows, cols):
    """Dense per-pixel field sampled at the cell centres (4i + 1.5): the mean of the 2 x 2 pixels."""
    h, w = dense.shape[:2]
    out = np.zeros((rows, cols, 2))
    ys = np.minimum(np.arange(rows) * GRID + 1, h - 2)
    xs = np.minimum(np.arange(cols) * GRID + 1, w - 2)
    for dy in (0, 1):
        for dx in (0, 1):
            out += dense[ys[:, None] + dy, xs[None, :] + dx].astype(np.float64)
    return out / 4.0


def dis_flow(a, b):
    return cv2.DISOpticalFlow_create(cv2.DISOPTICAL_FLOW_PRESET_MEDIUM).calc(a, b, None)


def farneback_flow(a, b):
    return cv2.calcOpticalFlowFarneback(a, b, None, pyr_scale=0.5, levels=5, winsize=21, iterations=5,
                                        poly_n=7, poly_sigma=1.5, flags=0)


def mask_for(truth, size):
    rows, cols = truth.shape[:2]
    cy, cx = np.meshgrid(np.arange(rows) * GRID + 1.5, np.arange(cols) * GRID + 1.5, indexing="ij")
    qx, qy = cx + truth[..., 0], cy + truth[..., 1]
    inside = lambda x, y: (x >= MARGIN) & (y >= MARGIN) & (x <= size - 1 - MARGIN) & (y <= size - 1 - MARGIN)
    return inside(cx, cy) & inside(qx, qy)


def errors(field, truth, mask):
    e = np.hypot(field[..., 0] - truth[..., 0], field[..., 1] - truth[..., 1])[mask]
    return {"rms": float(np.sqrt(np.mean(e * e))), "max": float(e.max()), "over": float(np.mean(e > 0.5))}


def timed(fn, repeat):
    ms = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        ms.append(1000.0 * (time.perf_counter() - t0))
    return float(np.median(ms))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "..", "build"))
    ap.add_argument("--size", type=int, default=1024)
    ap.add_argument("--workers", type=int, default=8, help="threads for ours and for OpenCV")
    ap.add_argument("--repeat", type=int, default=5, help="timed runs per method (median)")
    ap.add_argument("--level", default="medium", choices=["slow", "medium", "fast"], help="our performance level")
    args = ap.parse_args()
    load_at_start = os.getloadavg()[0]  # the machines are shared: timings need this beside them
    os.environ["MORVALEN_WORKERS"] = str(args.workers)
    cv2.setNumThreads(args.workers)

    cases = [("uniform %.2f px" % s, "uniform", ["--flow", "uniform", "--dx", str(s), "--dy", str(-0.5 * s)])
             for s in [0.0, 0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5, 5.0, 5.5, 6.0, 6.5, 7.0, 7.5, 8.0]]
    cases += [("vortex 8 px peak", "vortex", ["--flow", "vortex", "--peak-displacement", "8"]),
              ("uniform 24 px", "large", ["--flow", "uniform", "--dx", "24", "--dy", "0"])]

    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, kind, flow_args in cases:
            out = os.path.join(tmp, kind + str(len(rows)))
            images, truth, files = synth(args.build, out, args.size, flow_args)
            mask = mask_for(truth, args.size)
            field, _ = ours(args.build, files, os.path.join(out, "ours.i16"), 1, False, args.level)
            r, c = truth.shape[:2]
            rows.append((name, kind, errors(field, truth, mask),
                         errors(at_cells(dis_flow(*images), r, c), truth, mask),
                         errors(at_cells(farneback_flow(*images), r, c), truth, mask)))

        # Speed on the vortex pair: one pair and the stacked pair, all methods on the same images.
        out = os.path.join(tmp, "speed")
        images, _, files = synth(args.build, out, args.size, ["--flow", "vortex", "--peak-displacement", "8"])
        _, report = ours(args.build, files, os.path.join(out, "ours.i16"), args.repeat, True, args.level)
        stacked_a = np.vstack(images)
        stacked_b = np.vstack(images[::-1])
        dis_pair = timed(lambda: dis_flow(*images), args.repeat)
        dis_stacked = timed(lambda: dis_flow(stacked_a, stacked_b), args.repeat)
        fb_pair = timed(lambda: farneback_flow(*images), max(1, args.repeat // 2))

    print("## Accuracy (px; grid %d; our level %s; %d x %d; cells %g px inside the frame)\n" % (
        GRID, args.level, args.size, args.size, MARGIN))
    print("| case | ours RMS | ours max | ours >0.5 | DIS RMS | DIS max | DIS >0.5 | Farneback RMS | Farneback max | Farneback >0.5 |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for name, _, o, d, f in rows:
        print("| %s | %.3f | %.2f | %.2f%% | %.3f | %.2f | %.2f%% | %.3f | %.2f | %.2f%% |" % (
            name, o["rms"], o["max"], 100 * o["over"], d["rms"], d["max"], 100 * d["over"],
            f["rms"], f["max"], 100 * f["over"]))

    def summary(kind):
        sel = [r for r in rows if r[1] == kind]
        return [max(r[i]["rms"] for r in sel) for i in (2, 3, 4)], [max(r[i]["over"] for r in sel) for i in (2, 3, 4)]

    print("\n## Goals\n")
    (u_rms, u_over), (v_rms, _), (l_rms, l_over) = summary("uniform"), summary("vortex"), summary("large")
    goals = [("uniform shifts: worst RMS <= 0.1 px", u_rms[0] <= 0.1, u_rms[0]),
             ("uniform shifts: >= 99% within 0.5 px", u_over[0] <= 0.01, 1 - u_over[0]),
             ("vortex: RMS <= 0.2 px", v_rms[0] <= 0.2, v_rms[0]),
             ("24 px: >= 95% within 0.5 px", l_over[0] <= 0.05, 1 - l_over[0]),
             ("1 MP pair <= 40 ms on %d workers" % args.workers, report["ms_pair"] <= 40, report["ms_pair"]),
             ("faster than DIS medium", report["ms_pair"] < dis_pair, report["ms_pair"] / dis_pair)]
    for text, ok, value in goals:
        print("- %s: %s (%.4g)" % (text, "met" if ok else "MISSED", value))

    print("\n## Speed (ms, median of %d; %d workers; vortex pair; load average %.1f at the start)\n" % (
        args.repeat, args.workers, load_at_start))
    print("| input | ours | DIS medium | ours / DIS |")
    print("|---|---|---|---|")
    print("| %dx%d pair | %.1f | %.1f | %.2f |" % (args.size, args.size, report["ms_pair"], dis_pair, report["ms_pair"] / dis_pair))
    print("| %dx%d stacked pair | %.1f | %.1f | %.2f |" % (args.size, 2 * args.size, report["ms_stacked"], dis_stacked,
                                                          report["ms_stacked"] / dis_stacked))
    print("\nFarneback (levels 5, window 21) on the pair: %.1f ms." % fb_pair)
    print("\nRatios of worst RMS, ours / DIS: uniform %.2f, vortex %.2f, 24 px %.2f" % (
        u_rms[0] / u_rms[1], v_rms[0] / v_rms[1], l_rms[0] / l_rms[1]))


if __name__ == "__main__":
    sys.exit(main())
