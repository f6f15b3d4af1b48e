/*
 * Finds, measures and cuts down the system fonts that draw characters WinAnsi lacks, with HarfBuzz
 * doing the font work. The first lookup of such a character loads the files named by
 * `os::unicode_font_files` into one table for the process, with a regular and a bold chain.
 * `unicode_glyph` walks a chain in order and returns a font with a glyph number that has meaning
 * only in that font. The same number then goes to `advance` for the width and to `subset` for the
 * embedded file.
 */
#include "core/reports/unicode_fonts.hpp"

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "core/os/fonts.hpp"

namespace vorn::reports {

namespace {

template <class T, void (*destroy)(T*)>
struct HbDeleter {
  void operator()(T* handle) const { destroy(handle); }
};
using Blob = std::unique_ptr<hb_blob_t, HbDeleter<hb_blob_t, hb_blob_destroy>>;
using SubsetInput = std::unique_ptr<hb_subset_input_t, HbDeleter<hb_subset_input_t, hb_subset_input_destroy>>;

// Copies the data, so the result outlives the blob.
std::string blob_bytes(hb_blob_t* blob) {
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob, &length);
  return data == nullptr ? std::string() : std::string(data, length);
}

// A new HarfBuzz font is scaled to its units per em, so positions arrive in font units: 1229 of
// 2048 gives 600, and -434 gives -212. `upem` must not be zero, which `load` checks.
int thousandths(hb_position_t value, unsigned upem) {
  return static_cast<int>(std::lround(static_cast<double>(value) * 1000.0 / upem));
}

std::string postscript_name_of(hb_face_t* face) {
  char buffer[128] = {};
  unsigned size = sizeof(buffer);
  // `size` goes in as the buffer's capacity and comes back as the length written, so a longer name
  // is cut to 127 bytes.
  hb_ot_name_get_utf8(face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &size, buffer);
  std::string name;
  for (const char c : std::string_view(buffer, size)) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') name += c;
  }
  return name.empty() ? "UnicodeFont" : name;
}

FontMetrics metrics_of(hb_face_t* face, hb_font_t* font, unsigned upem) {
  FontMetrics metrics;
  // The font's box is in the 'head' table: xMin, yMin, xMax, yMax as big-endian 16-bit values from byte 36.
  const Blob head(hb_face_reference_table(face, HB_TAG('h', 'e', 'a', 'd')));
  const auto bytes = blob_bytes(head.get());
  // The last value starts at byte 42 and takes two bytes. A missing or shorter table leaves the
  // default box.
  if (bytes.size() >= 44) {
    const auto at = [&](std::size_t offset) {
      // The signed cast keeps negative coordinates: bytes FF 38 make 65336, which becomes -200.
      return static_cast<std::int16_t>((static_cast<unsigned char>(bytes[offset]) << 8) |
                                       static_cast<unsigned char>(bytes[offset + 1]));
    };
    metrics.x_min = thousandths(at(36), upem);
    metrics.y_min = thousandths(at(38), upem);
    metrics.x_max = thousandths(at(40), upem);
    metrics.y_max = thousandths(at(42), upem);
  }
  hb_position_t value = 0;
  // A metric the font lacks returns false and leaves the default from `FontMetrics`.
  if (hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &value)) {
    metrics.ascent = thousandths(value, upem);
  }
  if (hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &value)) {
    metrics.descent = thousandths(value, upem);
  }
  if (hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_CAP_HEIGHT, &value) && value > 0) {
    metrics.cap_height = thousandths(value, upem);
  }
  return metrics;
}

// The fonts of the system, loaded on first use, each file once.
struct SystemFonts {
  // Owns the fonts that both chains point to; they stay at their heap addresses when this vector
  // grows or moves.
  std::vector<std::unique_ptr<UnicodeFont>> loaded;
  std::vector<const UnicodeFont*> regular;
  std::vector<const UnicodeFont*> bold;
};

SystemFonts load_system_fonts() {
  SystemFonts fonts;
  std::map<std::filesystem::path, const UnicodeFont*> by_path;
  const auto chain = [&](const std::vector<std::filesystem::path>& paths, std::vector<const UnicodeFont*>& into) {
    for (const auto& path : paths) {
      auto known = by_path.find(path);
      if (known == by_path.end()) {
        auto font = UnicodeFont::load(path);
        // A failed load is remembered as null, so a file listed twice isn't tried again. The
        // pointer is taken before `font` is moved away below.
        known = by_path.emplace(path, font.get()).first;
        if (font) fonts.loaded.push_back(std::move(font));
      }
      if (known->second != nullptr) into.push_back(known->second);
    }
  };
  const auto files = os::unicode_font_files();
  chain(files.regular, fonts.regular);
  chain(files.bold, fonts.bold);
  return fonts;
}

