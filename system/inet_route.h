// Where a request goes and whom it trusts, as the environment and the desktop say: the proxy
// variables curl reads, the desktop's proxy settings (PAC files included) where none is set, and
// the trust store variables of OpenSSL programs and the curl tool.
#pragma once

#include <optional>
#include <string>

// The certificates to trust instead of curl's own; an empty field keeps curl's default.
struct TrustStore {
    std::string file;    // CAINFO: CURL_CA_BUNDLE, else SSL_CERT_FILE
    std::string folder;  // CAPATH: SSL_CERT_DIR
};
TrustStore TrustStoreFromEnvironment();

// The proxy to set for `url`: nothing when a proxy variable is set (curl then reads them as its
// users expect), an empty string for a direct connection, else the proxy's URL, as the desktop's
// resolver gives it.
std::optional<std::string> DesktopProxyFor(const std::string& url);

// Whether a failed connection was one to a proxy: one the desktop named, or one a proxy variable
// names for this URL's scheme (`triedPort` tells it apart from the server where no_proxy may
// have sent the request past it).
bool ConnectWasToProxy(const std::optional<std::string>& desktopProxy, const std::string& url,
                       long triedPort);
