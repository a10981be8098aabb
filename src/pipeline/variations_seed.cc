#include "pipeline/variations_seed.h"

#include "base/base64.h"
#include "base/json.h"
#include "pipeline/byte_sink.h"
#include "pipeline/downloader.h"
#include "platform/event.h"
#include "support/logging.h"

namespace installer {
namespace {

constexpr char kDownloadFunction[] = "installer::DownloadAndSaveVariations";

}  // namespace

bool DownloadAndSaveVariations(const std::string& url, const base::FilePath& path, const platform::Event* stop) {
  // The simple loop of the side downloads, with the downloader kept for
  // the response headers.
  StringSink sink;
  Downloader downloader(DownloadSettings(), stop);
  bool ok = downloader.OpenDownload(url, &sink);
  while (ok) {
    if (stop != nullptr && stop->IsSignaled()) {
      ok = false;  // a stopped transfer is never a whole seed
      break;
    }
    if (downloader.ReadStep() == 0) {
      ok = downloader.FinalizeDownload(nullptr);
      break;
    }
  }
  if (!ok) {
    TPLOG(ERROR, kDownloadFunction) << "Failed to download variations seed: " << downloader.stage();
    return false;
  }
  return SaveDownloadedVariations(path, sink.bytes(),
                                  [&downloader](std::string_view name) { return downloader.GetHeader(name); });
}

std::string VariationsSeedJson(std::string_view seed, std::string_view signature, std::string_view last_modified,
                               std::string_view country) {
  base::Json object = base::Json::object();
  object["variations_seed_base64"] = base::Base64Encode(seed);
  object["variations_seed_signature"] = std::string(signature);
  object["variations_last_modified_time"] = std::string(last_modified);
  object["variations_country"] = std::string(country);
  return base::WriteJsonPretty(object);
}

bool SaveVariations(const base::FilePath& path, std::string_view seed, std::string_view signature,
                    std::string_view last_modified, std::string_view country) {
  if (!base::WriteFileAtomically(path, VariationsSeedJson(seed, signature, last_modified, country))) {
    TPLOG(ERROR, "installer::SaveVariations") << "Failed to save downloaded variations update to " << path;
    return false;
  }
  return true;
}

bool SaveDownloadedVariations(const base::FilePath& path, std::string_view body,
                              const ResponseHeaderLookup& get_header) {
  constexpr const char* kFunction = kDownloadFunction;
  const std::string signature = get_header("X-Seed-Signature");
  if (signature.empty()) {
    TPLOG(ERROR, kFunction) << "Failed to get variations seed signature";
    return false;
  }
  const std::string last_modified = get_header("Last-Modified");
  const std::string country = get_header("X-Country");
  if (!SaveVariations(path, body, signature, last_modified, country)) {
    TPLOG(ERROR, kFunction) << "Failed to save variations in " << path;
    return false;
  }
  TLOG(INFO, kFunction) << "Variations are saved in " << path;
  return true;
}

}  // namespace installer
