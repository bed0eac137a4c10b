// What the transfers of a run share: curl's one initialisation, and one share object holding
// connections, resolved host names and TLS sessions, so that the files of one host come over one
// connection and one TLS session. curl supports a shared connection cache for one thread at a
// time only, so the share is lent to one live transfer at a time; a transfer that starts while
// another holds it goes on its own connection.
#pragma once

#include <curl/curl.h>

// Once per process, whichever thread comes first; CURLE_OK when curl is ready.
CURLcode InternetGlobalInit();

// The run's share for one transfer, or nullptr when another live transfer holds it (or it could
// not be made). Give it back with ReturnRunShare once that transfer's easy handle is cleaned up.
CURLSH* BorrowRunShare();
void ReturnRunShare(CURLSH* share);

// Closes the connections the share keeps for reuse, unless a transfer holds it.
void CloseRunConnections();
