#include "transfer/checked_sink.h"

#include <utility>

#include "transfer/part_file.h"
#include "transfer/stop_flag.h"

CCheckedSink::CCheckedSink(CPartFile& part, std::string sha256, std::int64_t maxBytes)
    : m_part(part), m_expected(std::move(sha256)), m_maxBytes(maxBytes) {
    if (!m_expected.empty()) {
        m_hash.emplace();
    }
}

void CCheckedSink::StartFromZero() {
    m_part.StartFromZero();
    m_size = 0;
    if (!m_expected.empty()) {
        m_hash.emplace();
    }
}

void CCheckedSink::Continue(std::uint64_t size) {
    m_part.Continue(size);
    if (m_expected.empty() || (m_hash && m_size == size)) {
        m_size = size;
        return;  // no hash, or every byte on disk went through here
    }
    // The whole file must have the list's hash, so the bytes in hand count too.
    m_size = size;
    m_hash.emplace();
    if (m_hash->AddFile(m_part.Path().c_str(), &g_stopRequested) !=
        static_cast<std::int64_t>(size)) {
        m_hash.reset();
        throw CFileException("cannot read back the " + std::to_string(size) + " bytes of " +
                             m_part.Path());
    }
}

void CCheckedSink::Write(const char* data, UINT count) {
    m_part.Write(data, count);
    m_size += count;
    if (m_hash) {
        m_hash->Add(data, count);
    }
}

bool CCheckedSink::Matches() {
    return m_expected.empty() || (m_hash && m_hash->FinishHex() == m_expected);
}
