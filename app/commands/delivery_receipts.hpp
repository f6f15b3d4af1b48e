#pragma once

// The commands of check receipts and of the reply to a delivery's sender:
//
//   receipt_save {report, folder, offsetMins?, into?}
//                                               → [receipt path, text twin path]: the receipt of the check the page
//                                                  shows, saved into the folder it was made on (or into `into`) once
//                                                  that folder has been fingerprinted and checked again (task; audited)
//   receipt_compare {receiptPath, root}         → {unchanged, changes, headline}: a received delivery set against its
//                                                  receipt, file by file (task)
//   receipt_open {path}                         → {path, folder, receipt}: a receipt file, or the latest receipt in a
//                                                  delivery folder (task)
//   receipt_results_changed {receiptPath, report}
//                                               → the ways a re-check came out otherwise than the receipt (task:
//                                                  a receipt may be large)
//   delivery_reply {report, request}            → the reply to the sender, drafted from the check (main thread)
//
// receipt_save and receipt_compare hold a stop flag among the delivery checks' as they run; `delivery_cancel` stops
// their fingerprint.

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

void register_delivery_receipt_commands(Dispatcher& dispatcher);

}  // namespace vorn::app
