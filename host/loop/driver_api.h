// The driver's entry points, resolved by name from liborvex.so at run time,
// as a third-party host finds them. Only the public header is compiled in.
#ifndef ORVEX_HOST_DRIVER_API_H
#define ORVEX_HOST_DRIVER_API_H

#include <orvex/orvex.h>

#include <QtCore/QString>
#include <QtCore/QStringList>

struct DriverApi {
    void (*SetComInfo)(ComInfo *) = nullptr;
    void (*RegistCallBackFuncIntf)(OrvexNotifyCallback, qint32) = nullptr;
    void (*FlashLocalRegister)(qint32, qint32, qint32) = nullptr;
    qint32 (*QueryFinishFlag)() = nullptr;
    qint32 (*PLCAddressChangeIntef)(quint32, const QString &) = nullptr;
    qint32 (*AddListReadVar)(const VarItem &) = nullptr;
    qint32 (*ReCreatReadVarList)(const QList<HostVar> &) = nullptr;
    qint32 (*AddListWriteVar)(const VarItem &, qint32) = nullptr;
    qint32 (*AddListOnceReadVar)(VarItem &, qint32) = nullptr;
    const CommFrame *(*ComCommunication)() = nullptr;
    const VarItem *(*DataCom)(const QByteArray &, qint32) = nullptr;
    qint32 (*GetRegisterData)(void *, qint32, const QString &, qint32, QByteArray &,
                              qint32) = nullptr;
    qint32 (*SetRegisterData)(const QString &, qint32, const QString &, qint32, const QByteArray &,
                              qint32, qint32, qint32) = nullptr;
};

// The loaded library. It stays loaded for the life of this object: the driver
// instance lives exactly as long.
class DriverLibrary {
public:
    DriverLibrary() = default;
    DriverLibrary(const DriverLibrary &) = delete;
    DriverLibrary &operator=(const DriverLibrary &) = delete;
    ~DriverLibrary();

    // Loads path and resolves every entry point. On failure returns false with
    // a message: the loader's reason, or the names of the missing entry points.
    bool load(const QString &path, QString *error);
    const DriverApi &api() const { return api_; }
    QString path() const { return path_; }

private:
    void *handle_ = nullptr;
    DriverApi api_;
    QString path_;
};

// Where the library is looked for when the user names none: beside the
// executable, then the installed library folder relative to it. Returns the
// first that exists, else the library's soname for dlopen to find in the
// system's library path.
QString FindDefaultLibrary(const QString &executableDir);
QStringList DefaultLibraryCandidates(const QString &executableDir);

#endif // ORVEX_HOST_DRIVER_API_H
