#pragma once

// The JSON form of a check receipt, one description for the ".vorncheck" file (indented) and for the receipt as the
// page is sent it (compact). Keys are written in the order declared here and no key is ever written as null: what is
// absent or empty where the form says so is left out with its key. Read, keys may come in any order, unknown keys are
// skipped whatever they hold, a key given twice is refused, and null is refused everywhere except for `fixed`,
// `cutdowns` and a result's `track`, where it means none. The format gate (receipt_spec.hpp) comes before this
// reader; the reader alone doesn't look at `vorncheck`'s number.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json/json.hpp"
#include "core/receipts/fingerprint.hpp"
#include "core/receipts/receipt.hpp"
#include "core/spec/spec_json.hpp"
#include "core/verdict/report_json.hpp"

namespace vorn::delivery {

inline auto json_form(json::For<HashedFile>) {
  using H = HashedFile;
  return json::record<H>("HashedFile", json::field("path", &H::path), json::field("bytes", &H::bytes).as_usize(),
                         json::field("sha256", &H::sha256));
}

// A kept stretch as the pair [start, end] in seconds. Only an array of exactly two numbers reads as one: a pair is
// never an object, and a missing end is not taken as 0.
struct KeptStretchCodec {
  static constexpr std::string_view expected = "a tuple of size 2";

  static json::Status read(json::TextReader& r, KeptStretch& out) {
    const auto c = r.skip_ws();
    if (!c) return json::detail::fail(r.peek_error(json::Syntax::EofWhileParsingValue));
    if (*c != '[') return json::detail::fail(r.peek_invalid_type(expected));
    if (auto ok = r.enter_nesting(); !ok) return ok;
    r.eat();
    json::Status result = read_ends(r, out);
    r.leave_nesting();
    // A third element is what the closing bracket finds instead of itself.
    const auto closed = r.end_array();
    if (result && !closed) result = closed;
    if (!result) return json::detail::fail(r.fix_position(result.error()));
    return {};
  }

  static void write(json::Writer& w, const KeptStretch& stretch) {
    w.begin_array();
    w.number(stretch.start_secs);
    w.number(stretch.end_secs);
    w.end_array();
  }

 private:
  static json::Status read_ends(json::TextReader& r, KeptStretch& out) {
    bool first = true;
    std::size_t read = 0;
    for (double* end : {&out.start_secs, &out.end_secs}) {
      auto more = r.next_element(first);
      if (!more) return json::detail::fail(more.error());
      if (!*more) return json::detail::fail(json::invalid_length(read, expected));
      if (auto ok = json::FloatCodec<double>::read(r, *end); !ok) return ok;
      ++read;
    }
    return {};
  }
};

// `heard` and `facts` are left out when empty and read as empty when missing; every other key is required. Counts
// and join numbers name themselves "usize" in failures.
inline auto json_form(json::For<EditRecord>) {
  using E = EditRecord;
  return json::record<E>("EditRecord", json::field("length", &E::length_secs), json::field("files", &E::files),
                         json::field("bars", &E::bars),
                         json::field("times", &E::times).with_codec<json::SequenceCodec<KeptStretchCodec>>(),
                         json::field("kind", &E::kind), json::field("joins", &E::joins).as_usize(),
                         json::field("joinsOk", &E::joins_ok), json::field("fixes", &E::fixes),
                         json::field("finalHitIntact", &E::final_hit_intact),
                         json::field("heard", &E::heard)
                             .with_codec<json::SequenceCodec<json::IntegerCodec<std::uint64_t, true>>>()
                             .or_default()
                             .left_out_when_empty(),
                         json::field("facts", &E::facts).or_default().left_out_when_empty());
}

// Every key is always written, `coming` also when empty; a missing `coming` reads as empty.
inline auto json_form(json::For<FixRecord>) {
  using F = FixRecord;
  return json::record<F>("FixRecord", json::field("from", &F::from), json::field("changes", &F::changes),
                         json::field("leftToYou", &F::left_to_you), json::field("coming", &F::coming).or_default());
}

// `specId` is left out when empty, `fixed` and `cutdowns` when absent (an empty list of edits is written as []).
// `specId`, `leftOut` and `trust` read as empty when missing, `fixed` and `cutdowns` as none when missing or null;
// every other key is required.
inline auto json_form(json::For<Receipt>) {
  using R = Receipt;
  return json::record<R>(
      "Receipt", json::field("vorncheck", &R::vorncheck), json::field("vornVersion", &R::vorn_version),
      json::field("checked", &R::checked), json::field("delivery", &R::delivery), json::field("passed", &R::passed),
      json::field("verdict", &R::verdict), json::field("specName", &R::spec_name),
      json::field("specRevision", &R::spec_revision),
      json::field("specId", &R::spec_id).or_default().left_out_when_empty(), json::field("specOrigin", &R::spec_origin),
      json::field("specSha256", &R::spec_sha256), json::field("spec", &R::spec), json::field("files", &R::files),
      json::field("counts", &R::counts), json::field("results", &R::results), json::field("notes", &R::notes),
      json::field("leftOut", &R::left_out).or_default(), json::field("trust", &R::trust).or_default(),
      json::field("fixed", &R::fixed).left_out_when_absent(),
      json::field("cutdowns", &R::cutdowns).left_out_when_absent());
}

inline auto json_form(json::For<OpenedReceipt>) {
  using O = OpenedReceipt;
  return json::record<O>("OpenedReceipt", json::field("path", &O::path), json::field("folder", &O::folder),
                         json::field("receipt", &O::receipt));
}

}  // namespace vorn::delivery

VORN_JSON_EXTERN(write_compact, vorn::delivery::OpenedReceipt);
VORN_JSON_EXTERN(read_text, vorn::delivery::Receipt);
VORN_JSON_EXTERN(write_indented, vorn::delivery::Receipt);
VORN_JSON_EXTERN(write_compact, vorn::delivery::Receipt);
