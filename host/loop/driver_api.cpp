/*
 * Finds the driver's shared library on disk, loads it and fills a table of function pointers by
 * symbol name. The search yields a path or a bare soname, which the loader accepts alike. Loading
 * succeeds only if each name asked for resolves, so after success callers can use those pointers
 * without null checks. The pointers lead into the loaded library and must not be used once the
 * owning object is destroyed.
 */
#include "loop/driver_api.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <dlfcn.h>

#ifndef ORVEX_HOST_BIN_TO_LIB
// Relative to the executable's folder; a build may define another value for its own install
// layout.
#define ORVEX_HOST_BIN_TO_LIB "../lib"
#endif

namespace {

#ifndef ORVEX_DRIVER_SONAME
#error "ORVEX_DRIVER_SONAME comes from the CMake project version"
#endif

// The interface version the host was built for comes first: the runtime
// package carries only liborvex.so.N; liborvex.so is the development link.
const char *const LibraryFileNames[] = {ORVEX_DRIVER_SONAME, "liborvex.so"};

// F is deduced from the slot. dlsym matches by name alone, so the pointer type declared in
// DriverApi must agree with the library's function.
template <typename F> void Resolve(void *handle, const char *name, F *slot, QStringList *missing)
{
    void *symbol = dlsym(handle, name);
    // The search goes on after a miss, so the error message can list all the missing names at
    // once.
    if (!symbol)
        missing->append(QString::fromLatin1(name));
    *slot = reinterpret_cast<F>(symbol);
}

void ResolveAll(void *handle, DriverApi *api, QStringList *missing)
{
    // A new member of DriverApi needs its line here too; otherwise it stays null and load does not
    // report it.
    Resolve(handle, "SetComInfo", &api->SetComInfo, missing);
    Resolve(handle, "RegistCallBackFuncIntf", &api->RegistCallBackFuncIntf, missing);
    Resolve(handle, "FlashLocalRegister", &api->FlashLocalRegister, missing);
    Resolve(handle, "QueryFinishFlag", &api->QueryFinishFlag, missing);
    Resolve(handle, "PLCAddressChangeIntef", &api->PLCAddressChangeIntef, missing);
    Resolve(handle, "AddListReadVar", &api->AddListReadVar, missing);
    Resolve(handle, "ReCreatReadVarList", &api->ReCreatReadVarList, missing);
    Resolve(handle, "AddListWriteVar", &api->AddListWriteVar, missing);
    Resolve(handle, "AddListOnceReadVar", &api->AddListOnceReadVar, missing);
    Resolve(handle, "ComCommunication", &api->ComCommunication, missing);
    Resolve(handle, "DataCom", &api->DataCom, missing);
    Resolve(handle, "GetRegisterData", &api->GetRegisterData, missing);
    Resolve(handle, "SetRegisterData", &api->SetRegisterData, missing);
}

} // namespace

DriverLibrary::~DriverLibrary()
{
    if (handle_)
        dlclose(handle_);
}

bool DriverLibrary::load(const QString &path, QString *error)
{
    path_ = path;
    // RTLD_NOW makes unresolved function references fail here rather than at a later call, and
    // RTLD_LOCAL keeps the library's symbols out of the lookups of libraries loaded afterwards.
    handle_ = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        *error = QStringLiteral("cannot load the driver library %1: %2")
                     .arg(path, QString::fromLocal8Bit(dlerror()));
        return false;
    }
    QStringList missing;
    ResolveAll(handle_, &api_, &missing);
    if (!missing.isEmpty()) {
        *error = QStringLiteral("%1 is not a usable driver library: missing entry points: %2")
                     .arg(path, missing.join(QStringLiteral(", ")));
        // The handle is kept on this path, and the destructor closes it.
        return false;
    }
    return true;
}

QStringList DefaultLibraryCandidates(const QString &executableDir)
{
    const QDir exe(executableDir);
    const QString installedLib = QStringLiteral(ORVEX_HOST_BIN_TO_LIB);
    // QDir::filePath returns an absolute path unchanged, so the installed folder may be given
    // either way.
    QStringList folders{exe.path(), exe.filePath(installedLib)};
    if (installedLib != QLatin1String("../lib"))
        folders.append(exe.filePath(QStringLiteral("../lib")));
    QStringList candidates;
    for (const QString &folder : folders) {
        // The folder takes precedence over the name: a liborvex.so beside the executable is
        // preferred to the versioned file in the library folder. For an executable in /opt/a/bin
        // and the default setting, the folders are /opt/a/bin and /opt/a/lib.
        for (const char *name : LibraryFileNames)
            candidates.append(QDir::cleanPath(QDir(folder).filePath(QString::fromLatin1(name))));
    }
    return candidates;
}

QString FindDefaultLibrary(const QString &executableDir)
{
    for (const QString &candidate : DefaultLibraryCandidates(executableDir)) {
        // isFile follows symbolic links, so a link to a library counts, while a dangling link or a
        // folder is passed over.
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    // A bare name: dlopen searches the system's library path, where the
    // installed package puts the library for hosts that live anywhere.
    return QString::fromLatin1(ORVEX_DRIVER_SONAME);
}
