// Hostile rows for addresses that lead elsewhere: a redirect loop, redirects to file and ftp,
// and an https server whose certificate nobody signed.
#include <httplib.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/hostile/matrix_fixture.h"

namespace {

// Each row sets up an address that leads somewhere the download must not end up, and returns a
// list with that address first and a good installer second. After the run, the row checks that the
// first record failed, that the second was still fetched, and, where it can be counted, how far
// the client went.
const HostileCase kAddressCases[] = {
    {"RedirectLoop",
     [](Context& c) {
         c.server.loop.server.Get("/loop",
                                  [](const httplib::Request&, httplib::Response& response) {
                                      response.set_redirect("/loop");
                                  });
         return HostileThenGood(c, c.server.Url("/loop"));
     },
     [](Context& c) {
         ExpectFailedThenGood(c);
         // One request plus ten followed redirects makes 11, the upper bound; a client that
         // ignored the redirect would stop at 1.
         EXPECT_GE(c.Requests("/loop"), 2) << "the redirect was followed";
         EXPECT_LE(c.Requests("/loop"), 11) << "at most ten times";
     }},
    {"RedirectToFileEtcPasswd",
     [](Context& c) {
         c.server.loop.server.Get("/to-file",
                                  [](const httplib::Request&, httplib::Response& response) {
                                      response.set_redirect("file:///etc/passwd");
                                  });
         return HostileThenGood(c, c.server.Url("/to-file"));
     },
     ExpectFailedThenGood},
    {"RedirectToFtp",
     [](Context& c) {
         // A listener that accepts and stays silent is enough, since only its connection count is
         // checked.
         c.raw = std::make_unique<RawListener>(&RawListener::Silent);
         const std::string ftp = "ftp://127.0.0.1:" + std::to_string(c.raw->Port()) + "/x";
         // `ftp` is captured by value because the handler runs after this function has returned.
         c.server.loop.server.Get("/to-ftp", [ftp](const httplib::Request&, httplib::Response& r) {
             r.set_redirect(ftp);
         });
         return HostileThenGood(c, c.server.Url("/to-ftp"));
     },
     [](Context& c) {
         ExpectFailedThenGood(c);
         EXPECT_EQ(c.raw->Connections(), 0) << "the ftp address was never contacted";
     }},
    {"SelfSignedCertificate",
     [](Context& c) {
         c.tls = std::make_unique<SelfSignedServer>(c.env);
         if (!c.tls->Running()) {
             c.skip = "no openssl to make a certificate, or no TLS server";
             return std::string();
         }
         // The server works for a client that does not check the certificate.
         httplib::SSLClient lax("127.0.0.1", c.tls->Port());
         lax.enable_server_certificate_verification(false);
         // This request raises `served` to 1, so a count still at 1 after the run shows the
         // downloader got no answer, while proving that the server does work.
         auto answer = lax.Get("/hostile.bin");
         EXPECT_TRUE(answer && answer->status == 200);
         return HostileThenGood(
             c, "https://127.0.0.1:" + std::to_string(c.tls->Port()) + "/hostile.bin");
     },
     [](Context& c) {
         ExpectFailedThenGood(c);
         EXPECT_EQ(c.tls->served.load(), 1) << "only the lax client got an answer";
     }},
};

}  // namespace

std::vector<HostileCase> AddressCases() {
    return {std::begin(kAddressCases), std::end(kAddressCases)};
}
