#include "core/receipts/receipt_compare_json.hpp"

VORN_JSON_INSTANTIATE(write_compact, vorn::delivery::ReceiptComparison);
