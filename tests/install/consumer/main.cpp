// Links against the installed library and calls it through the installed header.
#include <orvex/orvex.h>

#include <cstdio>

int main()
{
    ComInfo info;
    info.maxBlockLength = 16;
    info.resetField1 = 9;
    SetComInfo(&info);
    const qint32 index = PLCAddressChangeIntef(0, QStringLiteral("10.3"));
    const bool ok = index == 83 && info.resetField1 == 0 && QueryFinishFlag() == 1 &&
                    ComCommunication() == nullptr;
    std::printf("%s\n", ok ? "consumer ok" : "consumer FAILED");
    return ok ? 0 : 1;
}
