#include "transfer/part_file.h"

#include <utility>

#include "catalogue/stored_files.h"
#include "system/disk_space.h"
#include "system/xattr.h"

CPartFile::CPartFile(std::string path, std::string target)
    : m_path(std::move(path)), m_target(std::move(target)) {}

CPartFile::~CPartFile() = default;

std::optional<CPartFile::Leftover> CPartFile::FindResumablePart(const std::string& url) const {
    CFileStatus status;
    if (!CFile::GetStatus(m_path.c_str(), status) || status.m_size == 0 ||
        GetOriginUrl(m_path.c_str()) != url) {
        return std::nullopt;
    }
    std::string validator = GetResumeValidator(m_path.c_str());
    if (validator.empty()) {
        return std::nullopt;  // without one, the bytes might be of another version
    }
    return Leftover{status.m_size, std::move(validator)};
}

void CPartFile::StartFromZero() {
    if (m_file) {
        m_file.reset();  // what it still buffered goes with it
    } else {
        // A leftover, even a link, is replaced rather than opened.
        DeleteFileA(m_path.c_str());
    }
    m_file.emplace(m_path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
}

void CPartFile::Continue(std::uint64_t size) {
    if (!m_file) {
        m_file.emplace(m_path.c_str(),
                       CFile::modeWrite | CFile::modeNoTruncate | CFile::typeBinary);
    }
    // The seek doubles as a check: if the caller counted 500 bytes and the file holds 700, this
    // throws instead of appending at the wrong offset.
    if (m_file->SeekToEnd() != size) {
        throw CFileException("the part file " + m_path + " changed under the transfer");
    }
}

void CPartFile::Mark(const std::string& url, const std::string& validator) {
    SetOriginUrl(m_path.c_str(), url.c_str());
    SetResumeValidator(m_path.c_str(), validator);
}

void CPartFile::Write(const void* data, UINT count) {
    if (!m_file) {
        throw CFileException("write to a part file that is not open");
    }
    m_file->Write(data, count);
}

void CPartFile::Flush() {
    if (m_file) {
        m_file->Flush();
    }
}

bool CPartFile::Reserve(std::uint64_t bytes) {
    // Only where it helps placement; the room check as the file grows covers "no room".
    return m_file && ReservingPlacesBlocks(m_path.c_str()) && m_file->Reserve(bytes);
}

void CPartFile::Complete(bool keepOrigin) {
    if (!m_file) {
        throw CFileException("no part file to complete");
    }
    // A buffered write error surfaces here, before the file counts as complete.
    m_file->Close();
    m_file.reset();
    SetResumeValidator(m_path.c_str(), "");
    if (!keepOrigin) {
        RemoveOriginUrl(m_path.c_str());
    }
    if (!RenameReplacing(m_path.c_str(), m_target.c_str())) {
        throw CFileException("cannot move " + m_path + " onto " + m_target);
    }
}

void CPartFile::Keep() {
    if (!m_file) {
        return;
    }
    try {
        m_file->Close();
    } catch (const CFileException&) {
        // The bytes that did reach the file still count; the next attempt checks its length.
    }
    m_file.reset();
}

void CPartFile::Discard() {
    m_file.reset();
    DeleteFileA(m_path.c_str());
}
