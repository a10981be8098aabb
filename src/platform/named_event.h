// Named events shared by the processes of one user.
//
//   NamedEventExists   OpenEventW(SYNCHRONIZE, FALSE, name) succeeds
//   NamedEvent::Create CreateEventW(nullptr, FALSE, FALSE, name): auto-reset,
//                      not signalled
//   NamedEvent::Open   OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, ...)
//   NamedEvent::Signal SetEvent
//   (waiting)          platform/wait.h: a wait that ends on the event
//                      resets it (one waiter takes it)
//
// Names are free text (blanks, backslashes and a "Global\" or "Local\"
// prefix included) and are taken whole: equal names give the same event in
// every process of the user, different names independent ones. Creating,
// signalling and waiting on named events are the events' own operations;
// the question the statistics ask (does the event that a running browser
// announces itself by exist?) needs no event object.
//
// Safety: an event is used only when it is an object of the user the
// installation is for (the effective user, or the user in PKEXEC_UID for
// the superuser working for it), in that user's object directory, closed
// to everyone else. Anything another user could have made or changed is
// refused (errno EACCES), never signalled or waited on.
#pragma once

#include <memory>
#include <string_view>

#include "platform/wait.h"

namespace platform {

// True when an event of this name exists and this process may open it for
// waiting. False when it does not exist, or belongs to another user or is
// open to other users (such an object is never used); errno tells why.
bool NamedEventExists(std::string_view name);

class NamedEvent : public Waitable {
 public:
  // Creates the event, not signalled, or opens the existing one of the
  // user and clears it (a signal left from an earlier run never counts).
  // nullptr (errno set) when it cannot be made or the object found is
  // not the user's own.
  static std::unique_ptr<NamedEvent> Create(std::string_view name);
  // Opens an existing event of the user; nullptr (errno set) when there is
  // none or the object is not the user's own.
  static std::unique_ptr<NamedEvent> Open(std::string_view name);

  // Signals the event: the next (or a waiting) wait on it ends and resets
  // it. Signalling a signalled event changes nothing. False when the
  // system refused.
  virtual bool Signal() = 0;

  // Removes the object behind `name` (as the system does once the last
  // handle is closed): for the creator, when every user of the event has
  // ended. Objects not the user's own are left alone.
  static void Remove(std::string_view name);
};

}  // namespace platform
