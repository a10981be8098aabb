// The installer's own resources: the table built from resources/ and the
// lookup rules (integer ids and names, languages, empty and missing rows).
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <string>

#include "base/file_util.h"
#include "base/json.h"
#include "platform/cabinet.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

const unsigned char kNeutral[] = {'n'};
const unsigned char kRussian[] = {'r', 'u'};
const unsigned char kEnglish[] = {'e', 'n'};
const unsigned char kText[] = {'T', 'a', 'v', 'r', 'i', 'x', ' ', 0xc2, 0xa0, '!'};

TEST(OwnResourcesTest, TheBuiltTableHoldsTheBrandPackagesAndInstallerData) {
  struct Package {
    ResourceName name;
    const char* document;
  };
  const Package packages[] = {
      {319, "brand_config"},           {"BRAND_TAVRIX", "brand_config"}, {"BRAND_UA_UK", "brand_config"},
      {"BRAND_UA_RU", "brand_config"}, {"BRAND_TB", "brand_config"},     {320, "partner_config"},
  };
  for (const Package& package : packages) {
    const std::string_view bytes = FindOwnResource("BIN", package.name);
    ASSERT_FALSE(bytes.empty());
    CabinetFiles files;
    EXPECT_TRUE(ExtractCabinetFile(bytes, "", &files));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.begin()->first, package.document);
    EXPECT_TRUE(files.begin()->second.starts_with("//"));
  }
  for (const ResourceName& data :
       {ResourceName(305), ResourceName(306), ResourceName(323), ResourceName("ABT_CONFIG")}) {
    EXPECT_FALSE(FindOwnResource("BIN", data).empty());
  }
  // Names compare as the system stores them: without regard to case.
  EXPECT_EQ(FindOwnResource("bin", "brand_ua_uk"), FindOwnResource("BIN", "BRAND_UA_UK"));
  // The build's origins were filled into the configured installer data.
  EXPECT_EQ(FindOwnResource("BIN", 305).find('@'), std::string_view::npos);
}

std::string ReadSource(const std::string& relative) {
  std::string bytes;
  EXPECT_TRUE(base::ReadFileToString(tavrix_test::SourcePath(relative), &bytes)) << relative;
  return bytes;
}

TEST(OwnResourcesTest, FilesAreBuiltInByteForByte) {
  EXPECT_EQ(FindOwnResource("BIN", 306), ReadSource("resources/installer_data/clids.xml"));
  EXPECT_EQ(FindOwnResource("BIN", 323), ReadSource("resources/installer_data/website.ico"));

  // Every picture, font and icon of the asset manifest, under its type.
  const std::optional<base::Json> manifest = base::ParseJson(ReadSource("resources/ui/manifest.json"));
  ASSERT_TRUE(manifest && manifest->contains("resources"));
  size_t rows = 0;
  for (const base::Json& row : (*manifest)["resources"]) {
    const std::string type = row["type"].get<std::string>();
    const uint16_t type_id = type == "RCDATA" ? kResourceTypeRcData
                             : type == "FONT" ? kResourceTypeFont
                                              : kResourceTypeGroupIcon;
    const uint16_t id = row["id"].get<uint16_t>();
    const std::string bytes = ReadSource("resources/ui/" + row["file"].get<std::string>());
    ASSERT_FALSE(bytes.empty()) << id;
    EXPECT_TRUE(FindOwnResource(type_id, id) == bytes) << type << " " << id;
    ++rows;
  }
  EXPECT_GT(rows, 100u);
}

TEST(OwnResourcesTest, MissingResourcesReadAsEmpty) {
  EXPECT_TRUE(FindOwnResource("BIN", "BRAND_NO_SUCH_BRAND").empty());
  EXPECT_TRUE(FindOwnResource("BIN", 9999).empty());
  EXPECT_TRUE(FindOwnResource("NOTYPE", 319).empty());
  EXPECT_TRUE(FindOwnResource(kResourceTypeRcData, 319).empty());  // the id exists only as "BIN"
  EXPECT_TRUE(FindOwnResource("BIN", "319").empty());              // a name is not an integer id
}

TEST(OwnResourcesTest, StringsAreLookedUpInOneExactLanguage) {
  EXPECT_EQ(LoadOwnString(400, 1033), u"Tavrix");
  EXPECT_EQ(LoadOwnString(410, 1033), u"You can install\nTavrix Browser now");
  EXPECT_EQ(LoadOwnString(471, 1033), u"Not enough disk space\nto install Tavrix\u00a0Browser");
  EXPECT_EQ(LoadOwnString(476, 1033), u"");  // not in any language
  EXPECT_EQ(LoadOwnString(400, 4242), u"");  // a language the table lacks
  EXPECT_EQ(LoadOwnString(400, kLanguageNeutral), u"");
}

TEST(OwnResourcesTest, ATestTableReplacesTheBuiltOneForItsScope) {
  {
    ScopedResourceTableForTesting table({
        {0, "BIN", 0, "MULTI", 1049, kRussian, sizeof(kRussian)},
        {0, "BIN", 0, "MULTI", kLanguageNeutral, kNeutral, sizeof(kNeutral)},
        {0, "BIN", 0, "ONLY_EN", 1033, kEnglish, sizeof(kEnglish)},
        {0, "BIN", 320, nullptr, 0, nullptr, 0},
        {kResourceTypeString, nullptr, 400, nullptr, 1058, kText, sizeof(kText)},
    });
    // Without a language the neutral row wins; else the first of any language.
    EXPECT_EQ(FindOwnResource("BIN", "MULTI"), "n");
    EXPECT_EQ(FindOwnResource("BIN", "ONLY_EN"), "en");
    EXPECT_EQ(FindOwnResourceEx("BIN", "MULTI", 1049), "ru");
    EXPECT_EQ(FindOwnResourceEx("BIN", "ONLY_EN", 1049), "");
    EXPECT_TRUE(FindOwnResource("BIN", 320).empty());  // present but empty
    EXPECT_TRUE(FindOwnResource("BIN", 319).empty());  // the built table is out of reach
    EXPECT_EQ(LoadOwnString(400, 1058), u"Tavrix \u00a0!");
    {
      ScopedResourceTableForTesting empty({});
      EXPECT_TRUE(FindOwnResource("BIN", "MULTI").empty());
      EXPECT_TRUE(ListOwnResources().empty());
    }
    EXPECT_EQ(FindOwnResource("BIN", "MULTI"), "n");
  }
  EXPECT_FALSE(FindOwnResource("BIN", 319).empty());
}

}  // namespace
}  // namespace platform
