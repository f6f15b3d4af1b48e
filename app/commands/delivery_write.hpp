#pragma once

// The commands that write files from a finished delivery check, into a folder the user chose outside the delivery:
//
//   delivery_write_qc {report, folder}  → the paths written: the QC sheet and the DAW marker files (main thread)
//   delivery_write_bext {report, folder} → {folder, written, skipped}: copies of the WAV files with the measured
//                                          loudness in their bext chunks (one blocking task); `delivery_cancel`
//                                          stops it, and a stopped run leaves no copies

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

void register_delivery_write_commands(Dispatcher& dispatcher);

}  // namespace vorn::app
