// A second copy's request that the running one show its window: a connection to a socket beside
// the lock in the private folder. Only the copy holding the lock listens, so the socket's name is
// its own. The request carries the token the desktop gave the second copy for raising a window
// (empty when it gave none).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "system/types.h"

// `folder` is the private folder, already checked, with its trailing '/'; `name` is the socket's
// file name in it.

// The longest token passed on; the desktop's tokens are far shorter.
constexpr std::size_t kMaxShowTokenBytes = 512;

// Asks the copy that listens on `name` to show itself, handing it `token` (printable ASCII, at most
// kMaxShowTokenBytes; anything else is not passed on); FALSE when none listens.
BOOL SendShowRequest(const std::string& folder, const char* name,
                     const std::string& token = std::string());

// Listens on `name` (a stale socket of an earlier copy is replaced); `onRequest` runs on the
// window's thread for each request, with the token it carried. Call once the Qt application exists,
// while holding the lock. FALSE when the socket cannot be made: the program works on without it.
BOOL ListenForShowRequests(const std::string& folder, const char* name,
                           std::function<void(const std::string& token)> onRequest);

// Removes the socket; the copy that listens calls it as it ends.
void StopShowRequests();
