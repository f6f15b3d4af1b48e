"""The mean of several trained join detectors as one network, its line picked on the checking songs and its scores
on the held-out songs, as train_joins.py gives them for one.

  merge_joins.py DATA_DIR MODELS_DIR A.onnx B.onnx...

Each A.onnx, B.onnx... is a joins.onnx that train_joins.py wrote (inputs "wide" and "zoom", output "logit"). The
merged network feeds both views to every one of them and answers the mean of their logits; two networks that
trained on the same material from different starts disagree on different moments, so their mean is right more often
than either. It writes MODELS_DIR/joins.onnx and MODELS_DIR/joins_meta.json.

Run with Debian's /usr/bin/python3 (python3-onnx, python3-opencv, python3-numpy).
"""
import json
import os
import sys

import numpy as np
import onnx
from onnx import helper, numpy_helper

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import train_joins as tj  # noqa: E402


def merged(paths):
    models = [onnx.load(p) for p in paths]
    graph = helper.make_graph([], 'joins', list(models[0].graph.input),
                              [helper.make_tensor_value_info('logit', onnx.TensorProto.FLOAT, [1, 1])])
    keep = {'wide', 'zoom'}
    logits = []
    for i, m in enumerate(models):
        prefix = f'm{i}_'
        rename = lambda name: name if name in keep or name == '' else prefix + name  # noqa: E731
        for init in m.graph.initializer:
            t = onnx.TensorProto()
            t.CopyFrom(init)
            t.name = rename(init.name)
            graph.initializer.append(t)
        for node in m.graph.node:
            n = onnx.NodeProto()
            n.CopyFrom(node)
            n.name = rename(node.name)
            n.input[:] = [rename(x) for x in node.input]
            n.output[:] = [rename(x) for x in node.output]
            graph.node.append(n)
        logits.append(rename(m.graph.output[0].name))
    graph.initializer.append(numpy_helper.from_array(np.array([1.0 / len(models)], dtype=np.float32), 'share'))
    total = logits[0]
    for i, name in enumerate(logits[1:]):
        graph.node.append(helper.make_node('Add', [total, name], [f'sum{i}']))
        total = f'sum{i}'
    graph.node.append(helper.make_node('Mul', [total, 'share'], ['logit']))
    out = helper.make_model(graph, opset_imports=models[0].opset_import)
    out.ir_version = models[0].ir_version
    onnx.checker.check_model(out)
    return out


def main():
    data, models_dir, paths = sys.argv[1], sys.argv[2], sys.argv[3:]
    if not paths:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    model = os.path.join(models_dir, 'joins.onnx')
    part = model + '.part'
    onnx.save(merged(paths), part)
    cw, cz, cy, _ = tj.load(data, 'check')
    hw, hz, hy, hrows = tj.load(data, 'held')
    # Each network on its own, through OpenCV, then the merged one.
    for p in paths:
        cp, _ = tj.opencv_probabilities(p, cw, cz)
        line, acc = tj.pick_line(cp, cy)
        print(f'{p}: check accuracy {acc:.3f} at its line {line}')
    cp, _ = tj.opencv_probabilities(part, cw, cz)
    line, check_acc = tj.pick_line(cp, cy)
    os.replace(part, model)
    meta = dict(format=1, rate=tj.RATE, wide=tj.WIDE, zoom=tj.ZOOM, line=line)
    with open(os.path.join(models_dir, 'joins_meta.json') + '.part', 'w') as f:
        json.dump(meta, f, indent=2)
        f.write('\n')
    os.replace(os.path.join(models_dir, 'joins_meta.json') + '.part', os.path.join(models_dir, 'joins_meta.json'))
    p, median = tj.opencv_probabilities(model, hw, hz)
    print(f'merged: line {line} (check songs: accuracy {check_acc:.3f}); one network run {median * 1000:.2f} ms')
    tj.report_held(p, hy, hrows, line)


if __name__ == '__main__':
    main()
