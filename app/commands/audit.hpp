#pragma once

// The commands of the audit trail page (both tasks; neither is itself recorded in the trail):
//
//   audit_list {query}                                → [entry…]: the trail the query selects, oldest first, each
//                                                       entry as a log line holds it
//   audit_export {query, path, branding?, offsetMins, offsetChanges?}
//                                                     → the number of entries written: the same trail saved as CSV
//                                                       or PDF, by the extension of `path`
//
// `offsetChanges` is the page's clock over the years, [instant, offset from it on] pairs earliest first: each entry
// and each end of the query is dated by the offset of its own instant. Without it, `offsetMins` dates them all.
//
// A query's folder must be a full path of something that exists; its canonical path is what the trail is asked
// about.

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

void register_audit_commands(Dispatcher& dispatcher);

}  // namespace vorn::app
