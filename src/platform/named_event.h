// Named events shared by the processes of one user.
//
//   NamedEventExists   OpenEventW(SYNCHRONIZE, FALSE, name) succeeds
//
// Names are free text (blanks, backslashes and a "Global\" or "Local\"
// prefix included) and are taken whole: equal names give the same event in
// every process of the user, different names independent ones. Creating,
// signalling and waiting on named events are the events' own operations;
// this header starts with the question the statistics ask (does the event
// that a running browser announces itself by exist?).
#pragma once

#include <string_view>

namespace platform {

// True when an event of this name exists and this process may open it for
// waiting. False when it does not exist, or belongs to another user or is
// open to other users (such an object is never used); errno tells why.
bool NamedEventExists(std::string_view name);

}  // namespace platform
