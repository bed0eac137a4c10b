// Transfer options for tests: the program's shape of waits, in milliseconds, and a give-up that
// comes soon, so a server that never answers ends a test in well under a second.
#pragma once

#include "system/types.h"
#include "transfer/transfer_options.h"

inline TransferOptions QuickTransferOptions(DWORD connectTimeoutMs = 5000,
                                            DWORD receiveTimeoutMs = 1000) {
    TransferOptions options;
    options.internet.connectTimeoutMs = connectTimeoutMs;
    options.internet.receiveTimeoutMs = receiveTimeoutMs;
    options.retry.waitsMs = {20, 40, 60, 80};
    options.retry.giveUpAfterMs = 300;
    return options;
}
