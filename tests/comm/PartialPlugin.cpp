// A model plug-in that lacks one of the six entry points (the one named by PARTIAL_PLUGIN_OMIT), for the
// tests of plug-in loading. The functions answer like an empty family.
#define OMIT_GetColumnArray 1
#define OMIT_GetColumnString 3
#define OMIT_AddJobInfo 6

#define EXPORT extern "C" __attribute__((visibility("default")))

#if PARTIAL_PLUGIN_OMIT != OMIT_GetColumnArray
EXPORT int GetColumnArray(int*, int, int* count)
{
    *count = 0;
    return 1;
}
#endif
EXPORT int GetInkColumnString(int, char*, int)
{
    return 0;
}
#if PARTIAL_PLUGIN_OMIT != OMIT_GetColumnString
EXPORT int GetColumnString(const char*, int, char*, int)
{
    return 0;
}
#endif
EXPORT int GetInkInfo(const char*, int, char*, int)
{
    return 0;
}
EXPORT int GetJobRecodeSize(int* size)
{
    *size = 190;
    return 1;
}
#if PARTIAL_PLUGIN_OMIT != OMIT_AddJobInfo
EXPORT int AddJobInfo(unsigned char*, unsigned int, int)
{
    return 0;
}
#endif
