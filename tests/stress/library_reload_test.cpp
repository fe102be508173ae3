// Loads and unloads liborvex.so a hundred times, as a host that reopens its
// driver does, using the library in between: settings, a rebuilt cyclic read
// list, queued writes and one-shot reads, station cells, a frame in flight.
//
// Every load must start from a fresh instance (the lists of the previous
// load are gone) and every unload must free all of it: run under valgrind
// (tests/valgrind/run_valgrind.sh), a leak of one load shows a hundredfold.
#include <orvex/orvex.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

constexpr int Loads = 100;

struct EntryPoints {
    void (*setComInfo)(ComInfo *);
    qint32 (*addListReadVar)(const VarItem &);
    qint32 (*reCreatReadVarList)(const QList<HostVar> &);
    qint32 (*addListOnceReadVar)(VarItem &, qint32);
    qint32 (*setRegisterData)(const QString &, qint32, const QString &, qint32, const QByteArray &,
                              qint32, qint32, qint32);
    qint32 (*getRegisterData)(void *, qint32, const QString &, qint32, QByteArray &, qint32);
    const CommFrame *(*comCommunication)();
    const VarItem *(*dataCom)(const QByteArray &, qint32);
};

template <typename F> void Resolve(void *handle, const char *name, F &target)
{
    target = reinterpret_cast<F>(dlsym(handle, name));
    ASSERT_NE(target, nullptr) << name << ": " << dlerror();
}

void ResolveAll(void *handle, EntryPoints &e)
{
    Resolve(handle, "SetComInfo", e.setComInfo);
    Resolve(handle, "AddListReadVar", e.addListReadVar);
    Resolve(handle, "ReCreatReadVarList", e.reCreatReadVarList);
    Resolve(handle, "AddListOnceReadVar", e.addListOnceReadVar);
    Resolve(handle, "SetRegisterData", e.setRegisterData);
    Resolve(handle, "GetRegisterData", e.getRegisterData);
    Resolve(handle, "ComCommunication", e.comCommunication);
    Resolve(handle, "DataCom", e.dataCom);
}

HostVar Var(quint8 area, const char *address, qint32 count, quint8 station)
{
    HostVar v;
    v.areaType = area;
    v.station = station;
    v.addressText = QString::fromLatin1(address);
    v.name = QStringLiteral("v");
    v.count = count;
    return v;
}

TEST(LibraryReload, EveryLoadStartsFreshAndUnloads)
{
    for (int load = 0; load < Loads; ++load) {
        SCOPED_TRACE(load);
        void *handle = dlopen(ORVEX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        EntryPoints e{};
        ResolveAll(handle, e);
        if (HasFatalFailure())
            return;

        ComInfo info;
        info.maxBlockLength = 16;
        info.defaultStation = 1;
        info.retryLimit = 3;
        info.writeMode = orvex::WriteToPlc;
        info.multiStation = load % 2; // both stores, cells and fixed image
        e.setComInfo(&info);

        VarItem block;
        block.area = orvex::WordArea;
        block.address = 10;
        block.count = 4;
        block.station = 2;
        // A fresh instance has an empty cyclic read list.
        EXPECT_EQ(e.addListReadVar(block), 1);
        e.reCreatReadVarList({Var(3, "200", 40, 1), Var(1, "0.3", 20, 2), Var(0, "4.0", 8, 1)});
        EXPECT_EQ(e.setRegisterData(QStringLiteral("w"), 3, QStringLiteral("300"), 1,
                                    QByteArray::fromHex("01020304"), 2, 0, 0),
                  1);
        VarItem once;
        once.area = orvex::WordArea;
        once.addressText = QStringLiteral("500");
        once.count = 20;
        EXPECT_EQ(e.addListOnceReadVar(once, 0), 2);
        QByteArray data;
        EXPECT_EQ(e.getRegisterData(nullptr, 3, QStringLiteral("200"), 1, data, 40), 1);
        EXPECT_EQ(data.size(), 80);
        // A frame in flight, its reply missing: it stays queued for a retry.
        ASSERT_NE(e.comCommunication(), nullptr);
        EXPECT_EQ(e.dataCom(QByteArray(), 0)->resultCode, 0);

        EXPECT_EQ(dlclose(handle), 0) << dlerror();
    }
}

} // namespace
