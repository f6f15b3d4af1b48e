/*
 * Flattens a compound file held in memory into one map from path to node. read_compound opens the
 * bytes and enters the root itself, then read_compound_children walks down from it, adding to the
 * same map as it recurses. Storages carry their class id, streams their content.
 */
#pragma once

// Reads a compound file back with libgsf, for tests of our own writer: every storage and stream by slash path.

#include <gsf/gsf.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vorn::test {

struct CompoundNode {
  bool storage = false;
  std::array<std::uint8_t, 16> class_id{};
  std::vector<std::uint8_t> bytes;
};

// Every node below the root by path ("" is the root); none when libgsf refuses the file.
inline void read_compound_children(GsfInfile* storage, const std::string& path,
                                   std::map<std::string, CompoundNode>& out) {
  const int count = gsf_infile_num_children(storage);
  for (int i = 0; i < count; ++i) {
    GsfInput* child = gsf_infile_child_by_index(storage, i);
    const std::string name = gsf_infile_name_by_index(storage, i);
    const std::string child_path = path.empty() ? name : path + "/" + name;
    CompoundNode node;
    // Being a GsfInfile isn't enough to make a child a storage: libgsf gives a count of -1 for a
    // stream, while an empty storage gives 0 and still belongs here.
    if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
      node.storage = true;
      gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(child), node.class_id.data());
      out[child_path] = node;
      read_compound_children(GSF_INFILE(child), child_path, out);
    } else {
      node.bytes.resize(static_cast<std::size_t>(gsf_input_size(child)));
      if (!node.bytes.empty()) gsf_input_read(child, node.bytes.size(), node.bytes.data());
      out[child_path] = node;
    }
    // The child came with a reference of its own, so it is dropped only after its content or
    // subtree has been read.
    g_object_unref(child);
  }
}

inline std::optional<std::map<std::string, CompoundNode>> read_compound(const std::vector<std::uint8_t>& bytes) {
  gsf_init();
  // FALSE leaves ownership of the buffer with the caller, so `bytes` has to outlive `root`, which
  // is released before returning.
  GsfInput* input = gsf_input_memory_new(bytes.data(), static_cast<gsf_off_t>(bytes.size()), FALSE);
  GError* error = nullptr;
  GsfInfile* root = gsf_infile_msole_new(input, &error);
  // The opened root holds what it needs of the input, so our reference goes here, ahead of the
  // failure return too.
  g_object_unref(input);
  if (!root) {
    if (error) g_error_free(error);
    return std::nullopt;
  }
  std::map<std::string, CompoundNode> out;
  CompoundNode top;
  top.storage = true;
  gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(root), top.class_id.data());
  out[""] = top;
  read_compound_children(root, "", out);
  g_object_unref(root);
  return out;
}

}  // namespace vorn::test
