// The minidump file format (the layout dbghelp's MiniDumpWriteDump writes
// and debuggers read): a header, a directory of streams, and the streams.
// All integers are little-endian; the structures are packed as the format
// defines them (4-byte packing), so they are written to a file byte for
// byte. Only the streams this installer writes are described.
#pragma once

#include <cstdint>

namespace platform::minidump {

inline constexpr uint32_t kSignature = 0x504d444d;  // "MDMP"
inline constexpr uint32_t kVersion = 0xa793;        // MINIDUMP_VERSION

// Stream types.
inline constexpr uint32_t kThreadListStream = 3;
inline constexpr uint32_t kModuleListStream = 4;
inline constexpr uint32_t kMemoryListStream = 5;
inline constexpr uint32_t kExceptionStream = 6;
inline constexpr uint32_t kSystemInfoStream = 7;
inline constexpr uint32_t kMiscInfoStream = 15;

// SystemInfo values.
inline constexpr uint16_t kCpuX86 = 0;
inline constexpr uint16_t kCpuAmd64 = 9;
inline constexpr uint32_t kPlatformLinux = 0x8201;  // the value readers take for a Linux process

// MiscInfo flags: the process id and the process times are valid.
inline constexpr uint32_t kMiscProcessId = 0x1;
inline constexpr uint32_t kMiscProcessTimes = 0x2;

// CodeView record of an ELF module: this signature, then the build id bytes.
inline constexpr uint32_t kCvSignatureElfBuildId = 0x4270454c;  // 'BpEL'

// CONTEXT_AMD64 flags: control, integer, segment and floating-point
// registers are valid.
inline constexpr uint32_t kContextAmd64 = 0x00100000;
inline constexpr uint32_t kContextAmd64Full = kContextAmd64 | 0x1 | 0x2 | 0x4 | 0x8;
// CONTEXT_i386 flags, likewise (plus the extended registers).
inline constexpr uint32_t kContextX86 = 0x00010000;
inline constexpr uint32_t kContextX86Full = kContextX86 | 0x1 | 0x2 | 0x4 | 0x8 | 0x20;

#pragma pack(push, 4)

struct LocationDescriptor {
  uint32_t data_size = 0;
  uint32_t rva = 0;
};

struct MemoryDescriptor {
  uint64_t start_of_memory_range = 0;
  LocationDescriptor memory;
};

struct Header {
  uint32_t signature = kSignature;
  uint32_t version = kVersion;
  uint32_t number_of_streams = 0;
  uint32_t stream_directory_rva = 0;
  uint32_t checksum = 0;
  uint32_t time_date_stamp = 0;
  uint64_t flags = 0;
};

struct Directory {
  uint32_t stream_type = 0;
  LocationDescriptor location;
};

struct Thread {
  uint32_t thread_id = 0;
  uint32_t suspend_count = 0;
  uint32_t priority_class = 0;
  uint32_t priority = 0;
  uint64_t teb = 0;
  MemoryDescriptor stack;
  LocationDescriptor thread_context;
};

struct FixedFileInfo {
  uint32_t signature = 0;
  uint32_t struct_version = 0;
  uint32_t file_version_hi = 0;
  uint32_t file_version_lo = 0;
  uint32_t product_version_hi = 0;
  uint32_t product_version_lo = 0;
  uint32_t file_flags_mask = 0;
  uint32_t file_flags = 0;
  uint32_t file_os = 0;
  uint32_t file_type = 0;
  uint32_t file_subtype = 0;
  uint32_t file_date_hi = 0;
  uint32_t file_date_lo = 0;
};

struct Module {
  uint64_t base_of_image = 0;
  uint32_t size_of_image = 0;
  uint32_t checksum = 0;
  uint32_t time_date_stamp = 0;
  uint32_t module_name_rva = 0;
  FixedFileInfo version_info;
  LocationDescriptor cv_record;
  LocationDescriptor misc_record;
  uint64_t reserved0 = 0;
  uint64_t reserved1 = 0;
};

struct ExceptionRecord {
  uint32_t exception_code = 0;
  uint32_t exception_flags = 0;
  uint64_t exception_record = 0;
  uint64_t exception_address = 0;
  uint32_t number_parameters = 0;
  uint32_t unused_alignment = 0;
  uint64_t exception_information[15] = {};
};

struct ExceptionStream {
  uint32_t thread_id = 0;
  uint32_t alignment = 0;
  ExceptionRecord exception_record;
  LocationDescriptor thread_context;
};

struct SystemInfo {
  uint16_t processor_architecture = 0;
  uint16_t processor_level = 0;
  uint16_t processor_revision = 0;
  uint8_t number_of_processors = 0;
  uint8_t product_type = 0;
  uint32_t major_version = 0;
  uint32_t minor_version = 0;
  uint32_t build_number = 0;
  uint32_t platform_id = 0;
  uint32_t csd_version_rva = 0;
  uint16_t suite_mask = 0;
  uint16_t reserved2 = 0;
  // x86 CPU information (the vendor id and CPUID leaf 1); other processors
  // use the same 24 bytes for their feature bits.
  uint32_t vendor_id[3] = {};
  uint32_t version_information = 0;
  uint32_t feature_information = 0;
  uint32_t amd_extended_cpu_features = 0;
};

struct MiscInfo {
  uint32_t size_of_info = sizeof(MiscInfo);
  uint32_t flags1 = 0;
  uint32_t process_id = 0;
  uint32_t process_create_time = 0;  // seconds since 1970
  uint32_t process_user_time = 0;    // seconds
  uint32_t process_kernel_time = 0;  // seconds
};

struct M128 {
  uint64_t low = 0;
  uint64_t high = 0;
};

// CONTEXT_AMD64.
struct ContextAmd64 {
  uint64_t p1_home = 0, p2_home = 0, p3_home = 0, p4_home = 0, p5_home = 0, p6_home = 0;
  uint32_t context_flags = 0;
  uint32_t mx_csr = 0;
  uint16_t cs = 0, ds = 0, es = 0, fs = 0, gs = 0, ss = 0;
  uint32_t eflags = 0;
  uint64_t dr0 = 0, dr1 = 0, dr2 = 0, dr3 = 0, dr6 = 0, dr7 = 0;
  uint64_t rax = 0, rcx = 0, rdx = 0, rbx = 0, rsp = 0, rbp = 0, rsi = 0, rdi = 0;
  uint64_t r8 = 0, r9 = 0, r10 = 0, r11 = 0, r12 = 0, r13 = 0, r14 = 0, r15 = 0;
  uint64_t rip = 0;
  uint8_t float_save[512] = {};  // the FXSAVE area
  M128 vector_register[26];
  uint64_t vector_control = 0;
  uint64_t debug_control = 0;
  uint64_t last_branch_to_rip = 0;
  uint64_t last_branch_from_rip = 0;
  uint64_t last_exception_to_rip = 0;
  uint64_t last_exception_from_rip = 0;
};

// CONTEXT_i386.
struct ContextX86 {
  uint32_t context_flags = 0;
  uint32_t dr0 = 0, dr1 = 0, dr2 = 0, dr3 = 0, dr6 = 0, dr7 = 0;
  uint8_t float_save[112] = {};  // FLOATING_SAVE_AREA (FNSAVE layout + Cr0NpxState)
  uint32_t gs = 0, fs = 0, es = 0, ds = 0;
  uint32_t edi = 0, esi = 0, ebx = 0, edx = 0, ecx = 0, eax = 0;
  uint32_t ebp = 0, eip = 0, cs = 0, eflags = 0, esp = 0, ss = 0;
  uint8_t extended_registers[512] = {};  // the FXSAVE area
};

#pragma pack(pop)

static_assert(sizeof(Header) == 32);
static_assert(sizeof(Directory) == 12);
static_assert(sizeof(MemoryDescriptor) == 16);
static_assert(sizeof(Thread) == 48);
static_assert(sizeof(Module) == 108);
static_assert(sizeof(ExceptionStream) == 168);
static_assert(sizeof(SystemInfo) == 56);
static_assert(sizeof(MiscInfo) == 24);
static_assert(sizeof(ContextAmd64) == 1232);
static_assert(sizeof(ContextX86) == 716);

}  // namespace platform::minidump
