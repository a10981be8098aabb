// The minidump writer on Linux (see platform/minidump_writer.h): threads
// stopped with ptrace, memory read with process_vm_readv, mappings and
// times from /proc, the file assembled in memory and written once.
#include <dirent.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "base/strings.h"
#include "platform/minidump_format.h"
#include "platform/minidump_writer.h"
#include "platform/posix/crash_message_posix.h"

namespace platform {
namespace {

namespace md = minidump;

#if defined(__x86_64__)
using Context = md::ContextAmd64;
constexpr uint16_t kArchitecture = md::kCpuAmd64;
#elif defined(__i386__)
using Context = md::ContextX86;
constexpr uint16_t kArchitecture = md::kCpuX86;
#else
#error "minidumps are written for x86 and x86-64 only"
#endif

// ReadStack starts this many bytes below the stack pointer. The x86-64 System V ABI lets a
// function use the 128 bytes under rsp without moving it, so live data there is captured too; the
// same offset is applied on i386.
constexpr uint64_t kRedZone = 128;

// One line of /proc/<pid>/maps. The range is half-open, [start, end); offset is the file offset of
// start; an inode of 0 marks a mapping with no file behind it.
struct Mapping {
  uint64_t start = 0;
  uint64_t end = 0;
  bool readable = false;
  bool executable = false;
  uint64_t offset = 0;
  uint64_t inode = 0;
  std::string path;
};

// Gives one entry per well-formed line, in the order the file lists them. If the file cannot be
// opened, getline fails at once and the result is empty.
std::vector<Mapping> ReadMappings(pid_t pid) {
  std::vector<Mapping> mappings;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    // start-end perms offset dev inode [path]
    std::istringstream in(line);
    std::string range, perms, dev;
    Mapping m;
    in >> range >> perms >> std::hex >> m.offset >> dev >> std::dec >> m.inode;
    size_t dash = range.find('-');
    // Skips a line when the stream failed before the inode, the range has no dash, or the
    // permission field is shorter than the four characters indexed below.
    if (!in || dash == std::string::npos || perms.size() < 4) continue;
    m.start = strtoull(range.substr(0, dash).c_str(), nullptr, 16);
    m.end = strtoull(range.substr(dash + 1).c_str(), nullptr, 16);
    m.readable = perms[0] == 'r';
    // Permissions read as "rwxp": index 0 is read, index 2 is execute.
    m.executable = perms[2] == 'x';
    std::string rest;
    // What follows the inode is the path, which may contain spaces, so it is taken as the rest of
    // the line with leading spaces trimmed. Pseudo-names in brackets are kept as they are, and a
    // line with no path leaves it empty.
    std::getline(in, rest);
    size_t first = rest.find_first_not_of(' ');
    if (first != std::string::npos) m.path = rest.substr(first);
    mappings.push_back(std::move(m));
  }
  return mappings;
}

// Linear search returning the first mapping whose half-open range holds the address, or null for
// an address in no mapping.
const Mapping* FindMapping(const std::vector<Mapping>& mappings, uint64_t address) {
  for (const Mapping& m : mappings)
    if (address >= m.start && address < m.end) return &m;
  return nullptr;
}

// Reads what it can of [address, address + size); the bytes read (maybe
// fewer, on a partly unreadable range).
std::string ReadMemory(pid_t pid, uint64_t address, size_t size) {
  // Filled in place and shrunk to what was read. process_vm_readv may stop early at an unreadable
  // page, so the loop retries from there and ends at the first error or zero return. For example,
  // 8192 bytes whose second 4096 are unmapped come back as 4096 bytes.
  std::string bytes(size, '\0');
  size_t done = 0;
  while (done < size) {
    struct iovec local = {bytes.data() + done, size - done};
    struct iovec remote = {reinterpret_cast<void*>(address + done), size - done};
    ssize_t n = process_vm_readv(pid, &local, 1, &remote, 1, 0);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

// Every thread of the process stopped under ptrace for the object's life.
class ThreadsStopped {
 public:
  // Seizes each thread of pid and interrupts it. It makes at most 8 passes over /proc/<pid>/task,
  // so threads that keep spawning cannot hold the loop forever.
  explicit ThreadsStopped(pid_t pid) : pid_(pid) {
    // Threads started while the first ones were seized are seized on the
    // next pass; a pass that finds no new thread ends the loop.
    for (int pass = 0; pass < 8; ++pass) {
      bool found = false;
      for (pid_t tid : ListThreads()) {
        if (std::find(tids_.begin(), tids_.end(), tid) != tids_.end()) continue;
        // Set before the seize, so a thread that cannot be seized is never recorded. Each later
        // pass sees it as new again, and the loop then runs to the full 8 passes.
        found = true;
        if (ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0) continue;
        // Recorded as soon as it is seized, so the destructor detaches it even if the interrupt or
        // the wait below fails.
        tids_.push_back(tid);
        if (ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) continue;
        int status = 0;
        // Waits for the stop that PTRACE_INTERRUPT causes. __WALL lets waitpid report a traced
        // thread as well as a process. Only EINTR is retried.
        while (waitpid(tid, &status, __WALL) < 0 && errno == EINTR) {
        }
      }
      if (!found) break;
    }
  }
  ~ThreadsStopped() {
    // Detaching resumes every thread this object seized.
    for (pid_t tid : tids_) ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
  }
  ThreadsStopped(const ThreadsStopped&) = delete;
  ThreadsStopped& operator=(const ThreadsStopped&) = delete;

  const std::vector<pid_t>& tids() const { return tids_; }

 private:
  // Entries of /proc/<pid>/task whose names start with a digit, which excludes "." and "..".
  // Sorted so the dump lists threads in tid order. Empty if the directory cannot be opened.
  std::vector<pid_t> ListThreads() const {
    std::vector<pid_t> tids;
    std::string dir_path = "/proc/" + std::to_string(pid_) + "/task";
    if (DIR* dir = opendir(dir_path.c_str())) {
      while (struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') tids.push_back(atoi(entry->d_name));
      }
      closedir(dir);
    }
    std::sort(tids.begin(), tids.end());
    return tids;
  }

  pid_t pid_;
  std::vector<pid_t> tids_;
};

#if defined(__x86_64__)
// Converts ptrace registers to the dump's AMD64 context, with segment selectors cut to 16 bits.
// The floating-point area is copied only when a 512-byte FXSAVE image was obtained.
Context ContextFromRegisters(const user_regs_struct& r, const void* fxsave, bool has_fxsave) {
  Context c;
  c.context_flags = md::kContextAmd64Full;
  c.cs = static_cast<uint16_t>(r.cs);
  c.ds = static_cast<uint16_t>(r.ds);
  c.es = static_cast<uint16_t>(r.es);
  c.fs = static_cast<uint16_t>(r.fs);
  c.gs = static_cast<uint16_t>(r.gs);
  c.ss = static_cast<uint16_t>(r.ss);
  c.eflags = static_cast<uint32_t>(r.eflags);
  c.rax = r.rax, c.rcx = r.rcx, c.rdx = r.rdx, c.rbx = r.rbx;
  c.rsp = r.rsp, c.rbp = r.rbp, c.rsi = r.rsi, c.rdi = r.rdi;
  c.r8 = r.r8, c.r9 = r.r9, c.r10 = r.r10, c.r11 = r.r11;
  c.r12 = r.r12, c.r13 = r.r13, c.r14 = r.r14, c.r15 = r.r15;
  c.rip = r.rip;
  if (has_fxsave) {
    memcpy(c.float_save, fxsave, sizeof(c.float_save));
    // mx_csr holds a separate copy of the value already inside float_save.
    memcpy(&c.mx_csr, c.float_save + 24, sizeof(c.mx_csr));  // MXCSR within FXSAVE
  }
  return c;
}

// Rebuilds a user_regs_struct from the signal handler's saved gregs so that both sources share one
// conversion. Registers the signal context lacks, such as ss, ds, es and fs_base, stay zero from
// r{}.
Context ContextFromCrash(const CrashMessageHead& head) {
  const greg_t* g = head.machine_context.gregs;
  user_regs_struct r{};
  r.r8 = g[REG_R8], r.r9 = g[REG_R9], r.r10 = g[REG_R10], r.r11 = g[REG_R11];
  r.r12 = g[REG_R12], r.r13 = g[REG_R13], r.r14 = g[REG_R14], r.r15 = g[REG_R15];
  r.rdi = g[REG_RDI], r.rsi = g[REG_RSI], r.rbp = g[REG_RBP], r.rbx = g[REG_RBX];
  r.rdx = g[REG_RDX], r.rax = g[REG_RAX], r.rcx = g[REG_RCX], r.rsp = g[REG_RSP];
  r.rip = g[REG_RIP];
  r.eflags = g[REG_EFL];
  // CSGSFS packs cs, gs and fs (16 bits each).
  r.cs = g[REG_CSGSFS] & 0xffff;
  // For example, CSGSFS 0x0000002b00000033 yields cs 0x33, gs 0 and fs 0x2b.
  r.gs = (g[REG_CSGSFS] >> 16) & 0xffff;
  r.fs = (g[REG_CSGSFS] >> 32) & 0xffff;
  return ContextFromRegisters(r, head.fpstate, head.has_fpstate != 0);
}

uint64_t RegistersStackPointer(const user_regs_struct& r) { return r.rsp; }
// On x86-64 the thread pointer is fs_base; it becomes the thread entry's teb field.
uint64_t RegistersThreadPointer(const user_regs_struct& r) { return r.fs_base; }
uint64_t StackPointer(const Context& c) { return c.rsp; }
uint64_t InstructionPointer(const Context& c) { return c.rip; }
#else  // __i386__
// The i386 counterpart. Here float_save takes the 108-byte FNSAVE image that PTRACE_GETFPREGS
// returns on i386.
Context ContextFromRegisters(const user_regs_struct& r, const void* fnsave, bool has_fnsave) {
  Context c;
  c.context_flags = md::kContextX86Full;
  c.gs = static_cast<uint32_t>(r.xgs), c.fs = static_cast<uint32_t>(r.xfs);
  c.es = static_cast<uint32_t>(r.xes), c.ds = static_cast<uint32_t>(r.xds);
  c.edi = r.edi, c.esi = r.esi, c.ebx = r.ebx, c.edx = r.edx, c.ecx = r.ecx, c.eax = r.eax;
  c.ebp = r.ebp, c.eip = r.eip, c.cs = r.xcs, c.eflags = r.eflags, c.esp = r.esp, c.ss = r.xss;
  if (has_fnsave) memcpy(c.float_save, fnsave, 108);
  return c;
}

Context ContextFromCrash(const CrashMessageHead& head) {
  const greg_t* g = head.machine_context.gregs;
  user_regs_struct r{};
  r.xgs = g[REG_GS], r.xfs = g[REG_FS], r.xes = g[REG_ES], r.xds = g[REG_DS];
  r.edi = g[REG_EDI], r.esi = g[REG_ESI], r.ebp = g[REG_EBP], r.esp = g[REG_ESP];
  r.ebx = g[REG_EBX], r.edx = g[REG_EDX], r.ecx = g[REG_ECX], r.eax = g[REG_EAX];
  r.eip = g[REG_EIP], r.xcs = g[REG_CS], r.eflags = g[REG_EFL], r.xss = g[REG_SS];
  return ContextFromRegisters(r, head.fpstate, head.has_fpstate != 0);
}

// Kept to 32 bits so a sign-extended esp cannot become a huge address.
uint64_t RegistersStackPointer(const user_regs_struct& r) { return static_cast<uint32_t>(r.esp); }
// Without a thread pointer here, teb is recorded as 0.
uint64_t RegistersThreadPointer(const user_regs_struct&) { return 0; }
uint64_t StackPointer(const Context& c) { return c.esp; }
uint64_t InstructionPointer(const Context& c) { return c.eip; }
#endif

// The registers of a thread stopped under ptrace, in the dump's layout.
bool ReadThreadContext(pid_t tid, Context* context, uint64_t* stack_pointer, uint64_t* tls) {
  // Fails only if the general registers cannot be read, for instance when the thread was not
  // stopped. Missing floating-point state just leaves the float area unset, and the buffer is then
  // ignored.
  user_regs_struct regs;
  if (ptrace(PTRACE_GETREGS, tid, nullptr, &regs) != 0) return false;
  user_fpregs_struct fpregs;
  bool has_fp = ptrace(PTRACE_GETFPREGS, tid, nullptr, &fpregs) == 0;
  *context = ContextFromRegisters(regs, &fpregs, has_fp);
  *stack_pointer = RegistersStackPointer(regs);
  *tls = RegistersThreadPointer(regs);
  return true;
}

// stack_start is the address of the first byte in stack; stack is empty when the stack pointer lay
// in no readable mapping.
struct ThreadRecord {
  uint32_t tid = 0;
  uint64_t tls = 0;
  Context context;
  uint64_t stack_start = 0;
  std::string stack;
};

// start 0 with empty bytes means nothing could be read.
struct MemoryRecord {
  uint64_t start = 0;
  std::string bytes;
};

// The stack of a thread: from its stack pointer (less the red zone) to the
// end of the mapping, at most kMaxStackBytes.
MemoryRecord ReadStack(pid_t pid, const std::vector<Mapping>& mappings, uint64_t sp) {
  // For example, sp 0x7ffc1000 gives start 0x7ffc0f80 unless the mapping begins later. The end is
  // clamped to the mapping end and to start + kMaxStackBytes, so end - start never goes negative.
  MemoryRecord record;
  const Mapping* m = FindMapping(mappings, sp);
  if (!m || !m->readable) return record;
  // The comparison keeps sp - kRedZone from wrapping below zero for a stack pointer under 128.
  uint64_t start = std::max(m->start, sp >= kRedZone ? sp - kRedZone : 0);
  uint64_t end = std::min(m->end, start + kMaxStackBytes);
  record.start = start;
  record.bytes = ReadMemory(pid, start, end - start);
  return record;
}

// At most kAroundFaultBytes either side of `address`, within its mapping.
MemoryRecord ReadAround(pid_t pid, const std::vector<Mapping>& mappings, uint64_t address) {
  MemoryRecord record;
  const Mapping* m = FindMapping(mappings, address);
  if (!m || !m->readable) return record;
  // Both bounds are clamped to the mapping, so an address 16 bytes into its mapping starts the
  // read at the mapping start.
  uint64_t start = std::max(m->start, address >= kAroundFaultBytes ? address - kAroundFaultBytes : 0);
  uint64_t end = std::min(m->end, address + kAroundFaultBytes);
  record.start = start;
  record.bytes = ReadMemory(pid, start, end - start);
  return record;
}

// base and size cover the file's mapped extent; build_id holds raw note bytes, empty if none was
// found.
struct ModuleRecord {
  uint64_t base = 0;
  uint64_t size = 0;
  std::string path;
  std::string build_id;
};

// Reads the ELF header and program headers from the process's memory at base, then scans PT_NOTE
// segments for the GNU build-id note. Any size check that fails yields an empty string; at most
// 256 program headers are read.
template <typename Ehdr, typename Phdr, typename Nhdr>
std::string ReadBuildIdAt(pid_t pid, uint64_t base) {
  std::string header = ReadMemory(pid, base, sizeof(Ehdr));
  if (header.size() != sizeof(Ehdr)) return {};
  Ehdr ehdr;
  memcpy(&ehdr, header.data(), sizeof(ehdr));
  if (ehdr.e_phentsize != sizeof(Phdr) || ehdr.e_phnum == 0 || ehdr.e_phnum > 256) return {};
  std::string table = ReadMemory(pid, base + ehdr.e_phoff, sizeof(Phdr) * ehdr.e_phnum);
  if (table.size() != sizeof(Phdr) * ehdr.e_phnum) return {};
  std::vector<Phdr> phdrs(ehdr.e_phnum);
  memcpy(phdrs.data(), table.data(), table.size());
  // The load bias: where the first loadable segment's page actually is.
  uint64_t first_vaddr = UINT64_MAX;
  for (const Phdr& p : phdrs)
    if (p.p_type == PT_LOAD) first_vaddr = std::min<uint64_t>(first_vaddr, p.p_vaddr & ~uint64_t{0xfff});
  if (first_vaddr == UINT64_MAX) return {};
  // For a shared object whose first segment is at vaddr 0 and mapped at 0x7f0000000000, bias is
  // 0x7f0000000000; an executable mapped at its link address gives 0.
  const uint64_t bias = base - first_vaddr;
  for (const Phdr& p : phdrs) {
    // Note segments over 64 KiB are skipped, which bounds the read.
    if (p.p_type != PT_NOTE || p.p_memsz > 64 * 1024) continue;
    std::string notes = ReadMemory(pid, bias + p.p_vaddr, p.p_memsz);
    size_t pos = 0;
    while (pos + sizeof(Nhdr) <= notes.size()) {
      Nhdr nhdr;
      memcpy(&nhdr, notes.data() + pos, sizeof(nhdr));
      size_t name_at = pos + sizeof(Nhdr);
      // Name and descriptor are each padded to 4 bytes after the 12-byte header. For example,
      // namesz 4 and descsz 20 put desc at pos + 16 and the next note at pos + 36.
      size_t desc_at = name_at + ((nhdr.n_namesz + 3) & ~size_t{3});
      size_t next = desc_at + ((nhdr.n_descsz + 3) & ~size_t{3});
      // A note that runs past the bytes read ends the scan of this segment.
      if (next > notes.size() || desc_at + nhdr.n_descsz > notes.size()) break;
      // The build-id note is named "GNU" plus its terminating zero, hence a name size of 4.
      if (nhdr.n_type == NT_GNU_BUILD_ID && nhdr.n_namesz == 4 && memcmp(notes.data() + name_at, "GNU", 4) == 0)
        return notes.substr(desc_at, nhdr.n_descsz);
      pos = next;
    }
  }
  return {};
}

// Every ELF file mapped from its start: its whole mapped extent, and its
// build id read from the process's memory.
std::vector<ModuleRecord> ReadModules(pid_t pid, const std::vector<Mapping>& mappings) {
  // A mapping counts as a module when it maps offset 0 of a readable file with a nonzero inode and
  // an absolute path, and its first bytes are the ELF magic. Five bytes are read so the class byte
  // at EI_CLASS comes with the four magic bytes.
  std::vector<ModuleRecord> modules;
  for (size_t i = 0; i < mappings.size(); ++i) {
    const Mapping& m = mappings[i];
    if (m.offset != 0 || m.inode == 0 || m.path.empty() || m.path[0] != '/' || !m.readable) continue;
    std::string magic = ReadMemory(pid, m.start, 5);
    if (magic.size() != 5 || memcmp(magic.data(), ELFMAG, SELFMAG) != 0) continue;
    ModuleRecord module;
    module.base = m.start;
    uint64_t end = m.end;
    // The extent runs to the end of the last later mapping of the same inode and path, counting
    // any gaps or other mappings in between.
    for (size_t j = i + 1; j < mappings.size(); ++j) {
      if (mappings[j].inode == m.inode && mappings[j].path == m.path) end = mappings[j].end;
    }
    module.size = end - m.start;
    module.path = m.path;
    // The class byte picks the 64-bit or 32-bit header layouts.
    module.build_id = magic[EI_CLASS] == ELFCLASS64 ? ReadBuildIdAt<Elf64_Ehdr, Elf64_Phdr, Elf64_Nhdr>(pid, m.start)
                                                    : ReadBuildIdAt<Elf32_Ehdr, Elf32_Phdr, Elf32_Nhdr>(pid, m.start);
    modules.push_back(std::move(module));
  }
  return modules;
}

// Process start and CPU times from /proc (seconds).
md::MiscInfo ReadMiscInfo(pid_t pid) {
  // The process id is always set; times are added, with their flag, only when /proc/<pid>/stat,
  // the btime line and the clock tick rate are all usable.
  md::MiscInfo info;
  info.flags1 = md::kMiscProcessId;
  info.process_id = static_cast<uint32_t>(pid);
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(stat_file, stat);
  // The command name sits in parentheses and may itself contain ')', so the last one marks its
  // end.
  size_t close_paren = stat.rfind(')');
  uint64_t boot_time = 0;
  std::ifstream system_stat("/proc/stat");
  for (std::string line; std::getline(system_stat, line);)
    if (line.rfind("btime ", 0) == 0) boot_time = strtoull(line.c_str() + 6, nullptr, 10);
  const long ticks = sysconf(_SC_CLK_TCK);
  if (close_paren == std::string::npos || ticks <= 0 || boot_time == 0) return info;
  // Fields after the command name start with field 3 (state).
  std::istringstream in(stat.substr(close_paren + 2));
  // Three placeholders make fields[i] the i-th field as numbered from 1: 14 is utime, 15 is stime
  // and 22 is starttime, all in clock ticks.
  std::vector<std::string> fields{"", "", ""};
  for (std::string field; in >> field;) fields.push_back(field);
  if (fields.size() <= 22) return info;
  const uint64_t utime = strtoull(fields[14].c_str(), nullptr, 10), stime = strtoull(fields[15].c_str(), nullptr, 10);
  const uint64_t start_ticks = strtoull(fields[22].c_str(), nullptr, 10);
  info.flags1 |= md::kMiscProcessTimes;
  // Integer division drops fractions of a second: boot time 1000000, start_ticks 5050 and 100
  // ticks per second give 1000050.
  info.process_create_time = static_cast<uint32_t>(boot_time + start_ticks / static_cast<uint64_t>(ticks));
  info.process_user_time = static_cast<uint32_t>(utime / static_cast<uint64_t>(ticks));
  info.process_kernel_time = static_cast<uint32_t>(stime / static_cast<uint64_t>(ticks));
  return info;
}

md::SystemInfo ReadSystemInfo() {
  md::SystemInfo info;
  info.processor_architecture = kArchitecture;
  long cpus = sysconf(_SC_NPROCESSORS_CONF);
  // The field is one byte, so the count is clamped to 1..255; a failed sysconf (-1) records 1.
  info.number_of_processors = static_cast<uint8_t>(std::clamp<long>(cpus, 1, 255));
  info.platform_id = md::kPlatformLinux;
  struct utsname name;
  if (uname(&name) == 0) {
    unsigned major = 0, minor = 0, patch = 0;
    // A release of the form a.b.c-suffix yields a, b and c; parts that fail to parse stay 0.
    sscanf(name.release, "%u.%u.%u", &major, &minor, &patch);
    info.major_version = major, info.minor_version = minor, info.build_number = patch;
  }
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
    // CPUID leaf 0 returns the vendor string in ebx, edx, ecx order.
    info.vendor_id[0] = ebx, info.vendor_id[1] = edx, info.vendor_id[2] = ecx;
  }
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    info.version_information = eax;
    info.feature_information = edx;
    const unsigned family = (eax >> 8) & 0xf;
    // Family 0xf adds the extended family in bits 20-27: an extended family of 8 gives 0x17.
    info.processor_level = static_cast<uint16_t>(family == 0xf ? family + ((eax >> 20) & 0xff) : family);
    // The extended model (bits 16-19) becomes the high nibble only for family 6 and up: model 0xE
    // with extended model 9 gives 0x9E, and with stepping 0xA the revision is 0x9E0A.
    const unsigned model = ((eax >> 4) & 0xf) | (family >= 6 ? ((eax >> 16) & 0xf) << 4 : 0);
    info.processor_revision = static_cast<uint16_t>((model << 8) | (eax & 0xf));
  }
  if (__get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx)) info.amd_extended_cpu_features = ecx;
#endif
  return info;
}

