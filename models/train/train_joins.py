"""The join detector: its mel filterbanks, its training on material from vorn_join_views, its export and its scores.

  train_joins.py filterbanks OUT_DIR
      writes joins_melfb_wide.f32 and joins_melfb_zoom.f32 (Slaney-style triangles, bin by bin) into OUT_DIR.
  train_joins.py train DATA_DIR MODELS_DIR EPOCHS SEED [INPUTS [THREADS]]
      trains on DATA_DIR/train.*, keeps the epoch and picks the line on DATA_DIR/check.* (songs of kits and
      programs of their own, never trained on), judges DATA_DIR/held.* (songs of held-out tempi, kits and
      programs) through OpenCV dnn, and writes joins.onnx and joins_meta.json into MODELS_DIR. INPUTS is
      "centred" (each band less its mean over the view; the default) or "both" (the view as it is beside that).

Run with Debian's /usr/bin/python3 (python3-torch, python3-onnx, python3-opencv, python3-numpy).
"""
import json
import os
import sys
import time

import numpy as np

RATE = 22050
WIDE = dict(nfft=1024, hop=512, frames=172, mels=48)
ZOOM = dict(nfft=256, hop=128, frames=128, mels=32)


# --- filterbanks -------------------------------------------------------------------------------------------------

def hz_to_mel(f):
    """Slaney's mel scale: linear to 1 kHz, logarithmic above."""
    f = np.asarray(f, dtype=np.float64)
    lin = f / (200.0 / 3)
    log_start = 1000.0 / (200.0 / 3)
    step = np.log(6.4) / 27.0
    return np.where(f >= 1000.0, log_start + np.log(np.maximum(f, 1e-9) / 1000.0) / step, lin)


def mel_to_hz(m):
    m = np.asarray(m, dtype=np.float64)
    log_start = 1000.0 / (200.0 / 3)
    step = np.log(6.4) / 27.0
    return np.where(m >= log_start, 1000.0 * np.exp(step * (m - log_start)), m * (200.0 / 3))


def filterbank(nfft, mels, fmin, fmax):
    """[bins, mels]: area-normalised triangles on the Slaney scale. A triangle narrower than the bins' spacing is
    widened to reach its nearest bins, so that no band is empty."""
    bins = nfft // 2 + 1
    freqs = np.arange(bins) * RATE / nfft
    edges = mel_to_hz(np.linspace(hz_to_mel(fmin), hz_to_mel(fmax), mels + 2))
    spacing = RATE / nfft
    fb = np.zeros((bins, mels))
    for i in range(mels):
        lo, mid, hi = edges[i], edges[i + 1], edges[i + 2]
        lo = min(lo, mid - spacing)
        hi = max(hi, mid + spacing)
        up = (freqs - lo) / (mid - lo)
        down = (hi - freqs) / (hi - mid)
        fb[:, i] = np.maximum(0.0, np.minimum(up, down)) * 2.0 / (hi - lo)
    assert (fb.sum(axis=0) > 0).all()
    return fb.astype('<f4')


def write_filterbanks(out):
    os.makedirs(out, exist_ok=True)
    filterbank(WIDE['nfft'], WIDE['mels'], 30.0, 11025.0).tofile(os.path.join(out, 'joins_melfb_wide.f32'))
    filterbank(ZOOM['nfft'], ZOOM['mels'], 60.0, 11025.0).tofile(os.path.join(out, 'joins_melfb_zoom.f32'))


# --- material ----------------------------------------------------------------------------------------------------

def load(data, split):
    wide = np.fromfile(os.path.join(data, split + '.wide.f32'), dtype='<f4').reshape(-1, 1, WIDE['frames'], WIDE['mels'])
    zoom = np.fromfile(os.path.join(data, split + '.zoom.f32'), dtype='<f4').reshape(-1, 1, ZOOM['frames'], ZOOM['mels'])
    rows = [line.rstrip('\n').split('\t') for line in open(os.path.join(data, split + '.tsv'))]
    assert len(rows) == len(wide) == len(zoom), (split, len(rows), len(wide), len(zoom))
    heard = np.array([int(r[2]) for r in rows], dtype=np.float32)
    return wide, zoom, heard, rows


# --- network -----------------------------------------------------------------------------------------------------

def centring(frames):
    """A fixed convolution that takes from every value its band's mean over the view's frames: as wide as twice the
    view less one, so that every frame sees every other, its weights -1/frames and 1 - 1/frames at its centre. It is
    how the network hears a view level for level and tone for tone (OpenCV 4.6 dnn can't broadcast a subtraction);
    a level or tone that holds over the whole view, as another song's sound does, is taken away, and a change
    within the view, as an edit's, is left."""
    import torch
    import torch.nn as nn
    c = nn.Conv2d(1, 1, (2 * frames - 1, 1), padding=(frames - 1, 0), bias=False)
    with torch.no_grad():
        c.weight.fill_(-1.0 / frames)
        c.weight[0, 0, frames - 1, 0] += 1.0
    c.weight.requires_grad_(False)
    return c


