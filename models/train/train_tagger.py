# Trains the sound tagger on the clips make_tagger_data.py wrote and exports models/tagger.onnx.
# The features are the program's own log-mel spectrograms (tagger_tool mel), so the network learns on exactly
# what the scan hands it. The network is fully convolutional in time with a maximum over time at the end, so it
# is trained on 2.5 s clips and exported for the 10 s passages the scan hears: a short sound padded with silence
# gives the same maximum either way.
#
#   train_tagger.py TOOL DATA_DIR[,DATA_DIR...] OUT.onnx [EPOCHS]     (Debian's /usr/bin/python3, python3-torch)
import json, os, random, subprocess, sys, time

import numpy as np
import torch
import torch.nn as nn

SEED = 36
CLASSES = 527  # the published AudioSet class order
BANDS = 128
EXPORT_FRAMES = 1000  # 10 s, the length of a loud passage


def block(cin, cout):
    return nn.Sequential(nn.Conv2d(cin, cout, 3, padding=1, bias=False), nn.BatchNorm2d(cout), nn.ReLU())


class Tagger(nn.Module):
    """[1, 1, 128 bands, T frames] → 527 scores in 0..1."""

    def __init__(s):
        super().__init__()
        # 20 ms frames and 64 bands are fine enough to tell instruments apart, and a quarter of the work.
        s.pool = nn.AvgPool2d(2)
        s.body = nn.Sequential(block(1, 16), nn.MaxPool2d(2), block(16, 32), nn.MaxPool2d(2), block(32, 64),
                               nn.MaxPool2d(2), block(64, 128))
        s.bands = nn.AvgPool2d((BANDS // 16, 1))  # what is left of the bands, averaged
        s.time = nn.AdaptiveMaxPool2d(1)  # the loudest moment of each feature
        s.head = nn.Sequential(nn.Conv2d(128, 128, 1), nn.ReLU(), nn.Dropout(0.2), nn.Conv2d(128, CLASSES, 1))

    def pooled_logits(s, x):  # x already through s.pool: training pools once, ahead of time
        return s.head(s.time(s.bands(s.body(x)))).reshape(x.shape[0], CLASSES)

    def forward(s, x):
        return torch.sigmoid(s.pooled_logits(s.pool(x)))


def main():
    tool, data, out = sys.argv[1], sys.argv[2], sys.argv[3]
    epochs = int(sys.argv[4]) if len(sys.argv) > 4 else 14
    random.seed(SEED)
    np.random.seed(SEED)
    torch.manual_seed(SEED)
    torch.set_num_threads(int(os.environ.get("TAGGER_THREADS", "4")))
    xs, labels = [], []
    for folder in data.split(","):  # several runs of make_tagger_data.py, each with its own seed
        meta = json.load(open(os.path.join(folder, "train.json")))
        samples = meta["samples"]
        frames = (samples - 1) // 320 + 1
        mel_path = os.path.join(folder, "train.mel")
        if not os.path.exists(mel_path):
            subprocess.run([tool, "mel", os.path.join(folder, "train.f32"), str(samples), mel_path], check=True)
        count = len(meta["labels"])
        full = np.fromfile(mel_path, dtype=np.float32).reshape(count, BANDS, frames)
        if not xs:
            probe_clip = full[0].copy()
        # The network's first step, a 2 × 2 average, done once for the whole set.
        xs.append(full[:, :, : frames // 2 * 2].reshape(count, BANDS // 2, 2, frames // 2, 2).mean((2, 4))
                  .astype(np.float16))
        del full
        labels += meta["labels"]
    x = np.concatenate(xs)
    del xs
    n = len(labels)
    y = np.zeros((n, CLASSES), np.float32)
    for i, target in enumerate(labels):
        for k, v in target.items():
            y[i, int(k)] = v
    trained = sorted(set(int(k) for t in labels for k in t))
    order = np.random.permutation(n)
    val, train = order[: n // 20], order[n // 20:]
    print(f"{n} clips of {frames} frames, {len(trained)} classes taught", flush=True)

    model = Tagger()
    with torch.no_grad():
        model.head[-1].bias.fill_(-6.0)
    opt = torch.optim.AdamW(model.parameters(), lr=2e-3, weight_decay=1e-4)
    steps = epochs * (len(train) // 64)
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, max_lr=3e-3, total_steps=steps, pct_start=0.15)
    loss_fn = nn.BCEWithLogitsLoss(reduction="none")
    xt, yt = torch.from_numpy(x), torch.from_numpy(y)
    for epoch in range(epochs):
        model.train()
        perm = np.random.permutation(train)
        t0, total = time.time(), 0.0
        for b in range(len(train) // 64):
            idx = torch.from_numpy(perm[b * 64:(b + 1) * 64])
            xb = xt[idx].float().unsqueeze(1)
            # A masked band range in half the clips, so no one band carries a class alone.
            bands = torch.arange(BANDS // 2).reshape(1, 1, -1, 1)
            width = torch.randint(2, 10, (len(idx), 1, 1, 1)) * (torch.rand(len(idx), 1, 1, 1) < 0.5)
            low = (torch.rand(len(idx), 1, 1, 1) * (BANDS // 2 - 10)).long()
            mask = (bands >= low) & (bands < low + width)
            xb = torch.where(mask, xb.mean((2, 3), keepdim=True), xb)
            loss = loss_fn(model.pooled_logits(xb), yt[idx]).sum(1).mean()
            opt.zero_grad()
            loss.backward()
            opt.step()
            sched.step()
            total += float(loss)
        model.eval()
        with torch.no_grad():
            pv = torch.cat([torch.sigmoid(model.pooled_logits(xt[val[i:i + 256]].float().unsqueeze(1)))
                            for i in range(0, len(val), 256)])
        tv = yt[val]
        hit = ((pv[:, trained] > 0.5) == (tv[:, trained] > 0.5)).float().mean()
        print(f"epoch {epoch + 1}: loss {total / (len(train) // 64):.3f}, validation label agreement {float(hit):.4f}, "
              f"{time.time() - t0:.0f} s", flush=True)

    model.eval()
    dummy = torch.zeros(1, 1, BANDS, EXPORT_FRAMES)
    torch.onnx.export(model, dummy, out, input_names=["mel"], output_names=["scores"], opset_version=11)
    import cv2
    net = cv2.dnn.readNetFromONNX(out)
    probe = torch.from_numpy(np.concatenate([probe_clip,
                                             np.full((BANDS, EXPORT_FRAMES - frames), -1.4026, np.float32)], 1))
    probe = probe.reshape(1, 1, BANDS, EXPORT_FRAMES)
    net.setInput(probe.numpy())
    got = net.forward().reshape(-1)
    want = model(probe).detach().numpy().reshape(-1)
    print(f"exported {out}: {os.path.getsize(out)} bytes, {sum(p.numel() for p in model.parameters())} parameters, "
          f"OpenCV vs torch max difference {float(np.abs(got - want).max()):.2e}")
    json.dump({"trained": trained, "epochs": epochs, "clips": n}, open(out + ".json", "w"))
    torch.save(model.state_dict(), out + ".pt")


if __name__ == "__main__":
    main()
