// The desktop's word on whether the network is there, from the backend Qt finds for it
// (NetworkManager, GLib's monitor). Without one the word is Unknown, and stays so.
#pragma once

#include <functional>

enum class NetworkReach { Unknown, Down, Up };

// The word for one of Qt's reachability levels (QNetworkInformation::Reachability's value): only
// a link to the internet counts as up, only none at all as down.
NetworkReach NetworkReachFor(int reachability);

// Starts listening once the Qt application exists; `onChange` runs on the window's thread with
// the first word at once and then with each change. Returns the first word.
NetworkReach FollowNetworkReach(std::function<void(NetworkReach)> onChange);
