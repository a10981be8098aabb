#include "stats/install_stat_params.h"

#include "base/strings.h"

namespace installer {

std::u16string SerializeInstallStatParams(const StatParams& params) {
  std::u16string text;
  for (const auto& [key, value] : params) {
    if (key.find('\n') != std::string::npos || value.find(u'\n') != std::u16string::npos) continue;
    text.append(base::UTF8ToUTF16(key)).push_back(u'\n');
    text.append(value).push_back(u'\n');
  }
  return text;
}

StatParams ParseInstallStatParams(std::u16string_view text) {
  StatParams params;
  std::u16string_view key;
  bool have_key = false;
  while (!text.empty()) {
    const size_t end = text.find(u'\n');
    const std::u16string_view line = text.substr(0, end);
    text.remove_prefix(end == std::u16string_view::npos ? text.size() : end + 1);
    if (!have_key) {
      key = line;
      have_key = true;
    } else {
      params.insert_or_assign(base::UTF16ToUTF8(key), std::u16string(line));
      have_key = false;
    }
  }
  return params;
}

}  // namespace installer
