// Where the named objects of a user live (mutexes, events, shared cells):
// a directory that only that user (and the superuser) can create entries
// in, so no other local user can plant, hold or squat an object under a
// name the installer will use.
//
// The directory depends on the user alone, never on the environment, so a
// copy that runs as the superuser for the user (started through pkexec,
// which clears the environment) finds the same objects as the user's own
// processes. The first usable one of:
//
//   1. <runtime parent>/<uid>/tavrix  the login session's runtime directory
//      (/run/user/<uid>), when that is a directory of the user closed to
//      everyone else;
//   2. <shm>/tavrix-<uid>             (/dev/shm) created with mode 0700;
//   3. <home>/.cache/tavrix-objects   created with mode 0700.
//
// A name in the shared /dev/shm can be taken first by another user; such a
// directory (or file) is refused, and the next place is used. The home
// directory is the user's own: the user's $HOME when the process runs as
// that user, else the home of the user's account.
//
// A directory is usable when it is a real directory (not a symbolic link)
// owned by the user with no access for group or others. Parents of the
// home choice (the home itself and .cache) must belong to the user (or the
// superuser) and be writable by no one else.
//
// Entries are accepted only when they are regular files owned by the user
// with no access for group or others. The superuser working for a user
// creates every directory and file as that user's, so it never leaves its
// own files in the user's folders.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "base/file_util.h"
#include "platform/posix/shared_memory.h"

namespace platform::posix {

// The user the installation is for: the effective user, or, when the
// process runs as the superuser and PKEXEC_UID names another user, that
// user.
uid_t ObjectOwner();

// The primary group of `owner`'s account, given to what the superuser
// creates for that user; (gid_t)-1 (leave it) when the account is unknown.
gid_t ObjectGroup(uid_t owner);

// The places searched, replaceable for tests.
struct ObjectRoots {
  base::FilePath runtime_parent = "/run/user";
  base::FilePath shm = "/dev/shm";
  base::FilePath home;  // empty: the owner's home as described above
};

// The first usable directory for `owner` under `roots`, created where
// needed. Empty (errno set) when none is usable.
base::FilePath FindObjectDirectory(uid_t owner, const ObjectRoots& roots);

// FindObjectDirectory(ObjectOwner(), {}) found once per process, so every
// object of the process lives in the same place. Empty when none.
const base::FilePath& ObjectDirectory();

// Opens the object file `path` of `owner` for reading and writing, creating
// it (mode 0600, owned by `owner`) when missing, and makes it at least
// `size` bytes long (bytes added read as zero). `create` false only opens an
// existing file. Fails (invalid fd, errno set; EACCES for a file that is
// not a regular file of `owner` closed to everyone else) otherwise. Never
// waits on a pipe and never follows a symbolic link.
ScopedFd OpenObjectFile(const base::FilePath& path, uid_t owner, size_t size, bool create = true);

}  // namespace platform::posix
