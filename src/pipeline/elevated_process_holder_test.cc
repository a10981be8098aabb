// The shared block as the master fills it: every field at its offset,
// UTF-16 and NUL-terminated, and nothing written when a value is too long.
#include "pipeline/elevated_process_holder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/log_capture.h"

namespace {

// Every field gets a short, distinct value; the three flags go 1, 0, 1 so that a swapped flag byte
// shows up at 0xECA to 0xECC.
DelayedParams FullParams() {
  DelayedParams p;
  p.browser_arc_path = u"/tmp/qz1.tmp";
  p.clids_file_path = u"/tmp/clids.xml";
  p.website_icon_path = u"/tmp/website.ico";
  p.installer_data_path = u"/tmp/master_preferences";
  p.brand_package_path = u"/tmp/brand.cab";
  p.partner_package_path = u"/tmp/partner.cab";
  p.partner_package_override_path = u"/tmp/override.cab";
  p.download_time = u"12";
  p.start_time = u"13400000000000000";
  p.send_statistics = true;
  p.make_default = false;
  p.install_zupin = true;
  return p;
}

// The UTF-16 text at byte `offset` of the raw block.
std::u16string TextAt(const SharedInstallState& state, size_t offset) {
  // Reads little-endian pairs of bytes until a NUL; the bound i + 1 < sizeof state keeps the last
  // pair inside the block, so an unterminated field stops at the block's end instead of reading
  // past it.
  const auto* bytes = reinterpret_cast<const unsigned char*>(&state);
  std::u16string text;
  for (size_t i = offset; i + 1 < sizeof state; i += 2) {
    const char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

TEST(WriteDelayedParamsTest, EveryFieldLandsAtItsOffset) {
  SharedInstallState state{};
  state.shared_error = 9;  // not the master's to touch
  ASSERT_TRUE(Installer::ElevatedProcessHolder::WriteDelayedParams(&state, FullParams()));
  EXPECT_EQ(TextAt(state, 0x000), u"/tmp/qz1.tmp");
  // The path fields sit 0x20A bytes apart: 522 bytes, or 261 UTF-16 units, which is room for 260
  // characters plus the terminator.
  EXPECT_EQ(TextAt(state, 0x20A), u"/tmp/clids.xml");
  EXPECT_EQ(TextAt(state, 0x414), u"/tmp/website.ico");
  EXPECT_EQ(TextAt(state, 0x61E), u"/tmp/master_preferences");
  EXPECT_EQ(TextAt(state, 0x828), u"/tmp/brand.cab");
  EXPECT_EQ(TextAt(state, 0xA32), u"/tmp/partner.cab");
  EXPECT_EQ(TextAt(state, 0xC3C), u"/tmp/override.cab");
  EXPECT_EQ(TextAt(state, 0xE46), u"12");
  // The two time fields are 0x42 bytes apart: 66 bytes, or 33 units, for 32 digits and a NUL; the
  // flag bytes follow at 0xECA.
  EXPECT_EQ(TextAt(state, 0xE88), u"13400000000000000");
  const auto* bytes = reinterpret_cast<const unsigned char*>(&state);
  EXPECT_EQ(bytes[0xECA], 1);
  EXPECT_EQ(bytes[0xECB], 0);
  EXPECT_EQ(bytes[0xECC], 1);
  EXPECT_EQ(state.shared_error, 9);
}

TEST(WriteDelayedParamsTest, TheLongestValuesFitWithTheirTerminator) {
  SharedInstallState state;
  std::memset(&state, 0x7F, sizeof state);  // no terminator left from before
  DelayedParams p = FullParams();
  // 260 and 32 units are the most each field accepts; the next test shows that 261 and 33 are
  // refused.
  p.partner_package_override_path = std::u16string(260, u'x');
  p.start_time = std::u16string(32, u'7');
  ASSERT_TRUE(Installer::ElevatedProcessHolder::WriteDelayedParams(&state, p));
  EXPECT_EQ(LoadSharedString(state.partner_package_override_path), p.partner_package_override_path);
  EXPECT_EQ(LoadSharedString(state.histogram_full_time), p.start_time);
}

// One value too long in any field: nothing is written and the line names
// every value.
TEST(WriteDelayedParamsTest, ATooLongValueWritesNothing) {
  struct Case {
    const char* name;
    void (*spoil)(DelayedParams*);
  };
  const Case cases[] = {
      {"archive", [](DelayedParams* p) { p->browser_arc_path = std::u16string(261, u'a'); }},
      {"clids", [](DelayedParams* p) { p->clids_file_path = std::u16string(261, u'c'); }},
      {"override", [](DelayedParams* p) { p->partner_package_override_path = std::u16string(261, u'o'); }},
      {"download time", [](DelayedParams* p) { p->download_time = std::u16string(33, u'1'); }},
      {"start time", [](DelayedParams* p) { p->start_time = std::u16string(33, u'2'); }},
  };
  // Each case starts from a fresh zeroed block and its own log capture, so a write or a log line
  // left by an earlier case cannot satisfy this one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tavrix_test::LogCapture log;
    SharedInstallState state{};
    DelayedParams p = FullParams();
    c.spoil(&p);
    EXPECT_FALSE(Installer::ElevatedProcessHolder::WriteDelayedParams(&state, p));
    const SharedInstallState zero{};
    // Comparing the whole block with a zeroed one shows that no field was written, not even the
    // fields before the spoiled one.
    EXPECT_EQ(std::memcmp(&state, &zero, sizeof state), 0);
    std::optional<tavrix_test::CapturedLine> line = log.Find("Too large string length,");
    ASSERT_TRUE(line) << log.Dump();
    EXPECT_EQ(line->function, "static Installer::ElevatedProcessHolder::WriteDelayedParams");
    // Spoiled fields are matched by key only, since their values are long runs; the unspoiled ones
    // also carry the start of their value. The icon key is tavrix_website_icon_file_path, and the
    // times appear as histogram_download_time and histogram_full_time, not under the DelayedParams
    // names.
    for (const char* key :
         {" browser_arc_path=", " clids_file_path=", " tavrix_website_icon_file_path=/tmp/",
          " installer_data_path=/tmp/", " brand_package_path=/tmp/brand.cab", " partner_package_path=/tmp/partner.cab",
          " partner_package_override_path=", " histogram_download_time=", " histogram_full_time=", " send_statistics=1",
          " make_default=0", " install_zupin=1"}) {
      EXPECT_NE(line->text.find(key), std::string::npos) << key << " in " << line->text;
    }
  }
}

}  // namespace
