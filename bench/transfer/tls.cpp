/*
 * Builds the benchmark's certificates by running openssl three times: a self-signed authority, a
 * server key with its request, then the signed server certificate. Each step reads files left by
 * earlier ones, so the order is fixed, and a failed step ends the sequence through Fail.
 */
#include "bench/transfer/tls.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "bench/common/process.h"

namespace {

void Openssl(const std::vector<std::string>& arguments, const std::string& log) {
    std::vector<std::string> argv = {"openssl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Appending keeps the output of earlier steps, so a failure message shows the whole log so
    // far.
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t pid = Spawn(argv, out, out);
    close(out);
    int status = 0;
    // WEXITSTATUS means something only after a normal exit, hence the order of these tests.
    if (!Reap(pid, 60, status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        Fail("openssl " + arguments.front() + " failed; its output:\n" + FileText(log));
    }
}

}  // namespace

PrivateCa MakePrivateCa(const std::string& folder) {
    PrivateCa ca{folder + "/ca.pem", folder + "/server.pem", folder + "/server.key"};
    const std::string caKey = folder + "/ca.key";
    const std::string request = folder + "/server.csr";
    const std::string extensions = folder + "/server.ext";
    const std::string log = folder + "/openssl.log";
    // P-256 keys: quick to make, and the handshake is no part of what is measured.
    Openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", caKey, "-out", ca.caFile, "-days", "2", "-subj",
             "/CN=transfer benchmark authority"},
            log);
    // Without -x509 this yields a request, not a certificate; -nodes leaves the key unencrypted,
    // so no passphrase is asked for.
    Openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", ca.keyFile, "-out", request, "-subj", "/CN=127.0.0.1"},
            log);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // openssl reads it.
    std::ofstream(extensions) << "subjectAltName = IP:127.0.0.1\n"
                                 "extendedKeyUsage = serverAuth\n"
                                 "basicConstraints = CA:FALSE\n";
    Openssl({"x509", "-req", "-in", request, "-CA", ca.caFile, "-CAkey", caKey, "-CAcreateserial",
             "-out", ca.certFile, "-days", "2", "-extfile", extensions},
            log);
    return ca;
}
