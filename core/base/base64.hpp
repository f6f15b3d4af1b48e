#pragma once

// Base64 with the standard alphabet (A–Z, a–z, 0–9, "+", "/") and "=" padding, as logos travel in records.

#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// The bytes as Base64, padded to a multiple of four characters.
std::string base64_encode(std::string_view bytes);

// The bytes of Base64 text, or none when it isn't Base64: tabs, line feeds, carriage returns and spaces are skipped
// anywhere, the first "=" ends the input (what follows it is ignored, and missing padding is accepted), and any other
// character outside the alphabet fails the whole text.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace vorn
