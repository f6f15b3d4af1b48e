#pragma once

// The reply to whoever sent a delivery, drafted from its check in the receiver's voice, ready to paste into an
// e-mail: what must be put right and sent again, what couldn't be measured, what is worth a look. To a composer the
// fixes are needed before the music can go into the library, to a client before the receiver can start work on it.

#include <cstdint>
#include <optional>
#include <string>

#include "core/verdict/report.hpp"

namespace vorn::delivery {

enum class ReplyTo : std::uint8_t { Composer, Client };

// Whom the reply is to and who signs it; every field has its default.
struct ReplyRequest {
  ReplyTo to = ReplyTo::Composer;
  std::string their_name;
  std::string your_name;

  bool operator==(const ReplyRequest&) const = default;
};

// What a batch or watch intake adds to its reply: the paragraph about the receipt that came with the delivery, and
// whether a file differs from that receipt.
struct ReplyIntake {
  std::string text;
  bool changed = false;
};

// The reply's text, built from the report, the request and, for an intake, its paragraph; reads nothing from disk.
std::string draft_reply(const DeliveryReport& report, const ReplyRequest& request,
                        const std::optional<ReplyIntake>& intake = std::nullopt);

}  // namespace vorn::delivery
