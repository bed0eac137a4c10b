// Running the event loop from a test, so posted notices and timers get their turn.
#pragma once

#include <functional>

// Until `done()` or the time-out; false on time-out.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000);
void PumpFor(int ms);