def make_net(inputs='centred'):
    import torch
    import torch.nn as nn

    def stack(frames, mels, ch_in):
        layers = []
        for i, ch in enumerate((12, 24, 32, 40)):
            layers += [nn.Conv2d(ch_in, ch, 3, padding=1), nn.BatchNorm2d(ch), nn.ReLU()]
            if i < 3:
                layers.append(nn.MaxPool2d(2))
                frames, mels = frames // 2, mels // 2
            ch_in = ch
        # The mean over what is left of the bands, then one weight per channel and frame: the head knows where in
        # the view a change falls, so that the music's own changes away from the moment count for less.
        layers += [nn.AvgPool2d((1, mels)), nn.Dropout(0.3), nn.Conv2d(ch_in, 32, (frames, 1)), nn.ReLU()]
        return nn.Sequential(*layers)

    exporting = [False]

    class View(nn.Module):
        def __init__(self, spec):
            super().__init__()
            self.centre = centring(spec['frames'])
            self.stack = stack(spec['frames'], spec['mels'], 2 if inputs == 'both' else 1)

        def forward(self, x):
            # The same values either way: the mean is quicker to train with, the convolution is what OpenCV reads.
            c = self.centre(x) if exporting[0] else x - x.mean(dim=2, keepdim=True)
            return self.stack(torch.cat([x, c], dim=1) if inputs == 'both' else c)

    class Joins(nn.Module):
        def __init__(self):
            super().__init__()
            self.wide = View(WIDE)
            self.zoom = View(ZOOM)
            self.head = nn.Sequential(nn.Dropout(0.3), nn.Conv2d(64, 32, 1), nn.ReLU(), nn.Conv2d(32, 1, 1))

        def exporting(self, on):
            exporting[0] = on

        def forward(self, wide, zoom):
            h = torch.cat([self.wide(wide), self.zoom(zoom)], dim=1)
            return self.head(h).reshape(-1, 1)

    return Joins()


def accuracy_at(p, y, line):
    return float(((p > line) == (y > 0.5)).mean())


