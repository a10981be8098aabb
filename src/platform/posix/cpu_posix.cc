#include "platform/cpu.h"

#include <optional>
#include <string>

#include "platform/dev_override.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace platform {
namespace {

const char* FeatureName(ProcessorFeature feature) {
  switch (feature) {
    case ProcessorFeature::kSSE2:
      return "sse2";
    case ProcessorFeature::kSSE3:
      return "sse3";
  }
  return "";
}

// True when the comma list (blanks around items and letter case ignored)
// names `feature`. "none", an empty list and unknown items name nothing.
bool ListNamesFeature(const std::string& list, ProcessorFeature feature) {
  const std::string wanted = FeatureName(feature);
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string item;
    for (size_t i = start; i < end; ++i) {
      char c = list[i];
      if (c == ' ' || c == '\t') continue;
      item.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    if (item == wanted) return true;
    start = end + 1;
  }
  return false;
}

bool CpuidReports(ProcessorFeature feature) {
#if defined(__i386__) || defined(__x86_64__)
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  switch (feature) {
    case ProcessorFeature::kSSE2:
      return (edx & bit_SSE2) != 0;  // EDX bit 26
    case ProcessorFeature::kSSE3:
      return (ecx & bit_SSE3) != 0;  // ECX bit 0
  }
  return false;
#else
  return false;
#endif
}

}  // namespace

bool IsProcessorFeaturePresent(ProcessorFeature feature) {
  if (std::optional<std::string> list = GetDevOverride("CPU_FEATURES")) return ListNamesFeature(*list, feature);
  return CpuidReports(feature);
}

}  // namespace platform
