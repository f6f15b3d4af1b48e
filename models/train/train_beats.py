"""Trains the beat model on material from make_data.py, exports models/beats.onnx and scores it on held-out clips.

The network is a dilated temporal convolution written with 2-D convolutions (the form OpenCV's ONNX importer
runs): [1, T, 128] -> beat and downbeat logits, one per frame. Scores are computed as the program computes
beats: windows of 1,500 frames joined as the program joins them, run through OpenCV dnn, beats picked by the
program's picking rule, F-measure within ±70 ms.

Usage: train_beats.py DATA_DIR OUT.onnx [EPOCHS] [SEED]
"""
import glob, json, os, sys, time
import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from spectrogram import FPS, f_measure, pick_beats  # noqa: E402

WINDOW = 1500
EDGE = 6


class BeatNet(nn.Module):
    def __init__(self, bands=128, ch=32, layers=9, dropout=0.1):
        super().__init__()
        self.front = nn.Conv2d(1, ch, (3, bands), padding=(1, 0))
        self.blocks = nn.ModuleList(
            [nn.Conv2d(ch, ch, (5, 1), padding=(2 * 2 ** i, 0), dilation=(2 ** i, 1)) for i in range(layers)])
        self.drop = nn.Dropout(dropout)
        self.out = nn.Conv2d(ch, 2, 1)

    def fast(self, x):
        """The same network for training: 1-D convolutions, each dilated one run as an undilated convolution
        over the d interleaved phases of the sequence (torch's dilated convolution is slow to train on CPU).
        T must be a multiple of the largest dilation."""
        n, t, _ = x.shape
        h = F.elu(F.conv1d(x.transpose(1, 2), self.front.weight[:, 0].permute(0, 2, 1), self.front.bias, padding=1))
        for i, b in enumerate(self.blocks):
            d = 2 ** i
            c = h.shape[1]
            z = h.view(n, c, t // d, d).permute(0, 3, 1, 2).reshape(n * d, c, t // d)
            y = F.conv1d(z, b.weight[..., 0], b.bias, padding=2)
            y = y.view(n, d, c, t // d).permute(0, 2, 3, 1).reshape(n, c, t)
            h = h + self.drop(F.elu(y))
        y = F.conv1d(h, self.out.weight[..., 0], self.out.bias)
        return y[:, 0], y[:, 1]

    def forward(self, x):  # x: [N, T, bands]
        h = F.elu(self.front(x.unsqueeze(1)))
        for b in self.blocks:
            h = h + self.drop(F.elu(b(h)))
        y = self.out(h)  # [N, 2, T, 1]
        return y[:, 0:1, :, :].reshape(x.shape[0], -1), y[:, 1:2, :, :].reshape(x.shape[0], -1)


def load(data, split):
    specs, beats, downs, facts = [], [], [], []
    for path in sorted(glob.glob(os.path.join(data, f"{split}-*.npz"))):
        z = np.load(path, allow_pickle=True)
        specs += list(z["specs"])
        beats += list(z["beats"])
        downs += list(z["downbeats"])
        facts += json.loads(str(z["facts"]))
    return specs, beats, downs, facts


def target(times, frames):
    t = np.zeros(frames, np.float32)
    for s in times:
        i = int(round(float(s) * FPS))
        for d, v in ((-1, 0.5), (1, 0.5), (0, 1.0)):
            if 0 <= i + d < frames:
                t[i + d] = max(t[i + d], v)
    return t


CROP = 768  # training crops: a multiple of the largest dilation (256)


def batch(specs, beats, downs, idx, rng, crop=CROP):
    xs, bs, ds = [], [], []
    for i in idx:
        s = specs[i].astype(np.float32)
        start = int(rng.integers(0, max(1, len(s) - crop + 1)))
        x = np.zeros((crop, s.shape[1]), np.float32)
        piece = s[start:start + crop]
        x[: len(piece)] = piece
        if rng.random() < 0.3:  # level change: in the log domain, roughly a shift where the sound is loud
            x = np.log1p(np.expm1(x) * 10 ** (rng.uniform(-1.5, 1.0))).astype(np.float32)
        shift = start / FPS
        bs.append(target(beats[i] - shift, crop))
        ds.append(target(downs[i] - shift, crop))
        xs.append(x)
    return torch.from_numpy(np.stack(xs)), torch.from_numpy(np.stack(bs)), torch.from_numpy(np.stack(ds))


def windows_of(frames):
    starts = list(range(-EDGE, frames - EDGE, WINDOW - 2 * EDGE))
    if frames > WINDOW - 2 * EDGE and starts:
        starts[-1] = frames - (WINDOW - 2 * EDGE) - EDGE
    return starts


def activations(run, spec):
    """Joins window runs as the program does: the earliest window whose middle part holds a frame wins."""
    frames = len(spec)
    beat = np.full(frames, -1000.0, np.float32)
    down = np.full(frames, -1000.0, np.float32)
    starts = windows_of(frames)
    outs = []
    for s in starts:
        w = np.zeros((WINDOW, spec.shape[1]), np.float32)
        for j in range(WINDOW):
            if 0 <= s + j < frames:
                w[j] = spec[s + j]
        outs.append(run(w))
    for s, (b, d) in reversed(list(zip(starts, outs))):
        for j in range(EDGE, WINDOW - EDGE):
            if 0 <= s + j < frames:
                beat[s + j] = b[j]
                down[s + j] = d[j]
    return beat, down


def score(run, specs, beats, downs, facts):
    rows = []
    for s, b, d, f in zip(specs, beats, downs, facts):
        ab, ad = activations(run, s.astype(np.float32))
        rows.append((f_measure(pick_beats(ab), b), f_measure(pick_beats(ad), d), f))
    fb = float(np.mean([r[0] for r in rows]))
    fd = float(np.mean([r[1] for r in rows]))
    by = {}
    for key in ("meter", "texture"):
        for r in rows:
            by.setdefault(f"{key}={r[2][key]}", []).append(r[:2])
    for r in rows:
        lo = int(r[2]["bpm"] // 40 * 40)
        by.setdefault(f"bpm {lo}-{lo + 40}", []).append(r[:2])
    parts = {k: (round(float(np.mean([v[0] for v in vs])), 3), round(float(np.mean([v[1] for v in vs])), 3), len(vs))
             for k, vs in sorted(by.items())}
    return fb, fd, parts


def torch_runner(model):
    def run(w):
        with torch.no_grad():
            b, d = model(torch.from_numpy(w)[None])
        return b[0].numpy(), d[0].numpy()
    return run


def opencv_runner(path):
    import cv2
    net = cv2.dnn.readNetFromONNX(path)
    names = ["beat", "downbeat"]

    def run(w):
        net.setInput(w.reshape(1, WINDOW, w.shape[1], 1))
        outs = net.forward(names)
        return outs[0].reshape(-1), outs[1].reshape(-1)
    return run


def main():
    data, out = sys.argv[1], sys.argv[2]
    epochs = int(sys.argv[3]) if len(sys.argv) > 3 else 30
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 36
    torch.manual_seed(seed)
    torch.set_num_threads(4)
    rng = np.random.default_rng(seed)
    specs, beats, downs, facts = load(data, "train")
    especs, ebeats, edowns, efacts = load(data, "eval")
    print(f"train clips {len(specs)}, held-out clips {len(especs)}", flush=True)
    model = BeatNet()
    print("parameters", sum(p.numel() for p in model.parameters()), flush=True)
    opt = torch.optim.Adam(model.parameters(), lr=2e-3)
    bs = 16
    steps = len(specs) // bs
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, max_lr=3e-3, total_steps=epochs * steps, pct_start=0.1)
    pw = torch.tensor(4.0)
    dw = torch.tensor(8.0)
    # a fixed slice of the held-out set for progress reports
    probe = slice(0, min(60, len(especs)))
    for epoch in range(epochs):
        model.train()
        t0 = time.time()
        order = rng.permutation(len(specs))
        total = 0.0
        for k in range(steps):
            x, yb, yd = batch(specs, beats, downs, order[k * bs:(k + 1) * bs], rng)
            pb, pd = model.fast(x)
            loss = F.binary_cross_entropy_with_logits(pb, yb, pos_weight=pw) + \
                F.binary_cross_entropy_with_logits(pd, yd, pos_weight=dw)
            opt.zero_grad()
            loss.backward()
            opt.step()
            sched.step()
            total += float(loss)
        model.eval()
        msg = f"epoch {epoch + 1}/{epochs} loss {total / steps:.4f} {time.time() - t0:.0f}s"
        if (epoch + 1) % 5 == 0 or epoch + 1 == epochs:
            fb, fd, _ = score(torch_runner(model), especs[probe], ebeats[probe], edowns[probe], efacts[probe])
            msg += f" held-out F beat {fb:.3f} downbeat {fd:.3f}"
        print(msg, flush=True)
        torch.save(model.state_dict(), out + ".pt")

    model.eval()
    torch.onnx.export(model, torch.zeros(1, WINDOW, 128), out, input_names=["spec"],
                      output_names=["beat", "downbeat"], opset_version=11)
    fb, fd, parts = score(opencv_runner(out), especs, ebeats, edowns, efacts)
    print(f"held-out clips {len(especs)}: beat F {fb:.4f}, downbeat F {fd:.4f}")
    for k, (b, d, n) in parts.items():
        print(f"  {k:16s} beat F {b:.3f}  downbeat F {d:.3f}  ({n} clips)")
    print("parameters", sum(p.numel() for p in model.parameters()), "file bytes", os.path.getsize(out), flush=True)


if __name__ == "__main__":
    main()
