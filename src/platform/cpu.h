// Processor features (IsProcessorFeaturePresent), read with CPUID.
#pragma once

namespace platform {

enum class ProcessorFeature { kSSE2 = 10, kSSE3 = 13 };

// The development override TAVRIX_DEV_CPU_FEATURES (a comma list such as
// "sse2" or "none") replaces the CPUID answer in builds that allow it.
bool IsProcessorFeaturePresent(ProcessorFeature feature);

}  // namespace platform
