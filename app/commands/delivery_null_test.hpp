#pragma once

// The null test of the Delivery screen, outside a full check:
//
//   delivery_null_test {mix, stems, maxResidualDb?}   → the null test's result: the stems added up and taken from
//                                                       the mix, with what is left judged against `maxResidualDb`
//                                                       when given (task)
//
// `delivery_cancel` stops it. Nothing is written and nothing goes into the audit trail.

#include "app/dispatch/dispatcher.hpp"

namespace vorn::app {

void register_delivery_null_test_command(Dispatcher& dispatcher);

}  // namespace vorn::app
