#include "platform/elevation.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <optional>
#include <string_view>

#include "platform/dev_override.h"
#include "platform/posix/object_directory_posix.h"
#include "platform/posix/shared_memory.h"

extern char** environ;

namespace platform {

// Access to the descriptors behind the objects handed across.
class AppendFileAccess {
 public:
  static int Fd(const AppendFile& file) { return file.fd_; }
  static AppendFile Make(int fd) { return AppendFile(fd); }
};

class SealedImageAccess {
 public:
  static int Fd(const SealedProgramImage& image) { return image.fd_; }
  static SealedProgramImage Make(int fd, uint64_t size, base::FilePath source) {
    return SealedProgramImage(fd, size, std::move(source));
  }
};

namespace {

using posix::ScopedFd;

constexpr char kSealedArchiveMessage[] = "sealed-archive";
constexpr size_t kMaxMessage = 60 * 1024;
constexpr int kReceiveTimeoutSeconds = 30;

base::FilePath SocketPath(uint32_t master_pid) {
  const base::FilePath& directory = posix::ObjectDirectory();
  if (directory.empty()) return {};
  return directory / ("elevation-" + std::to_string(master_pid));
}

bool FillAddress(const base::FilePath& path, sockaddr_un* address) {
  memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.empty() || path.string().size() >= sizeof address->sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  memcpy(address->sun_path, path.c_str(), path.string().size());
  return true;
}

// One message with at most one descriptor attached.
bool SendMessage(int socket_fd, std::string_view payload, int fd_to_send) {
  iovec part = {const_cast<char*>(payload.data()), payload.size()};
  msghdr message = {};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (fd_to_send >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(header), &fd_to_send, sizeof(int));
  }
  for (;;) {
    const ssize_t sent = sendmsg(socket_fd, &message, MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(payload.size())) return true;
    if (sent < 0 && errno == EINTR) continue;
    if (sent >= 0) errno = EMSGSIZE;
    return false;
  }
}

// Receives one message; *fd gets its descriptor (invalid when none).
bool ReceiveMessage(int socket_fd, std::string* payload, ScopedFd* fd) {
  payload->assign(kMaxMessage, '\0');
  iovec part = {payload->data(), payload->size()};
  msghdr message = {};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t received;
  do {
    received = recvmsg(socket_fd, &message, MSG_CMSG_CLOEXEC);
  } while (received < 0 && errno == EINTR);
  // Every descriptor that arrived is owned here, whatever else happens.
  std::vector<ScopedFd> arrived;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int value;
      memcpy(&value, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
      arrived.emplace_back(value);
    }
  }
  if (received <= 0) {
    if (received == 0) errno = ECONNRESET;
    return false;
  }
  if (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC) || arrived.size() > 1) {
    errno = EPROTO;
    return false;
  }
  payload->resize(static_cast<size_t>(received));
  *fd = arrived.empty() ? ScopedFd() : std::move(arrived.front());
  return true;
}

std::optional<ucred> PeerCredentials(int socket_fd) {
  ucred credentials = {};
  socklen_t size = sizeof credentials;
  if (getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return credentials;
}

// "log path\0KEY=VALUE\0KEY=VALUE\0..."
std::string EncodeHandOver(const ElevationHandOver& hand_over) {
  std::string text = hand_over.log_path.string();
  text.push_back('\0');
  for (const auto& [name, value] : hand_over.environment) {
    text += name + "=" + value;
    text.push_back('\0');
  }
  return text;
}

bool DecodeHandOver(const std::string& text, base::FilePath* log_path, std::map<std::string, std::string>* env) {
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    const size_t end = text.find('\0', start);
    if (end == std::string::npos) return false;
    const std::string item = text.substr(start, end - start);
    start = end + 1;
    if (first) {
      *log_path = base::FilePath(item);
      first = false;
      continue;
    }
    const size_t equals = item.find('=');
    if (equals == std::string::npos || item.rfind("TAVRIX_", 0) != 0) return false;
    (*env)[item.substr(0, equals)] = item.substr(equals + 1);
  }
  return !first;
}

