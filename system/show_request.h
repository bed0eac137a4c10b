// A second copy's request that the running one show its window: a connection to a socket beside
// the lock in the private folder. Only the copy holding the lock listens, so the socket's name is
// its own; the request carries nothing but its arrival.
#pragma once

#include <functional>
#include <string>

#include "system/types.h"

// `folder` is the private folder, already checked, with its trailing '/'; `name` is the socket's
// file name in it.

// Asks the copy that listens on `name` to show itself; FALSE when none listens.
BOOL SendShowRequest(const std::string& folder, const char* name);

// Listens on `name` (a stale socket of an earlier copy is replaced); `onRequest` runs on the
// window's thread for each request. Call once the Qt application exists, while holding the lock.
// FALSE when the socket cannot be made: the program works on without it.
BOOL ListenForShowRequests(const std::string& folder, const char* name,
                           std::function<void()> onRequest);

// Removes the socket; the copy that listens calls it as it ends.
void StopShowRequests();
