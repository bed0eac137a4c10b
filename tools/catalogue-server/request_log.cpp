/*
 * Gives each thread its own request record and reads wall-clock milliseconds since the epoch.
 */
#include "request_log.h"

#include <chrono>

thread_local RequestRecord t_request;

long long NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
