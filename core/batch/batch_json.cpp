/*
 * Instantiates the JSON readers and writers for batch and watch types that the header declares
 * extern.
 */
#include "core/batch/batch_json.hpp"

VORN_JSON_INSTANTIATE(read_tree, vorn::delivery::BatchOptions);
VORN_JSON_INSTANTIATE(read_tree, vorn::delivery::ReplyRequest);
VORN_JSON_INSTANTIATE(write_compact, vorn::delivery::BatchItem);
VORN_JSON_INSTANTIATE(write_compact, vorn::delivery::BatchEvent);
VORN_JSON_INSTANTIATE(read_tree, vorn::delivery::WatchOptions);
VORN_JSON_INSTANTIATE(write_compact, vorn::delivery::WatchTickResult);
