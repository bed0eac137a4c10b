#include "system/network_reach.h"

#include <QCoreApplication>
#include <QNetworkInformation>
#include <utility>

NetworkReach NetworkReachFor(int reachability) {
    switch (static_cast<QNetworkInformation::Reachability>(reachability)) {
        case QNetworkInformation::Reachability::Disconnected:
            return NetworkReach::Down;
        case QNetworkInformation::Reachability::Online:
            return NetworkReach::Up;
        default:
            // A link to the local network or a site may still reach the server, or not.
            return NetworkReach::Unknown;
    }
}

NetworkReach FollowNetworkReach(std::function<void(NetworkReach)> onChange) {
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        if (onChange) {
            onChange(NetworkReach::Unknown);
        }
        return NetworkReach::Unknown;
    }
    QNetworkInformation* information = QNetworkInformation::instance();
    const NetworkReach first = NetworkReachFor(static_cast<int>(information->reachability()));
    if (onChange) {
        QObject::connect(information, &QNetworkInformation::reachabilityChanged,
                         QCoreApplication::instance(),
                         [onChange](QNetworkInformation::Reachability reachability) {
                             onChange(NetworkReachFor(static_cast<int>(reachability)));
                         });
        onChange(first);
    }
    return first;
}
