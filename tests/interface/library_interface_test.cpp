// Loads the built liborvex.so as a host does and drives it through the
// exported names only.
#include <orvex/orvex.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

class Library : public ::testing::Test {
protected:
    void SetUp() override
    {
        // RTLD_NOW resolves the undefined symbols at load, so a missing dependency fails here and
        // not at a first call. RTLD_LOCAL keeps the names out of the global scope; the tests reach
        // them through this handle.
        handle = dlopen(ORVEX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
    }
    void TearDown() override
    {
        // TearDown also runs when the load in SetUp failed, with the handle still null.
        if (handle) {
            EXPECT_EQ(dlclose(handle), 0);
        }
    }
    // The caller's F must match the real signature, since dlsym knows no types. A fatal assertion
    // cannot be used in a function that returns a value, so a missing name yields null and callers
    // check before calling.
    template <typename F> F Resolve(const char *name)
    {
        void *symbol = dlsym(handle, name);
        EXPECT_NE(symbol, nullptr) << name << ": " << dlerror();
        return reinterpret_cast<F>(symbol);
    }
    void *handle = nullptr;
};

TEST_F(Library, ExportsEveryEntryPointByPlainName)
{
    // Unmangled names except the last, which is the Itanium C++ ABI name of the constructor
    // Orvex::Orvex().
    const char *names[] = {"SetComInfo",
                           "RegistCallBackFuncIntf",
                           "FlashLocalRegister",
                           "QueryFinishFlag",
                           "PLCAddressChangeIntef",
                           "AddListReadVar",
                           "ReCreatReadVarList",
                           "AddListWriteVar",
                           "AddListOnceReadVar",
                           "ComCommunication",
                           "DataCom",
                           "GetRegisterData",
                           "SetRegisterData",
                           "_ZN5OrvexC1Ev"};
    for (const char *name : names)
        EXPECT_NE(dlsym(handle, name), nullptr) << name;
}

TEST_F(Library, FoundationEntryPointsWork)
{
    auto setComInfo = Resolve<void (*)(ComInfo *)>("SetComInfo");
    auto regist = Resolve<void (*)(OrvexNotifyCallback, qint32)>("RegistCallBackFuncIntf");
    auto flash = Resolve<void (*)(qint32, qint32, qint32)>("FlashLocalRegister");
    auto finished = Resolve<qint32 (*)()>("QueryFinishFlag");
    auto convert = Resolve<qint32 (*)(quint32, const QString &)>("PLCAddressChangeIntef");
    ASSERT_TRUE(setComInfo && regist && flash && finished && convert);

    ComInfo info;
    info.resetField1 = 5;
    info.resetField2 = 6;
    info.retryLimit = 3;
    setComInfo(&info);
    // The call writes into the caller's own struct: the two reset fields go to 0 while retryLimit
    // keeps its 3.
    EXPECT_EQ(info.resetField1, 0);
    EXPECT_EQ(info.resetField2, 0);
    EXPECT_EQ(info.retryLimit, 3);

    regist([](qint32, qint32, qint32, qint32) {}, 1);
    flash(1, 2, 3);
    EXPECT_EQ(finished(), 1);
    EXPECT_EQ(convert(0, QStringLiteral("10.3")), 83);
    EXPECT_EQ(convert(3, QStringLiteral("200")), 100);
    // Passes simply by returning: a null pointer must not crash the call.
    setComInfo(nullptr);
}

TEST_F(Library, ExportedConstructorBuildsAnInstance)
{
    using Constructor = void (*)(void *);
    auto construct = Resolve<Constructor>("_ZN5OrvexC1Ev");
    ASSERT_NE(construct, nullptr);
    // The instance's size is internal; a generous aligned buffer holds it.
    // No destructor is exported, so the instance is left as constructed.
    alignas(64) static unsigned char storage[1 << 20];
    // The constructor takes the object's address as its first argument, hence the one void pointer
    // in its type.
    construct(storage);
}

} // namespace
