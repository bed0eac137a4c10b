// The desktop's word on whether the network is there, as NetworkManager tells it on the system
// bus. Without a system bus, or without NetworkManager on it, the word is Unknown.
#pragma once

#include <cstdint>
#include <functional>

enum class NetworkReach { Unknown, Down, Up };

// The word for one of NetworkManager's states (its `State` property): only a link to the
// internet counts as up, only none at all (or one going away) as down.
NetworkReach NetworkReachFor(std::uint32_t managerState);

// Starts listening once the Qt application exists; `onChange` runs on the window's thread, with
// Unknown at once, then with NetworkManager's word when it answers, and with each change.
void FollowNetworkReach(std::function<void(NetworkReach)> onChange);