// Joins sysname, release, version and machine with spaces for the system info's CSD version
// string; falls back to "Linux" if uname fails.
std::string KernelDescription() {
  struct utsname name;
  if (uname(&name) != 0) return "Linux";
  return std::string(name.sysname) + " " + name.release + " " + name.version + " " + name.machine;
}

// The file under construction: streams are appended 4-byte aligned and
// addressed by their offset (RVA).
class DumpBuilder {
 public:
  // Pads the buffer to a multiple of 4, then appends, returning the padded offset. An object at
  // offset 6 is therefore placed at 8.
  uint32_t Append(const void* data, size_t size) {
    while (bytes_.size() % 4 != 0) bytes_.push_back('\0');
    uint32_t rva = static_cast<uint32_t>(bytes_.size());
    bytes_.append(static_cast<const char*>(data), size);
    return rva;
  }
  template <typename T>
  uint32_t AppendObject(const T& object) {
    return Append(&object, sizeof(T));
  }
  // A MINIDUMP_STRING: byte length, UTF-16 text, a terminating zero unit.
  uint32_t AppendString(const std::string& utf8) {
    std::u16string text = base::UTF8ToUTF16(utf8);
    std::string bytes;
    // The length counts the UTF-16 bytes but not the terminator: "ab" gives length 4 and 10 bytes
    // in all.
    uint32_t length = static_cast<uint32_t>(text.size() * 2);
    bytes.append(reinterpret_cast<const char*>(&length), 4);
    for (char16_t unit : text) {
      // Each unit is written low byte first, whatever the host byte order.
      bytes.push_back(static_cast<char>(unit & 0xff));
      bytes.push_back(static_cast<char>(unit >> 8));
    }
    bytes.append(2, '\0');
    return Append(bytes.data(), bytes.size());
  }
  template <typename T>
  void Patch(uint32_t rva, const T& object) {
    memcpy(bytes_.data() + rva, &object, sizeof(T));
  }
  size_t size() const { return bytes_.size(); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Retries on EINTR; any other error, or a write of zero bytes, fails the whole write.
bool WriteWhole(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Order matters: check the crash message, create the file, stop the threads and read everything,
// release them, assemble the dump in memory, patch the header and directory, then write once.
bool WriteMinidump(const CrashReceipt& crash, const std::vector<MinidumpUserStream>& user_streams,
                   const base::FilePath& path) {
  // The context must be exactly one CrashMessageHead; anything else is refused before any file is
  // created.
  if (crash.context.size() != sizeof(CrashMessageHead)) return false;
  CrashMessageHead head;
  memcpy(&head, crash.context.data(), sizeof(head));
  const pid_t pid = static_cast<pid_t>(crash.process_id);

  // O_EXCL with O_NOFOLLOW fails if anything, a symbolic link included, already exists at path;
  // the file is readable only by its owner.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;

  // Everything is read while the threads stand still; the file is written
  // after they are released.
  std::vector<ThreadRecord> threads;
  std::vector<MemoryRecord> extra_memory;
  std::vector<ModuleRecord> modules;
  // Taken from the signal context, not from ptrace, so it shows the registers at the fault.
  const Context crash_context = ContextFromCrash(head);
  {
    // The inner scope ends the ThreadsStopped object, detaching the threads before the dump is
    // assembled.
    ThreadsStopped stopped(pid);
    const std::vector<Mapping> mappings = ReadMappings(pid);
    for (pid_t tid : stopped.tids()) {
      ThreadRecord thread;
      thread.tid = static_cast<uint32_t>(tid);
      uint64_t sp = 0;
      // A thread whose registers cannot be read is left out of the dump.
      if (!ReadThreadContext(tid, &thread.context, &sp, &thread.tls)) continue;
      if (thread.tid == crash.thread_id) {
        // Recorded as at the fault, not as inside the handler.
        thread.context = crash_context;
        sp = StackPointer(crash_context);
      }
      MemoryRecord stack = ReadStack(pid, mappings, sp);
      thread.stack_start = stack.start;
      thread.stack = std::move(stack.bytes);
      threads.push_back(std::move(thread));
    }
    // One region around the crash instruction and one around the fault address; regions that
    // overlap are both kept.
    for (uint64_t address : {InstructionPointer(crash_context), crash.fault_address}) {
      MemoryRecord record = ReadAround(pid, mappings, address);
      if (!record.bytes.empty()) extra_memory.push_back(std::move(record));
    }
    modules = ReadModules(pid, mappings);
  }

  DumpBuilder out;
  md::Header header;
  header.time_date_stamp = static_cast<uint32_t>(time(nullptr));
  // Six fixed streams (thread list, memory list, exception, system info, misc info, module list)
  // plus one per user stream, matching the add_entry calls below.
  const size_t stream_count = 6 + user_streams.size();
  header.number_of_streams = static_cast<uint32_t>(stream_count);
  // Appended at offset 0 before stream_directory_rva is known; the final value is patched in at
  // the end.
  out.AppendObject(header);
  std::vector<md::Directory> directory(stream_count);
  // A zeroed directory reserves its space here and is filled in by patching at the end.
  header.stream_directory_rva = out.Append(directory.data(), directory.size() * sizeof(md::Directory));
  size_t next_entry = 0;
  auto add_entry = [&](uint32_t type, uint32_t rva) {
    // The stream's size is everything appended since rva, so each add_entry must follow its
    // stream's last Append, before anything else is appended.
    directory[next_entry++] = {type, {static_cast<uint32_t>(out.size() - rva), rva}};
  };

  // Thread contexts and stacks first; the lists refer to them.
  std::vector<md::Thread> thread_entries;
  std::vector<md::MemoryDescriptor> memory_entries;
  for (const ThreadRecord& thread : threads) {
    md::Thread entry;
    entry.thread_id = thread.tid;
    entry.teb = thread.tls;
    entry.thread_context = {sizeof(Context), out.AppendObject(thread.context)};
    entry.stack.start_of_memory_range = thread.stack_start;
    entry.stack.memory = {static_cast<uint32_t>(thread.stack.size()),
                          out.Append(thread.stack.data(), thread.stack.size())};
    thread_entries.push_back(entry);
    // The memory list reuses the stack's descriptor and RVA, so stack bytes appear once in the
    // file.
    if (!thread.stack.empty()) memory_entries.push_back(entry.stack);
  }
  for (const MemoryRecord& record : extra_memory) {
    memory_entries.push_back(
        {record.start,
         {static_cast<uint32_t>(record.bytes.size()), out.Append(record.bytes.data(), record.bytes.size())}});
  }

  // A list stream is a 32-bit count followed by its entries. The count is 4 bytes at an aligned
  // offset, so the entries follow it with no padding.
  uint32_t count = static_cast<uint32_t>(thread_entries.size());
  uint32_t rva = out.AppendObject(count);
  out.Append(thread_entries.data(), thread_entries.size() * sizeof(md::Thread));
  add_entry(md::kThreadListStream, rva);

  count = static_cast<uint32_t>(memory_entries.size());
  rva = out.AppendObject(count);
  out.Append(memory_entries.data(), memory_entries.size() * sizeof(md::MemoryDescriptor));
  add_entry(md::kMemoryListStream, rva);

  md::ExceptionStream exception;
  exception.thread_id = crash.thread_id;
  // The signal number is recorded as the exception code and its si_code as the exception flags.
  exception.exception_record.exception_code = static_cast<uint32_t>(crash.signal);
  exception.exception_record.exception_flags = static_cast<uint32_t>(crash.signal_code);
  exception.exception_record.exception_address = crash.fault_address;
  // The crash context is appended again here, separately from the crashing thread's entry.
  exception.thread_context = {sizeof(Context), out.AppendObject(crash_context)};
  rva = out.AppendObject(exception);
  add_entry(md::kExceptionStream, rva);

  md::SystemInfo system_info = ReadSystemInfo();
  // The string goes before the structure that holds its RVA, so the stream's size covers only the
  // structure.
  system_info.csd_version_rva = out.AppendString(KernelDescription());
  rva = out.AppendObject(system_info);
  add_entry(md::kSystemInfoStream, rva);

  rva = out.AppendObject(ReadMiscInfo(pid));
  add_entry(md::kMiscInfoStream, rva);

  std::vector<md::Module> module_entries;
  for (const ModuleRecord& module : modules) {
    md::Module entry;
    entry.base_of_image = module.base;
    // The module extent is cut to 32 bits to fit the field.
    entry.size_of_image = static_cast<uint32_t>(module.size);
    entry.module_name_rva = out.AppendString(module.path);
    if (!module.build_id.empty()) {
      // The CodeView record is a 4-byte signature followed by the raw build-id bytes.
      std::string cv(4, '\0');
      uint32_t signature = md::kCvSignatureElfBuildId;
      memcpy(cv.data(), &signature, 4);
      cv += module.build_id;
      entry.cv_record = {static_cast<uint32_t>(cv.size()), out.Append(cv.data(), cv.size())};
    }
    module_entries.push_back(entry);
  }
  count = static_cast<uint32_t>(module_entries.size());
  rva = out.AppendObject(count);
  out.Append(module_entries.data(), module_entries.size() * sizeof(md::Module));
  add_entry(md::kModuleListStream, rva);

  // User streams are appended unchanged under their own stream type.
  for (const MinidumpUserStream& stream : user_streams) {
    rva = out.Append(stream.data.data(), stream.data.size());
    add_entry(stream.type, rva);
  }

  // header now carries stream_directory_rva, which was set after its first append.
  out.Patch(0, header);
  for (size_t i = 0; i < directory.size(); ++i)
    out.Patch(header.stream_directory_rva + static_cast<uint32_t>(i * sizeof(md::Directory)), directory[i]);
  const bool written = WriteWhole(fd, out.bytes());
  // Succeeds only if every byte was written and the close also succeeded.
  return close(fd) == 0 && written;
}

}  // namespace platform
