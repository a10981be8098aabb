// The machine's native processor architecture
// (GetNativeSystemInfo().wProcessorArchitecture): what the system itself
// runs on, whatever this program was built for.
//
// The development override TAVRIX_DEV_PROCESSOR_ARCHITECTURE = "x86",
// "amd64" or "arm64" replaces it; any other value of the override means
// kOther.
#pragma once

namespace platform {

enum class ProcessorArchitecture { kX86, kAmd64, kArm64, kOther };

ProcessorArchitecture GetNativeProcessorArchitecture();

}  // namespace platform
