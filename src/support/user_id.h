// The per-user random id carried by statistics, brand requests and crash
// reports.
//
// It lives in "<roaming application data>/Tavrix/ui" (on this platform
// $XDG_CONFIG_HOME/Tavrix/ui, default ~/.config/Tavrix/ui): the id text in
// ASCII with no line end, written as a braced upper-case GUID. A REG_DWORD
// marker "UICreated_<user name>" = 1 in HKEY_CURRENT_USER records that an
// id was created; while it exists a missing or damaged file is never
// replaced by a new id (the identity is not recreated). Nothing is cached:
// every call reads the file, or creates the id when neither file nor marker
// exists. Every failure ends in an empty id and one ERROR line.
#pragma once

#include <string>

#include "base/file_util.h"

namespace corupdater {

// The id: the file's content with one enclosing pair of braces removed
// (normally 36 characters); empty when there is none.
std::string GetUserId();

// "<roaming application data>/Tavrix/ui"; with `create`, the application
// data folder and "Tavrix" are created when missing. Empty on failure.
base::FilePath GetUserIdFilePath(bool create);

// Writes the marker ("Software\AppDataLow\Tavrix" on Vista and later, else
// "Software\Tavrix"). True on success.
bool RememberUidIsCreated();

// True when the marker exists in "Software\Tavrix" or, on Vista and later,
// in "Software\AppDataLow\Tavrix".
bool UidMarkerExists();

// "UICreated_" + the current user's name; empty when the name is unknown.
std::u16string UidMarkerName();

}  // namespace corupdater