def pick_line(p, y):
    """The line with the best accuracy on the checking songs; among equals, the middle one."""
    lines = np.linspace(0.02, 0.98, 97)
    acc = np.array([accuracy_at(p, y, t) for t in lines])
    best = np.flatnonzero(acc >= acc.max() - 1e-9)
    return float(round(lines[best[len(best) // 2]], 2)), float(acc.max())


def opencv_probabilities(model, wide, zoom):
    import cv2
    net = cv2.dnn.readNetFromONNX(model)
    out, times = [], []
    for w, z in zip(wide, zoom):
        net.setInput(w[None].astype(np.float32), 'wide')
        net.setInput(z[None].astype(np.float32), 'zoom')
        t = time.perf_counter()
        logit = float(net.forward().reshape(-1)[0])
        times.append(time.perf_counter() - t)
        out.append(1.0 / (1.0 + np.exp(-logit)))
    return np.array(out), float(np.median(times))


def train(data, models, epochs, seed, inputs='centred', threads=4):
    import copy
    import torch
    import torch.nn as nn
    torch.manual_seed(seed)
    np.random.seed(seed)
    torch.set_num_threads(threads)
    tw, tz, ty, _ = load(data, 'train')
    cw, cz, cy, _ = load(data, 'check')
    hw, hz, hy, hrows = load(data, 'held')
    print(f'material: train {len(ty)} moments ({int(ty.sum())} heard), check {len(cy)} ({int(cy.sum())}), '
          f'held out {len(hy)} ({int(hy.sum())})', flush=True)

    net = make_net(inputs)
    trained = [p for p in net.parameters() if p.requires_grad]
    print('inputs', inputs, 'parameters', sum(p.numel() for p in trained), flush=True)
    opt = torch.optim.AdamW(trained, lr=2e-3, weight_decay=1e-2)
    batch = 64
    steps = epochs * ((len(ty) + batch - 1) // batch)
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, max_lr=3e-3, total_steps=steps)
    # Heard and not heard weigh the same, whatever their shares of the material.
    loss_fn = nn.BCEWithLogitsLoss(pos_weight=torch.tensor(float((ty < 0.5).sum()) / max(float(ty.sum()), 1.0)))
    TW, TZ, TY = torch.from_numpy(tw), torch.from_numpy(tz), torch.from_numpy(ty)

    def probabilities(w, z):
        net.eval()
        out = []
        with torch.no_grad():
            for i in range(0, len(w), 256):
                out.append(torch.sigmoid(net(torch.from_numpy(w[i:i + 256]), torch.from_numpy(z[i:i + 256]))))
        return torch.cat(out).numpy().reshape(-1)

    start = time.time()
    best = (-1.0, None, 0)
    for epoch in range(epochs):
        net.train()
        order = torch.randperm(len(TY))
        total = 0.0
        for i in range(0, len(order), batch):
            idx = order[i:i + batch]
            w, z, y = TW[idx], TZ[idx], TY[idx]
            # A random tilt across the bands (up to about 8 dB from one end to the other), as another sound or
            # mix would have, so that the timbre of the training songs carries no answer.
            tilt = torch.from_numpy(np.random.uniform(-0.05, 0.05, (len(idx), 1, 1, 1)).astype(np.float32))
            w = (w + tilt * torch.linspace(-1, 1, WIDE['mels'])).clamp(0, 1)
            z = (z + tilt * torch.linspace(-1, 1, ZOOM['mels'])).clamp(0, 1)
            # A random band range masked in both views, now and then, so that no one band carries the answer.
            if np.random.rand() < 0.3:
                lo = np.random.randint(0, 40)
                w = w.clone()
                w[:, :, :, lo:lo + 6] = 0
                z = z.clone()
                z[:, :, :, lo * 2 // 3:lo * 2 // 3 + 4] = 0
            logit = net(w, z).reshape(-1)
            loss = loss_fn(logit, y)
            opt.zero_grad()
            loss.backward()
            opt.step()
            sched.step()
            total += float(loss) * len(idx)
        cp = probabilities(cw, cz)
        line, acc = pick_line(cp, cy)
        print(f'epoch {epoch + 1}: loss {total / len(TY):.4f}, check accuracy at 0.5 {accuracy_at(cp, cy, 0.5):.3f}, '
              f'at its best line {line} {acc:.3f} ({time.time() - start:.0f} s)', flush=True)
        # The epoch kept is the one that tells the checking songs apart best; the held-out songs have no say.
        if acc > best[0]:
            best = (acc, copy.deepcopy(net.state_dict()), epoch + 1)

    net.load_state_dict(best[1])
    net.eval()
    line, check_acc = pick_line(probabilities(cw, cz), cy)
    print(f'kept epoch {best[2]}', flush=True)
    os.makedirs(models, exist_ok=True)
    model = os.path.join(models, 'joins.onnx')
    net.exporting(True)
    torch.onnx.export(net, (torch.zeros(1, 1, WIDE['frames'], WIDE['mels']), torch.zeros(1, 1, ZOOM['frames'], ZOOM['mels'])),
                      model, input_names=['wide', 'zoom'], output_names=['logit'], opset_version=11)
    net.exporting(False)
    torch.save(net.state_dict(), model + '.pt')
    meta = dict(format=1, rate=RATE, wide=WIDE, zoom=ZOOM, line=line)
    with open(os.path.join(models, 'joins_meta.json'), 'w') as f:
        json.dump(meta, f, indent=2)
        f.write('\n')

    torch_p = probabilities(hw, hz)
    p, median = opencv_probabilities(model, hw, hz)
    print(f'line {line} (check songs: accuracy {check_acc:.3f}); OpenCV against torch: largest difference '
          f'{np.abs(p - torch_p).max():.2e}; one network run {median * 1000:.2f} ms')
    report_held(p, hy, hrows, line)


def report_held(p, hy, hrows, line):
    """The held-out scores at `line`: overall, the confusion, by kind of moment, and by tempo, meter, drums and lead."""
    print(f'held out: accuracy {accuracy_at(p, hy, line):.3f} over {len(hy)} moments ({int(hy.sum())} heard)')
    said = p > line
    heard = hy > 0.5
    print(f'confusion: heard judged heard {int((said & heard).sum())}, heard judged not heard {int((~said & heard).sum())}, '
          f'not heard judged heard {int((said & ~heard).sum())}, not heard judged not heard {int((~said & ~heard).sum())}')
    best_line, best_acc = pick_line(p, hy)
    print(f'(the best line on the held-out songs would be {best_line}: {best_acc:.3f})')
    kinds = {}
    for prob, row in zip(p, hrows):
        kinds.setdefault(row[1], []).append((prob > line, int(row[2])))
    print('| kind | moments | judged heard | judged not heard | right |')
    print('|---|---|---|---|---|')
    for kind in sorted(kinds, key=lambda k: (kinds[k][0][1], k)):
        v = kinds[kind]
        said = sum(1 for s, _ in v if s)
        right = sum(1 for s, y in v if s == bool(y))
        print(f'| {kind} ({"heard" if v[0][1] else "not heard"}) | {len(v)} | {said} | {len(v) - said} | '
              f'{right / len(v):.3f} |')
    for name, key in (('tempo', 4), ('meter', 5), ('drums', 6), ('lead', 7)):
        groups = {}
        for prob, row, y in zip(p, hrows, hy):
            groups.setdefault(row[key], []).append((prob > line) == (y > 0.5))
        print(name + ': ' + ', '.join(f'{g} {np.mean(v):.3f} ({len(v)})' for g, v in sorted(groups.items())))


if __name__ == '__main__':
    if len(sys.argv) == 3 and sys.argv[1] == 'filterbanks':
        write_filterbanks(sys.argv[2])
    elif len(sys.argv) in (6, 7, 8) and sys.argv[1] == 'train':
        train(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), *sys.argv[6:7],
              *[int(t) for t in sys.argv[7:8]])
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
