"""Prints, as JSON, what scipy reads from MAT-files: per file the variables with their
class, shape and, for vector fields, the median of each component over the interior."""
import json
import sys

import numpy as np
import scipy.io

summary = {}
for path in sys.argv[1:]:
    data = scipy.io.loadmat(path)
    variables = {}
    for name, value in data.items():
        if name.startswith("__"):
            continue
        entry = {"dtype": str(value.dtype), "shape": list(value.shape)}
        if name in ("processed_vecs", "raw_vecs") and value.ndim == 3:
            h, w = value.shape[0], value.shape[1]
            interior = value[h // 4: h - h // 4, w // 4: w - w // 4, :].astype(np.float64)
            entry["median"] = [float(np.nanmedian(interior[:, :, 0])), float(np.nanmedian(interior[:, :, 1]))]
            entry["finite_fraction"] = float(np.isfinite(interior).mean())
            # A stacked raw field holds the forward field in its top half.
            top = value[h // 8: h // 2 - h // 8, w // 4: w - w // 4, :].astype(np.float64)
            entry["top_median"] = [float(np.nanmedian(top[:, :, 0])), float(np.nanmedian(top[:, :, 1]))]
        if name == "image_number":
            entry["value"] = int(np.asarray(value).ravel()[0])
        variables[name] = entry
    summary[path] = variables
print(json.dumps(summary))
