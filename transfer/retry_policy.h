// When a failed attempt of a transfer is tried again. A passing trouble before an attempt brought
// any new byte is tried again after 1 s and after 3 s (or after the answer's Retry-After, up to
// 30 s); a connection that broke after new bytes arrived is resumed at once, up to three times.
#pragma once

#include <cstdint>

#include "system/inet.h"
#include "system/types.h"

// Statuses that say "not now" rather than "never": 408, 429, 500, 502, 503, 504.
bool IsTransientStatus(DWORD status);
// Failures of the connection that another attempt may not meet.
bool IsTransientFailure(InternetError kind);

class CRetryPolicy {
  public:
    struct Next {
        bool again;
        DWORD waitMs;
    };
    // After an attempt that failed in passing. `newBytes`: it took the file further than it had
    // ever been. `retryAfterSeconds`: what the answer asked for, or -1.
    Next AfterTransientFailure(bool newBytes, std::int64_t retryAfterSeconds);

  private:
    int m_retries = 0;
    int m_resumes = 0;
};

// Shortens the two waits before a retry, for tests; Retry-After is still honoured as sent.
void SetRetryDelaysForTesting(DWORD firstMs, DWORD secondMs);