// The launcher: the development override when honoured and set, else
// pkexec from the search path (its usual place when the path has none).
base::FilePath LauncherPath() {
  std::string name = "pkexec";
  if (std::optional<std::string> chosen = GetDevOverride("ELEVATION_LAUNCHER"); chosen && !chosen->empty()) {
    name = *chosen;
  }
  if (name.find('/') != std::string::npos) return base::FilePath(name);
  const char* path = getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string_view directory = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (directory.empty() || directory[0] != '/') continue;
    const base::FilePath candidate = base::FilePath(std::string(directory)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return base::FilePath("/usr/bin") / name;
}

class PosixElevatedProcess : public ElevatedProcess {
 public:
  PosixElevatedProcess(Process process, ScopedFd connection)
      : process_(std::move(process)), connection_(std::move(connection)) {}
  Process& process() override { return process_; }
  bool SendSealedImage(const SealedProgramImage& image) override {
    if (!image.IsValid()) {
      errno = EBADF;
      return false;
    }
    return SendMessage(connection_.get(), kSealedArchiveMessage, SealedImageAccess::Fd(image));
  }

 private:
  Process process_;
  ScopedFd connection_;
};

// Removes the socket's name when the start is over (the connection, once
// made, does not need it).
class ScopedUnlink {
 public:
  explicit ScopedUnlink(base::FilePath path) : path_(std::move(path)) {}
  ~ScopedUnlink() {
    if (!path_.empty()) unlink(path_.c_str());
  }

 private:
  base::FilePath path_;
};

class PosixMasterLink : public MasterLink {
 public:
  PosixMasterLink(ScopedFd connection, base::FilePath log_path, AppendFile log, std::map<std::string, std::string> env)
      : connection_(std::move(connection)),
        log_path_(std::move(log_path)),
        log_(std::move(log)),
        env_(std::move(env)) {}

  const base::FilePath& log_path() const override { return log_path_; }
  AppendFile TakeLogFile() override { return std::move(log_); }
  const std::map<std::string, std::string>& environment() const override { return env_; }
  void AdoptEnvironment() override {
    if (!DevOverridesEnabled()) return;
    for (const auto& [name, value] : env_) setenv(name.c_str(), value.c_str(), 1);
  }

  SealedProgramImage ReceiveSealedImage(const base::FilePath& source) override {
    std::string payload;
    ScopedFd fd;
    if (!ReceiveMessage(connection_.get(), &payload, &fd)) return SealedProgramImage();
    if (payload != kSealedArchiveMessage || !fd.is_valid()) {
      errno = EPROTO;
      return SealedProgramImage();
    }
    // Only a copy nobody can change is run: every write, shrink and growth
    // sealed, and the seals themselves fixed.
    constexpr int kRequired = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;
    const int seals = fcntl(fd.get(), F_GET_SEALS);
    struct stat st;
    if (seals < 0 || (seals & kRequired) != kRequired || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      errno = EACCES;
      return SealedProgramImage();
    }
    return SealedImageAccess::Make(fd.release(), static_cast<uint64_t>(st.st_size), source);
  }

 private:
  ScopedFd connection_;
  base::FilePath log_path_;
  AppendFile log_;
  std::map<std::string, std::string> env_;
};

}  // namespace

std::map<std::string, std::string> DevelopmentEnvironment() {
  std::map<std::string, std::string> result;
  if (!DevOverridesEnabled()) return result;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view item(*entry);
    const size_t equals = item.find('=');
    if (equals == std::string_view::npos || item.rfind("TAVRIX_", 0) != 0) continue;
    const std::string name(item.substr(0, equals));
    // The launcher is this side's; the exit-code channel is a runner's own.
    if (name == "TAVRIX_DEV_ELEVATION_LAUNCHER" || name == kPeExitCodeFdVariable) continue;
    result[name] = std::string(item.substr(equals + 1));
  }
  return result;
}

