// A shared library that loads fine but exports none of the driver's entry
// points: the host tool must refuse it with a clear message.
extern "C" int OrvexHostTestUnrelatedSymbol()
{
    return 0;
}
