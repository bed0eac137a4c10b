// A certificate authority of the benchmark's own, made afresh in a scratch folder, and a server
// certificate for 127.0.0.1 signed by it: the clients trust it and nothing else does.
#pragma once

#include <string>

struct PrivateCa {
    std::string caFile;    // the authority's certificate, for the clients to trust
    std::string certFile;  // the server's certificate
    std::string keyFile;   // the server's key
};

// Made with the openssl command in `folder`; fails when that cannot be done.
PrivateCa MakePrivateCa(const std::string& folder);
