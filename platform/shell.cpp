/*
 * Turns shell folder numbers into directories from QStandardPaths and starts programs as detached
 * processes. A caller gets an id list from SHGetSpecialFolderLocation, reads it with
 * SHGetPathFromIDListA and hands it to ILFree, which deletes it. Failures come back as E_FAIL or
 * FALSE.
 */
#include "platform/shell.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <cstring>
#include <string>

struct ITEMIDLIST {
    std::string path;
};

namespace {

QString ResolveFolder(int folder) {
    switch (folder) {
        case CSIDL_STARTMENU:
        case CSIDL_PROGRAMS:
            return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
        case CSIDL_DESKTOP:
            return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        case CSIDL_COMMON_STARTMENU:
        case CSIDL_COMMON_PROGRAMS: {
            // The first entry is the user's own $XDG_DATA_HOME; the shared ones follow it.
            QStringList dirs =
                QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
            // With data directories ~/.local/share, /usr/local/share and /usr/share, index 1 gives
            // /usr/local/share/applications and index 2 gives /usr/share/applications. A list of
            // two has no index 2, so the result is empty and the caller gets E_FAIL.
            qsizetype wanted = folder == CSIDL_COMMON_STARTMENU ? 1 : 2;
            return dirs.size() > wanted ? dirs.at(wanted) + QStringLiteral("/applications")
                                        : QString();
        }
        default:
            return {};
    }
}

}  // namespace

HRESULT SHGetSpecialFolderLocation(HWND, int folder, LPITEMIDLIST* idList) {
    if (idList == nullptr) {
        return E_FAIL;
    }
    *idList = nullptr;
    QString path = ResolveFolder(folder);
    if (path.isEmpty()) {
        return E_FAIL;
    }
    *idList = new ITEMIDLIST{path.toStdString()};
    return S_OK;
}

BOOL SHGetPathFromIDListA(LPCITEMIDLIST idList, char* path) {
    // The + 1 counts the terminating null that memcpy also copies; `path` must have room for
    // MAX_PATH bytes.
    if (idList == nullptr || path == nullptr || idList->path.size() + 1 > MAX_PATH) {
        return FALSE;
    }
    std::memcpy(path, idList->path.c_str(), idList->path.size() + 1);
    return TRUE;
}

void ILFree(LPITEMIDLIST idList) {
    delete idList;
}

BOOL StartProgram(const char* path) {
    if (path == nullptr || *path == '\0') {
        return FALSE;
    }
    return QProcess::startDetached(QString::fromLocal8Bit(path), QStringList()) ? TRUE : FALSE;
}
