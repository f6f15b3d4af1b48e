#pragma once

// The sound-class model: a linear layer (format 1), or a hidden layer of rectified units and a linear layer
// (format 2), and a softmax over a one-shot's 50-byte ear; or either over the 70-byte ear with its shape
// (format 3, descriptors.hpp), the 77-byte ear with its shape and pitch (format 4) or the 72-byte ear with its
// shape and the high band's ring (format 5), fitted from generated material
// (models/train/fit_sample_classes.py) and installed beside the program as resources/models/sample_classes.json.
// Without that file, or with one that isn't accepted, there is no model, and the sample analysis names classes
// from names, the tagger and the sound's profile alone.

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/samples/sample.hpp"

namespace vorn::samples {

inline constexpr std::string_view kSoundClassModelFile = "sample_classes.json";

// Where the model is read from on first use; only the first setting counts. Set at start-up when the file is
// there.
void set_sound_class_model_path(std::filesystem::path path);

// The model read from its text, when the text reads whole and the model is usable: one mean and one scale per
// byte of the ear it hears (heard_ear_bytes), at least one class, one bias per class, every class a display name;
// format 1 with no hidden layer and one row of 50 weights per class, format 2 with 1 to 320 hidden units (one row
// of 50 weights and one bias each) and one row of a weight per unit for each class, format 3 as either of the two
// with rows of 70 weights where they had 50, format 4 with rows of 77, format 5 with rows of 72.
[[nodiscard]] std::optional<SoundClassModel> accept_sound_class_model(std::string_view text);

// The process-wide model, read once on first use from the path set before; none when no path was set or the
// file was not accepted. Never changes afterwards; safe from any thread.
[[nodiscard]] const SoundClassModel* sound_class_model();

// How many bytes of ear the model hears: 50 (the ear) for formats 1 and 2, 70 (the ear with its shape) for 3, 77
// (the ear with its shape and pitch) for 4, 72 (the ear with its shape and ring) for 5.
[[nodiscard]] std::size_t heard_ear_bytes(const SoundClassModel& model);

// The classes of the model with their probabilities, highest first (equal ones in the model's class order);
// empty unless the ear has exactly the bytes the model hears. Arithmetic in single precision.
[[nodiscard]] std::vector<ClassProbability> classify_sound(const SoundClassModel& model,
                                                           std::span<const std::uint8_t> ear);

}  // namespace vorn::samples
