#include "system/inet_route.h"

#include <proxy.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "system/text.h"

namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The variables libcurl reads; an upper-case HTTP_PROXY is not among them, since a CGI program
// finds a request's "Proxy:" header there.
constexpr const char* kProxyVariables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                           "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

bool ProxyVariablesSet() {
    for (const char* name : kProxyVariables) {
        if (!Variable(name).empty()) {
            return true;
        }
    }
    return false;
}

// The proxy a variable names for the URL's scheme, or empty.
std::string VariableProxyFor(const std::string& url) {
    std::vector<const char*> names;
    if (StartsWithNoCase(url, "https://")) {
        names = {"https_proxy", "HTTPS_PROXY"};
    } else {
        names = {"http_proxy"};
    }
    names.insert(names.end(), {"all_proxy", "ALL_PROXY"});
    for (const char* name : names) {
        if (std::string value = Variable(name); !value.empty()) {
            return value;
        }
    }
    return {};
}

// The port of a URL's authority, or `fallback` without one.
long PortOf(std::string_view url, long fallback) {
    const std::size_t scheme = url.find("://");
    std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    rest.remove_prefix(rest.rfind('@') == std::string_view::npos ? 0 : rest.rfind('@') + 1);
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos || rest.find(']', colon) != std::string_view::npos) {
        return fallback;
    }
    const std::optional<std::uint64_t> port = ParseDecimal(rest.substr(colon + 1), 65535);
    return port && *port > 0 ? static_cast<long>(*port) : fallback;
}

// libproxy's answers curl can follow: its "socks://" is version 5, names resolved by the proxy.
std::optional<std::string> UsableProxy(std::string_view proxy) {
    if (proxy == "direct://") {
        return std::string();
    }
    if (StartsWithNoCase(proxy, "socks://")) {
        return "socks5h://" + std::string(proxy.substr(8));
    }
    for (std::string_view scheme :
         {"http://", "https://", "socks4://", "socks4a://", "socks5://"}) {
        if (StartsWithNoCase(proxy, scheme)) {
            return std::string(proxy);
        }
    }
    return std::nullopt;
}

// How long a lookup may take. libproxy waits without end for a helper of its that has died (as
// GNOME's does when it finds no settings schemas); a transfer then goes direct.
constexpr auto kLookupLimit = std::chrono::seconds(5);

// One resolver for the process: it reads the desktop's settings once and follows their changes.
// Its lookups run one at a time on threads of their own, so that one that hangs holds up no
// transfer for long: the others go direct meanwhile. Leaked on purpose, as a lookup may still run
// while the process ends.
struct Resolver {
    std::mutex lock;
    std::condition_variable done;
    pxProxyFactory* factory = nullptr;
    bool made = false;
    bool busy = false;  // a lookup runs
    bool hung = false;  // and has taken longer than a transfer waits
    std::optional<std::string> answer;
};

Resolver& TheResolver() {
    static Resolver* resolver = new Resolver;
    return *resolver;
}

// The first proxy of libproxy's answer that curl can follow; a PAC file's later choices are
// fallbacks curl has no use for.
std::string FirstUsable(char** proxies) {
    std::optional<std::string> chosen;
    for (char** proxy = proxies; proxy != nullptr && *proxy != nullptr && !chosen; ++proxy) {
        chosen = UsableProxy(*proxy);
    }
    px_proxy_factory_free_proxies(proxies);
    return chosen.value_or(std::string());
}

void LookUp(Resolver& resolver, std::string url) {
    std::unique_lock guard(resolver.lock);
    if (!resolver.made) {
        resolver.made = true;
        guard.unlock();
        pxProxyFactory* factory = px_proxy_factory_new();
        guard.lock();
        resolver.factory = factory;
    }
    pxProxyFactory* factory = resolver.factory;
    guard.unlock();
    std::string answer =
        factory != nullptr ? FirstUsable(px_proxy_factory_get_proxies(factory, url.c_str())) : "";
    guard.lock();
    resolver.answer = std::move(answer);
    resolver.busy = false;
    resolver.hung = false;
    resolver.done.notify_all();
}

}  // namespace

TrustStore TrustStoreFromEnvironment() {
    TrustStore store;
    store.file = Variable("CURL_CA_BUNDLE");
    if (store.file.empty()) {
        store.file = Variable("SSL_CERT_FILE");
    }
    store.folder = Variable("SSL_CERT_DIR");
    return store;
}

std::optional<std::string> DesktopProxyFor(const std::string& url) {
    if (ProxyVariablesSet()) {
        return std::nullopt;
    }
    Resolver& resolver = TheResolver();
    std::unique_lock guard(resolver.lock);
    auto finished = [&] { return !resolver.busy; };
    // Once one has hung, no transfer waits for it again until it has come back.
    if (resolver.hung || !resolver.done.wait_for(guard, kLookupLimit, finished)) {
        resolver.hung = true;
        return std::string();
    }
    resolver.busy = true;
    resolver.answer.reset();
    std::thread(LookUp, std::ref(resolver), url).detach();
    if (!resolver.done.wait_for(guard, kLookupLimit, finished)) {
        resolver.hung = true;
        return std::string();
    }
    return resolver.answer.value_or(std::string());
}

bool ConnectWasToProxy(const std::optional<std::string>& desktopProxy, const std::string& url,
                       long triedPort) {
    if (desktopProxy) {
        return !desktopProxy->empty();
    }
    const std::string proxy = VariableProxyFor(url);
    if (proxy.empty()) {
        return false;
    }
    // curl's own default port for a proxy without one.
    const long proxyPort = PortOf(proxy, 1080);
    const long serverPort = PortOf(url, StartsWithNoCase(url, "https://") ? 443 : 80);
    if (proxyPort != serverPort) {
        return triedPort == proxyPort;
    }
    return Variable("no_proxy").empty() && Variable("NO_PROXY").empty();
}
