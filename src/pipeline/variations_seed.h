// The seed file the browser reads on its first start: a field-trial
// (variations) or AB-test seed with the signature and metadata of the
// response it came in.
//
// The file is one JSON object (UTF-8, pretty-printed, members in ascending
// key order) of four strings:
//   "variations_country"             the "X-Country" response header
//   "variations_last_modified_time"  the "Last-Modified" response header
//   "variations_seed_base64"         the body, Base64 (standard alphabet,
//                                    with "=" padding)
//   "variations_seed_signature"      the "X-Seed-Signature" response header
// Absent headers are empty strings. A seed without a signature is never
// written.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/file_util.h"

namespace platform {
class Event;
}

namespace installer {

// Downloads the seed at `url` and saves it at `path` (the variations seed
// and the AB-test seed alike). The download must be complete: a failed
// download, a status other than success, a body cut short or a transfer
// ended by `stop` (not owned, may be null) writes nothing and logs ERROR
// "Failed to download variations seed: " + the downloader's stage text,
// with the system error text. Then as SaveDownloadedVariations.
bool DownloadAndSaveVariations(const std::string& url, const base::FilePath& path, const platform::Event* stop);

// The file's text.
std::string VariationsSeedJson(std::string_view seed, std::string_view signature, std::string_view last_modified,
                               std::string_view country);

// Writes the file at `path`, replacing an existing one. The write is atomic:
// on failure (one ERROR line "Failed to save downloaded variations update
// to " + path, with the system error text) whatever was at `path` before is
// left as it was, never a half-written seed.
bool SaveVariations(const base::FilePath& path, std::string_view seed, std::string_view signature,
                    std::string_view last_modified, std::string_view country);

// The value of a response header (empty when the response has none).
using ResponseHeaderLookup = std::function<std::string(std::string_view name)>;

// The part of installer::DownloadAndSaveVariations after a successful
// download: takes the signature and metadata from the response headers and
// saves the seed. Logs, as "installer::DownloadAndSaveVariations", ERROR
// "Failed to get variations seed signature" (nothing written) when the
// response has no signature, INFO "Variations are saved in " + path on
// success, ERROR "Failed to save variations in " + path when the write
// fails; the ERROR lines carry the system error text.
bool SaveDownloadedVariations(const base::FilePath& path, std::string_view body,
                              const ResponseHeaderLookup& get_header);

}  // namespace installer
