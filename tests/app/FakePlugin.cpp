// A library that looks like a model plug-in but lacks one of the six entry points (GetInkInfo).
extern "C" {
__attribute__((visibility("default"))) int GetJobRecodeSize(int* size) { return size ? (*size = 1, 1) : 0; }
__attribute__((visibility("default"))) int AddJobInfo(unsigned char*, unsigned int, int) { return 0; }
__attribute__((visibility("default"))) int GetColumnArray(int*, int, int*) { return 0; }
__attribute__((visibility("default"))) int GetInkColumnString(int, char*, int) { return 0; }
__attribute__((visibility("default"))) int GetColumnString(const char*, int, char*, int) { return 0; }
}
