// A library that the "missing dependency" plug-in links but that is never
// where the loader looks for it.
extern "C" __attribute__((visibility("default"))) int testexec_missing_dependency_value()
{
    return 0;
}