std::unique_ptr<ElevatedProcess> ElevatedProcess::Start(const base::FilePath& executable,
                                                        const std::vector<std::string>& arguments,
                                                        const ElevationHandOver& hand_over, ElevationOutcome* outcome) {
  *outcome = ElevationOutcome::kFailed;
  const base::FilePath socket_path = SocketPath(static_cast<uint32_t>(getpid()));
  sockaddr_un address;
  if (!FillAddress(socket_path, &address)) return nullptr;
  ScopedFd listener(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener.is_valid()) return nullptr;
  // The directory is the user's own: a leftover of an earlier master with
  // this process id is the only thing that can be in the way.
  unlink(socket_path.c_str());
  if (bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return nullptr;
  ScopedUnlink remove_name(socket_path);
  if (chmod(socket_path.c_str(), S_IRUSR | S_IWUSR) != 0 || listen(listener.get(), 4) != 0) return nullptr;

  LaunchOptions options;
  options.argv = {LauncherPath().string(), executable.string()};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  Process child = LaunchProcess(options);
  if (!child.IsValid()) return nullptr;
  const int raw_pidfd = static_cast<int>(syscall(SYS_pidfd_open, child.pid(), 0));
  ScopedFd pidfd(raw_pidfd);
  if (pidfd.is_valid()) fcntl(pidfd.get(), F_SETFD, FD_CLOEXEC);

  for (;;) {
    pollfd entries[2] = {{listener.get(), POLLIN, 0}, {pidfd.get(), POLLIN, 0}};
    // Without a pidfd (old kernel) the launcher's end is looked for once a
    // second; with one, the wait has no period.
    const int ready = poll(entries, pidfd.is_valid() ? 2 : 1, pidfd.is_valid() ? -1 : 1000);
    if (ready < 0 && errno != EINTR) {
      child.Terminate();
      child.WaitForExit();
      return nullptr;
    }
    if (ready > 0 && (entries[0].revents & POLLIN)) {
      ScopedFd connection(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!connection.is_valid()) continue;
      const std::optional<ucred> peer = PeerCredentials(connection.get());
      // Only the process launched here (pkexec runs the program in place)
      // as the superuser or as this user counts as the copy.
      if (!peer || peer->pid != child.pid() || (peer->uid != 0 && peer->uid != geteuid())) continue;
      AppendFile log = AppendFile::Open(hand_over.log_path);
      if (!SendMessage(connection.get(), EncodeHandOver(hand_over), log.IsValid() ? AppendFileAccess::Fd(log) : -1)) {
        continue;
      }
      *outcome = ElevationOutcome::kStarted;
      return std::make_unique<PosixElevatedProcess>(std::move(child), std::move(connection));
    }
    if (!pidfd.is_valid() || (ready > 0 && (entries[1].revents & (POLLIN | POLLHUP)))) {
      if (!pidfd.is_valid() && !child.Wait(0)) continue;
      const std::optional<int> code = child.WaitForExit();
      *outcome = code == kElevationDeclinedExitCode ? ElevationOutcome::kDeclined : ElevationOutcome::kFailed;
      errno = code == kElevationDeclinedExitCode ? EACCES : ECHILD;
      return nullptr;
    }
  }
}

std::unique_ptr<MasterLink> MasterLink::Connect(uint32_t parent_pid) {
  const uid_t owner = posix::ObjectOwner();
  const base::FilePath socket_path = SocketPath(parent_pid);
  sockaddr_un address;
  if (parent_pid == 0 || !FillAddress(socket_path, &address)) return nullptr;
  struct stat st;
  if (lstat(socket_path.c_str(), &st) != 0) return nullptr;
  if (!S_ISSOCK(st.st_mode) || st.st_uid != owner) {
    errno = EACCES;
    return nullptr;
  }
  ScopedFd connection(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!connection.is_valid()) return nullptr;
  if (connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return nullptr;
  const std::optional<ucred> peer = PeerCredentials(connection.get());
  if (!peer || static_cast<uint32_t>(peer->pid) != parent_pid || peer->uid != owner) {
    errno = EACCES;
    return nullptr;
  }
  timeval timeout = {kReceiveTimeoutSeconds, 0};
  setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

  std::string payload;
  ScopedFd log_fd;
  base::FilePath log_path;
  std::map<std::string, std::string> env;
  if (!ReceiveMessage(connection.get(), &payload, &log_fd) || !DecodeHandOver(payload, &log_path, &env)) {
    if (errno == 0) errno = EPROTO;
    return nullptr;
  }
  // The log is used only when it is what the master says: a regular file
  // of the user, opened for appending.
  AppendFile log;
  if (log_fd.is_valid()) {
    const int flags = fcntl(log_fd.get(), F_GETFL);
    if (fstat(log_fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == owner && flags >= 0 &&
        (flags & O_APPEND) != 0) {
      log = AppendFileAccess::Make(log_fd.release());
    }
  }
  return std::make_unique<PosixMasterLink>(std::move(connection), std::move(log_path), std::move(log), std::move(env));
}

}  // namespace platform
