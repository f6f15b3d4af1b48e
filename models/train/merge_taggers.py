# Exports the mean of several trained taggers (train_tagger.py's OUT.onnx.pt weights) as one ONNX model with the
# same input and output. Two networks trained on different material disagree on different files; their mean is
# right more often than either, for twice the work of one (still well inside the scan's budget).
#
#   merge_taggers.py OUT.onnx A.onnx.pt B.onnx.pt...     (Debian's /usr/bin/python3, python3-torch)
import os, sys

import numpy as np
import torch
import torch.nn as nn

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from train_tagger import BANDS, EXPORT_FRAMES, Tagger  # noqa: E402


class Mean(nn.Module):
    def __init__(s, models):
        super().__init__()
        s.models = nn.ModuleList(models)

    def forward(s, x):
        return sum(m(x) for m in s.models) / len(s.models)


def main():
    out, weights = sys.argv[1], sys.argv[2:]
    torch.manual_seed(36)
    models = []
    for path in weights:
        m = Tagger()
        m.load_state_dict(torch.load(path))
        models.append(m.eval())
    model = Mean(models).eval()
    dummy = torch.zeros(1, 1, BANDS, EXPORT_FRAMES)
    torch.onnx.export(model, dummy, out, input_names=["mel"], output_names=["scores"], opset_version=11)
    import cv2
    net = cv2.dnn.readNetFromONNX(out)
    probe = torch.from_numpy(np.random.default_rng(36).normal(-1, 1, (1, 1, BANDS, EXPORT_FRAMES)).astype(np.float32))
    net.setInput(probe.numpy())
    got = net.forward().reshape(-1)
    want = model(probe).detach().numpy().reshape(-1)
    print(f"exported {out}: {os.path.getsize(out)} bytes, the mean of {len(models)} networks, "
          f"OpenCV vs torch max difference {float(np.abs(got - want).max()):.2e}")


if __name__ == "__main__":
    main()
