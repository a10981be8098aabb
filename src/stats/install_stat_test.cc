#include "stats/install_stat.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/strings.h"
#include "build_config.h"
#include "stats/install_events.h"
#include "support/logging.h"
#include "support/registry_helpers.h"
#include "support/user_id.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_https_server.h"

namespace {

using installer::InstallStat;

using installer::StatParams;
using tavrix_test::LogCapture;
using ScopedEnv = tavrix_test::ScopedEnvironment;
using tavrix_test::ScopedUserEnvironment;

std::string U8(std::u16string_view text) { return base::UTF16ToUTF8(text); }

// Keeps the URLs handed to it instead of sending them.
class QueueRecorder : public install_util::AsyncHttpRequestSender {
 public:
  struct Urls {
    std::mutex mutex;
    std::vector<std::string> urls;
  };
  explicit QueueRecorder(std::shared_ptr<Urls> urls) : urls_(std::move(urls)) {}
  bool Send(const std::u16string& url) override {
    std::lock_guard lock(urls_->mutex);
    urls_->urls.push_back(U8(url));
    return true;
  }

 private:
  std::shared_ptr<Urls> urls_;
};

class InstallStatTest : public ::testing::Test {
 protected:
  std::unique_ptr<InstallStat> MakeStat() {
    return std::make_unique<InstallStat>(std::make_unique<QueueRecorder>(urls_));
  }
  std::vector<std::string> urls() {
    std::lock_guard lock(urls_->mutex);
    return urls_->urls;
  }

  ScopedUserEnvironment user_;
  ScopedEnv origin_{"TAVRIX_DEV_ORIGIN_STATS", "https://stats.test"};
  std::shared_ptr<QueueRecorder::Urls> urls_ = std::make_shared<QueueRecorder::Urls>();
};

// A window event goes to the dialog counter for that one URL; the next
// ordinary event is back on the ordinary counter.
TEST_F(InstallStatTest, DialogEventsUseTheirOwnCounterOnce) {
  auto stat = MakeStat();
  EXPECT_TRUE(stat->SendEvent(installer::DownloadStartedEvent()));
  EXPECT_TRUE(stat->SendDialogEvent(installer::DialogEvent(installer::kClickedButton, u"uac_declined")));
  EXPECT_TRUE(stat->SendEvent(installer::DownloadStartedEvent()));
  const std::vector<std::string> sent = urls();
  ASSERT_EQ(sent.size(), 3u);
  const std::string prefix = "https://stats.test/installstats/send/dtype=stred/pid=457/";
  EXPECT_EQ(sent[0].rfind(prefix + "cid=72992/path=extended_stat/vars=-action=download,", 0), 0u);
  EXPECT_EQ(sent[1].rfind(prefix + "cid=72696/path=zubrowser_reinstall_dialog/vars=-brand_id=unknown,-clicked_button="
                                   "uac_declined,-dialog_window=liteinstall,",
                          0),
            0u);
  EXPECT_EQ(sent[2].rfind(prefix + "cid=72992/path=extended_stat/", 0), 0u);
  EXPECT_EQ(stat->sender().stat_type(), 0);
}

// Window events and installer events from two threads each land on their
// own counter, whatever the interleaving.
TEST_F(InstallStatTest, ConcurrentDialogAndOrdinaryEventsKeepTheirCounters) {
  auto stat = MakeStat();
  std::thread window([&] {
    for (int i = 0; i < 200; ++i) stat->SendDialogEvent(installer::DialogEvent(installer::kClickedButton, u"install"));
  });
  for (int i = 0; i < 200; ++i) {
    stat->SetParam(installer::kStatParamNewVer, std::to_string(i));
    stat->SendEvent(installer::DownloadStartedEvent());
  }
  window.join();
  int dialog = 0;
  int ordinary = 0;
  for (const std::string& url : urls()) {
    const bool is_dialog = url.find("-dialog_window=liteinstall") != std::string::npos;
    EXPECT_EQ(url.find(is_dialog ? "/cid=72696/path=zubrowser_reinstall_dialog/" : "/cid=72992/path=extended_stat/"),
              url.find("/cid="));
    (is_dialog ? dialog : ordinary)++;
  }
  EXPECT_EQ(dialog, 200);
  EXPECT_EQ(ordinary, 200);
}

// "install_stat": read at construction, written by SaveParamsToRegistry,
// removed when the reporter ends.
TEST_F(InstallStatTest, SavedStateReachesTheNextProcessAndIsRemovedAtTheEnd) {
  ASSERT_TRUE(StoreProductValue(u"install_stat", u"brand_id\nfrom_earlier_run\nbanner_id\nb7\n"));
  {
    auto stat = MakeStat();
    EXPECT_EQ(stat->sender().params().at("banner_id"), u"b7");
    stat->SetParam(installer::kStatParamBrandId, "brand");
    stat->SetParam(installer::kStatParamBrowserPresent, "user");
    ASSERT_TRUE(stat->SaveParamsToRegistry());
    const std::u16string saved = ReadProductValue(u"install_stat");
    EXPECT_EQ(saved, stat->sender().SerializeParams());
    EXPECT_NE(saved.find(u"brand_id\nbrand\n"), std::u16string::npos);

    // A later process of the same installation (the elevated copy) starts
    // with the same parameters.
    auto later = MakeStat();
    EXPECT_EQ(later->GetParam(installer::kStatParamBrowserPresent), u"user");
    EXPECT_EQ(later->sender().params(), stat->sender().params());
  }
  EXPECT_EQ(ReadProductValue(u"install_stat"), u"");
}

// The whole path: an event sent through the real request sender reaches a
// loopback statistics server as one GET with the documented path.
TEST_F(InstallStatTest, EventReachesTheStatisticsServer) {
  tavrix_test::TestHttpsServer server;
  ASSERT_TRUE(server.Start());
  ScopedEnv origin("TAVRIX_DEV_ORIGIN_STATS", server.origin());
  ScopedEnv ca("TAVRIX_DEV_CA_FILE", server.ca_file().string());
  LogCapture log;
  {
    InstallStat stat;
    stat.SetParam(installer::kStatParamBrandId, "yb-brand");
    EXPECT_TRUE(stat.SendEvent(installer::SetupLaunchedEvent(u"", installer::UacStatValue(true, false))));
    ASSERT_TRUE(server.WaitForRequests(1, 60000));
  }
  const std::vector<tavrix_test::RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  std::string user_id = corupdater::GetUserId();
  for (char& c : user_id) {
    if (c == '-') c = '_';
  }
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target,
            "/installstats/send/dtype=stred/pid=457/cid=72992/path=extended_stat/vars=-action=setup,"
            "-brand_id=yb_brand,-installer_type=lite,-launched=false,-lite_ver=" TAVRIX_PRODUCT_VERSION
            ",-old_style=0,-old_ver=,-stage=setup_exe_launched,-uac=0,-ui=" +
                user_id + "/*");
  for (const tavrix_test::CapturedLine& line : log.lines()) EXPECT_NE(line.severity, corupdater::LOG_ERROR);
}

}  // namespace
