#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn::test {

// Tiny ONNX networks with the shapes of the listening models, made with python3-onnx. They test the plumbing
// (windowing, output order, failure paths), never accuracy.

// Beat models. Each reads frames of 128 values:
// "position" gives as beat logit the mean of the frame plus the frame's index in the window, and as downbeat
// logit minus the mean; "swapped" is the same network declaring its outputs the other way round;
// "one_output" has no downbeat; "short_output" gives 100 downbeat values; "narrow_input" expects 64 bands.
inline constexpr const char* kStandinScript = R"(
import os, sys, onnx
from onnx import helper, TensorProto
F, B = 1500, 128
folder = sys.argv[1]
def value(name, shape): return helper.make_tensor_value_info(name, TensorProto.FLOAT, shape)
def mean_weights(name, sign, bands=B): return helper.make_tensor(name, TensorProto.FLOAT, [bands, 1], [sign / bands] * bands)
def save(name, nodes, outputs, inits, bands=B):
    graph = helper.make_graph(nodes, name, [value("spectrogram", [1, F, bands])], outputs, inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 7
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(folder, name + ".onnx"))
index = helper.make_tensor("index", TensorProto.FLOAT, [1, F, 1], [float(j) for j in range(F)])
beat = [helper.make_node("MatMul", ["spectrogram", "up"], ["mean"]), helper.make_node("Add", ["mean", "index"], ["beat"])]
down = [helper.make_node("MatMul", ["spectrogram", "down"], ["downbeat"])]
both = [mean_weights("up", 1), mean_weights("down", -1), index]
save("position", beat + down, [value("beat", [1, F, 1]), value("downbeat", [1, F, 1])], both)
save("swapped", beat + down, [value("downbeat", [1, F, 1]), value("beat", [1, F, 1])], both)
save("one_output", beat, [value("beat", [1, F, 1])], [mean_weights("up", 1), index])
cut = [helper.make_tensor(n, TensorProto.INT64, [1], [v]) for n, v in (("starts", 0), ("ends", 100), ("axes", 1))]
save("short_output", beat + down + [helper.make_node("Slice", ["downbeat", "starts", "ends", "axes"], ["cut"])],
     [value("beat", [1, F, 1]), value("cut", [1, 100, 1])], both + cut)
save("narrow_input", [helper.make_node("MatMul", ["spectrogram", "up"], ["beat"]), helper.make_node("MatMul", ["spectrogram", "down"], ["downbeat"])],
     [value("beat", [1, F, 1]), value("downbeat", [1, F, 1])], [mean_weights("up", 1, 64), mean_weights("down", -1, 64)], bands=64)
)";

// Death-test children re-run the test from its start; they find the parent's models through this variable
// instead of making their own.
inline constexpr const char* kStandinFolderVariable = "VORN_TEST_BEAT_STANDINS";

inline std::filesystem::path standin_beat_model(const std::string& name) {
  static const std::filesystem::path folder = [] {
    if (const char* inherited = std::getenv(kStandinFolderVariable)) return std::filesystem::path(inherited);
    static TempDir dir;
    tool_output("python3", {"-c", kStandinScript, dir.path().string()});
    ::setenv(kStandinFolderVariable, dir.path().c_str(), 1);
    return dir.path();
  }();
  return folder / (name + ".onnx");
}

// Stand-in taggers with the real input and output shapes. Each scores class i as the mean over time of mel
// band (i mod bands), so the expected scores follow from the mel spectrogram alone.
inline constexpr const char* kMakeStandInTaggers = R"PY(
import sys
import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

def conv_tagger(path, bands, frames, classes):
    mel = helper.make_tensor_value_info("mel", TensorProto.FLOAT, [1, 1, bands, frames])
    scores = helper.make_tensor_value_info("scores", TensorProto.FLOAT, [1, classes])
    w = np.zeros((classes, 1, bands, 1), np.float32)
    for i in range(classes):
        w[i, 0, i % bands, 0] = 1.0
    nodes = [
        helper.make_node("Conv", ["mel", "w"], ["per_frame"], kernel_shape=[bands, 1]),
        helper.make_node("GlobalAveragePool", ["per_frame"], ["pooled"]),
        helper.make_node("Flatten", ["pooled"], ["scores"]),
    ]
    graph = helper.make_graph(nodes, "tagger", [mel], [scores], [numpy_helper.from_array(w, "w")])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    onnx.save(model, path)

def breaks_when_run(path):
    # Its length is left open, so nothing can be checked when it loads; a 10 s spectrogram (128 × 1000 values)
    # can't be split into 3 equal rows, so every run fails.
    mel = helper.make_tensor_value_info("mel", TensorProto.FLOAT, [1, 1, 128, "time"])
    scores = helper.make_tensor_value_info("scores", TensorProto.FLOAT, [3, None])
    shape = numpy_helper.from_array(np.array([3, -1], np.int64), "shape")
    graph = helper.make_graph([helper.make_node("Reshape", ["mel", "shape"], ["scores"])], "breaks", [mel],
                              [scores], [shape])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    onnx.save(model, path)

folder = sys.argv[1]
conv_tagger(folder + "/one_second.onnx", 128, 100, 527)
conv_tagger(folder + "/open_length.onnx", 128, "time", 527)
conv_tagger(folder + "/64_bands.onnx", 64, 100, 527)
breaks_when_run(folder + "/breaks_when_run.onnx")
)PY";

// The folder of the stand-in taggers (one_second, open_length, 64_bands, breaks_when_run), made once per
// process; death-test children find their parent's through an environment variable.
inline std::filesystem::path standin_tagger_folder() {
  static const std::filesystem::path folder = [] {
    constexpr const char* kVariable = "VORN_TEST_TAGGER_STANDINS";
    if (const char* inherited = std::getenv(kVariable)) return std::filesystem::path(inherited);
    static TempDir dir;
    tool_output("python3", {"-c", kMakeStandInTaggers, dir.path().string()});
    ::setenv(kVariable, dir.path().c_str(), 1);
    return dir.path();
  }();
  return folder;
}

}  // namespace vorn::test
