// Why a transfer failed, in the words of someone who reads the window, not the stderr line: no
// address, no library's error text.
#pragma once

#include <string>

// The outcome of a transfer as the coordinator keeps it (its LastOutcome).
struct TransferOutcome;

// One or two sentences in the user's language; for a completed outcome, an empty text.
std::string FailureWords(const TransferOutcome& outcome);