const SystemFonts& system_fonts() {
  // Concurrent first callers wait until this one load is done.
  static const SystemFonts fonts = load_system_fonts();
  return fonts;
}

// Characters that are written otherwise, or that stand for no picture, never go to a Unicode font.
bool wants_unicode_font(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == U'\u2192' || c == U'\uFFFD') return false;
  // `winansi_byte` answers '?' for a character it can't map, so a real question mark has to be
  // told apart.
  return winansi_byte(c) == '?' && c != U'?';
}

}  // namespace

void HbFaceRelease::operator()(hb_face_t* face) const { hb_face_destroy(face); }
void HbFontRelease::operator()(hb_font_t* font) const { hb_font_destroy(font); }

// Members initialise in declaration order, so the name and metrics read the moved-in `face_` and a
// ready `upem_`.
UnicodeFont::UnicodeFont(HbFace face, HbFont font)
    : face_(std::move(face)),
      font_(std::move(font)),
      upem_(hb_face_get_upem(face_.get())),
      name_(postscript_name_of(face_.get())),
      metrics_(metrics_of(face_.get(), font_.get(), upem_)) {}

std::unique_ptr<UnicodeFont> UnicodeFont::load(const std::filesystem::path& path) {
  const Blob blob(hb_blob_create_from_file_or_fail(path.c_str()));
  if (!blob) return nullptr;
  // HarfBuzz returns an empty face, not null, for data it can't use, hence the glyph count test.
  // The face keeps its own reference to the blob. Index 0 takes the first font of a collection.
  HbFace face(hb_face_create(blob.get(), 0));
  if (hb_face_get_glyph_count(face.get()) == 0 || hb_face_get_upem(face.get()) == 0) return nullptr;
  hb_face_make_immutable(face.get());
  HbFont font(hb_font_create(face.get()));
  hb_font_make_immutable(font.get());
  return std::make_unique<UnicodeFont>(std::move(face), std::move(font));
}

std::optional<std::uint32_t> UnicodeFont::glyph(char32_t c) const {
  hb_codepoint_t glyph = 0;
  // Glyph 0 is the missing-glyph box, so it counts as absent and the next font gets its turn.
  if (!hb_font_get_nominal_glyph(font_.get(), c, &glyph) || glyph == 0) return std::nullopt;
  return glyph;
}

std::uint32_t UnicodeFont::advance(std::uint32_t glyph) const {
  const hb_position_t advance = hb_font_get_glyph_h_advance(font_.get(), glyph);
  return advance <= 0 ? 0 : static_cast<std::uint32_t>(thousandths(advance, upem_));
}

std::string UnicodeFont::subset(const std::set<std::uint32_t>& glyphs) const {
  const SubsetInput input(hb_subset_input_create_or_fail());
  if (input) {
    // This set and `dropped` belong to `input` and aren't released here.
    hb_set_t* wanted = hb_subset_input_glyph_set(input.get());
    for (const auto glyph : glyphs) hb_set_add(wanted, glyph);
    // The PDF addresses glyphs by number and draws no shaped text: the layout tables and hinting aren't needed.
    hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING);
    hb_set_t* dropped = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const auto tag : {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
                           HB_TAG('k', 'e', 'r', 'n'), HB_TAG('B', 'A', 'S', 'E'), HB_TAG('J', 'S', 'T', 'F')}) {
      hb_set_add(dropped, tag);
    }
    if (const HbFace cut(hb_subset_or_fail(face_.get(), input.get())); cut) {
      const Blob bytes(hb_face_reference_blob(cut.get()));
      if (auto file = blob_bytes(bytes.get()); !file.empty()) return file;
    }
  }
  const Blob whole(hb_face_reference_blob(face_.get()));
  return blob_bytes(whole.get());
}

std::optional<UnicodeGlyph> unicode_glyph(char32_t c, PdfFont font) {
  if (!wants_unicode_font(c)) return std::nullopt;
  const auto& fonts = system_fonts();
  // Courier shares the regular chain. The bold chain doesn't fall back to the regular one.
  for (const UnicodeFont* candidate : font == PdfFont::HelveticaBold ? fonts.bold : fonts.regular) {
    if (const auto glyph = candidate->glyph(c)) return UnicodeGlyph{candidate, *glyph};
  }
  return std::nullopt;
}

}  // namespace vorn::reports
