// The roots a verifier was given in place of the build's, in effect on the
// calling thread for the duration of one of its calls.
#include "platform/posix/authenticode_internal.h"

namespace platform::authenticode_internal {
namespace {

thread_local X509_STORE* g_roots_in_effect = nullptr;

}  // namespace

ScopedRoots::ScopedRoots(X509_STORE* roots) : previous_(g_roots_in_effect) {
  if (roots) g_roots_in_effect = roots;
}

ScopedRoots::~ScopedRoots() { g_roots_in_effect = previous_; }

X509_STORE* RootsInEffect() { return g_roots_in_effect; }

}  // namespace platform::authenticode_internal
