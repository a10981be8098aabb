// Starting a copy of this program with administrator rights, and the
// channel between the two.
//
//   ElevatedProcess::Start   ShellExecuteExW(verb "runas",
//                            SEE_MASK_NOCLOSEPROCESS): the system's elevation
//                            prompt; the outcome started / declined
//                            (SE_ERR_ACCESSDENIED) / failed
//   MasterLink::Connect      the copy finding its master (on Windows both
//                            share the executable's data section)
//
// Here the elevation launcher is pkexec (or, in builds that honour
// development overrides, the program named by TAVRIX_DEV_ELEVATION_LAUNCHER,
// called the same way: `launcher /absolute/exe args...`). The launcher
// clears the environment (keeping PKEXEC_UID and a few basics), closes every
// descriptor, starts the copy as the superuser in /root, and asks for
// authorisation inside the child: the fork alone says nothing. So:
//
//   started   the copy made first contact: it connected to the master's
//             socket ("elevation-<master pid>" in the user's object
//             directory) and the master checked that the peer is the very
//             process it launched (same process id: pkexec execs the
//             program in place) running as the superuser or as the user
//   declined  the launcher exited 126 before that contact (the user
//             dismissed the prompt or was not authorised)
//   failed    the launcher exited any other way before contact (127: no
//             such program, authorisation could not be obtained; ...)
//
// At first contact the master hands over, through the connection it owns:
// its log file as an open descriptor (the copy writes the user's log
// through it and never creates a file in the user's folders), the log's
// path (which names the log's lock), and, only in builds that honour
// development overrides, the TAVRIX_* variables of its environment (the
// session of named objects, the PE runner, the registry root, ...). Later
// it hands over the sealed, verified setup archive as a descriptor, so the
// copy runs exactly the bytes the master verified.
//
// The copy trusts only a socket that is a socket file of the user (in the
// user's private object directory) whose peer is its parent process (the
// process id from its command line) running as that user.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "platform/log_file.h"
#include "platform/pe_runner.h"
#include "platform/process.h"

namespace platform {

// Exit codes of the launcher before the program runs (as pkexec's).
inline constexpr int kElevationDeclinedExitCode = 126;
inline constexpr int kElevationFailedExitCode = 127;

enum class ElevationOutcome { kStarted, kDeclined, kFailed };

// What the master hands to its copy at first contact.
struct ElevationHandOver {
  base::FilePath log_path;  // the master's log (opened here, sent open)
  std::map<std::string, std::string> environment;
};

// The TAVRIX_* variables of this process's environment that a copy should
// adopt: empty in builds that do not honour development overrides.
std::map<std::string, std::string> DevelopmentEnvironment();

// The master's side.
class ElevatedProcess {
 public:
  // Starts `executable` (absolute) with `arguments` through the elevation
  // launcher and waits until the copy makes first contact or the launcher
  // ends, whichever comes first (the prompt is the user's: no time limit).
  // On kStarted the object is returned; otherwise nullptr, with errno set.
  static std::unique_ptr<ElevatedProcess> Start(const base::FilePath& executable,
                                                const std::vector<std::string>& arguments,
                                                const ElevationHandOver& hand_over, ElevationOutcome* outcome);
  virtual ~ElevatedProcess() = default;

  // The launched process (after first contact: the copy itself).
  virtual Process& process() = 0;
  // Hands the sealed archive to the copy. False (errno set) when the copy
  // is gone or the channel failed.
  virtual bool SendSealedImage(const SealedProgramImage& image) = 0;
};

// The copy's side.
class MasterLink {
 public:
  // Connects to the master `parent_pid` and receives the hand-over.
  // nullptr (errno set) when there is no such master, or the socket or its
  // peer is not what it must be.
  static std::unique_ptr<MasterLink> Connect(uint32_t parent_pid);
  virtual ~MasterLink() = default;

  virtual const base::FilePath& log_path() const = 0;
  // The master's log, open for appending (taken once; invalid afterwards).
  virtual AppendFile TakeLogFile() = 0;
  virtual const std::map<std::string, std::string>& environment() const = 0;
  // Sets the handed-over variables in this process's environment; nothing
  // in builds that do not honour development overrides.
  virtual void AdoptEnvironment() = 0;
  // Waits (at most 30 s) for the sealed archive, which the master sends
  // before it releases the copy. Invalid (errno set) when none arrives or
  // the descriptor is not a sealed, unchangeable copy. `source` names it.
  virtual SealedProgramImage ReceiveSealedImage(const base::FilePath& source) = 0;
};

}  // namespace platform
