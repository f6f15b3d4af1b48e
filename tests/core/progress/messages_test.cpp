#include <gtest/gtest.h>

#include "core/progress/build.hpp"
#include "core/progress/convert.hpp"
#include "core/progress/delivery.hpp"
#include "core/progress/fix.hpp"
#include "core/progress/meta.hpp"
#include "core/progress/stems.hpp"
#include "core/progress/zip.hpp"
#include "tests/core/progress/support.hpp"

namespace vorn::progress {
namespace {

using test::message_text;

struct Written {
  std::string text;
  std::string_view expected;
};

TEST(ProgressMessages, EveryFamilyWritesItsTagFirstThenItsKeysInOrder) {
  const Written cases[] = {
      // run_build
      {message_text(BuildEvent{build_event::Started{12}}), R"({"type":"started","total":12})"},
      {message_text(BuildEvent{build_event::File{3, 12, "Kick.wav"}}),
       R"({"type":"file","done":3,"total":12,"name":"Kick.wav"})"},
      {message_text(BuildEvent{build_event::Finishing{}}), R"({"type":"finishing"})"},
      // run_stems
      {message_text(StemsEvent{stems_event::Started{4}}), R"({"type":"started","total":4})"},
      {message_text(StemsEvent{stems_event::File{4, 4, "Drums.wav"}}),
       R"({"type":"file","done":4,"total":4,"name":"Drums.wav"})"},
      {message_text(StemsEvent{stems_event::Finishing{}}), R"({"type":"finishing"})"},
      {message_text(StemsEvent{stems_event::Zipping{8388608, 20000000}}),
       R"({"type":"zipping","done":8388608,"total":20000000})"},
      // run_convert
      {message_text(ConvertEvent{convert_event::File{0, 2, "Bass.aif"}}),
       R"({"type":"file","done":0,"total":2,"name":"Bass.aif"})"},
      {message_text(ConvertEvent{convert_event::File::finished(2)}), R"({"type":"file","done":2,"total":2,"name":""})"},
      // meta_run, meta_package: no tag
      {message_text(MetaProgress{1, 3, "02 Song.mp3"}), R"({"done":1,"total":3,"name":"02 Song.mp3"})"},
      {message_text(MetaProgress::finished(3)), R"({"done":3,"total":3,"name":""})"},
      // delivery_check, given_spec_check
      {message_text(DeliveryCheckEvent{check_event::Reading{8, 10}}), R"({"type":"reading","done":8,"total":10})"},
      {message_text(DeliveryCheckEvent{check_event::NullTest{"Song One", 0, 2}}),
       R"({"type":"nullTest","track":"Song One","done":0,"total":2})"},
      {message_text(DeliveryCheckEvent{check_event::NullTest{"Say \"Hi\" \\ Bye", 1, 2}}),
       R"({"type":"nullTest","track":"Say \"Hi\" \\ Bye","done":1,"total":2})"},
      {message_text(DeliveryCheckEvent{check_event::NullTest::finished(2)}),
       R"({"type":"nullTest","track":"","done":2,"total":2})"},
      // fix_run
      {message_text(FixEvent{fix_event::File{0, 5, "Mix.wav"}}),
       R"({"type":"file","done":0,"total":5,"name":"Mix.wav"})"},
      {message_text(FixEvent{fix_event::Checking{}}), R"({"type":"checking"})"},
      {message_text(FixEvent{fix_event::Receipt{}}), R"({"type":"receipt"})"},
      // zip_session: no tag, in bytes
      {message_text(ZipProgress{5242880, 5242880}), R"({"done":5242880,"total":5242880})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

}  // namespace
}  // namespace vorn::progress
