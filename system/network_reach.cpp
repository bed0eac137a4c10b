#include "system/network_reach.h"

#include <QCoreApplication>
#include <QNetworkInformation>
#include <utility>

NetworkWord NetworkWordFor(int reachability) {
    switch (static_cast<QNetworkInformation::Reachability>(reachability)) {
        case QNetworkInformation::Reachability::Disconnected:
            return NetworkWord::Down;
        case QNetworkInformation::Reachability::Online:
            return NetworkWord::Up;
        default:
            // A link to the local network or a site may still reach the server, or not.
            return NetworkWord::Unknown;
    }
}

NetworkWord FollowNetworkReach(std::function<void(NetworkWord)> onChange) {
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        if (onChange) {
            onChange(NetworkWord::Unknown);
        }
        return NetworkWord::Unknown;
    }
    QNetworkInformation* information = QNetworkInformation::instance();
    const NetworkWord first = NetworkWordFor(static_cast<int>(information->reachability()));
    if (onChange) {
        QObject::connect(information, &QNetworkInformation::reachabilityChanged,
                         QCoreApplication::instance(),
                         [onChange](QNetworkInformation::Reachability reachability) {
                             onChange(NetworkWordFor(static_cast<int>(reachability)));
                         });
        onChange(first);
    }
    return first;
}
