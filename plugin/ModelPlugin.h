// The C interface that every model plug-in exports: six functions, nothing else leaves the library.
#pragma once

#if defined(TALLYWICK_PLUGIN_BUILD)
#define TALLYWICK_PLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define TALLYWICK_PLUGIN_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Writes the job record length in characters (190 + 4 x inks) to *size. 1, or 0 when size is null.
TALLYWICK_PLUGIN_EXPORT int GetJobRecodeSize(int* size);

// Writes the 5-byte job information request for recordIndex (its low byte) into buffer.
// Returns 5, the bytes to send; 0 when buffer is null or bufferSize is below 5 (nothing written).
TALLYWICK_PLUGIN_EXPORT int AddJobInfo(unsigned char* buffer, unsigned int bufferSize, int recordIndex);

// Writes the family's column identifiers into ids[0..N-2] and N (inks + 18) into *count; ids[N-1] is left
// alone. 0 without writing when a pointer is null or capacity is below N + 1.
TALLYWICK_PLUGIN_EXPORT int GetColumnArray(int* ids, int capacity, int* count);

// The text calls deliver by one rule: when bufferSize exceeds the text's length the text and its NUL are
// copied and the result is 1; otherwise 0 with the buffer unchanged. Null pointers and out-of-range arguments
// give 0.

// Heading of ink column inkIndex (0 to inks - 1).
TALLYWICK_PLUGIN_EXPORT int GetInkColumnString(int inkIndex, char* buffer, int bufferSize);
// Text of column columnId (1 to 19) of the job record text.
TALLYWICK_PLUGIN_EXPORT int GetColumnString(const char* record, int columnId, char* buffer, int bufferSize);
// Ink amount text of ink inkIndex of the job record text, or "****" when its ink flag says so.
TALLYWICK_PLUGIN_EXPORT int GetInkInfo(const char* record, int inkIndex, char* buffer, int bufferSize);

#ifdef __cplusplus
}
#endif

// Function types for callers that bind the entry points with dlsym.
typedef int (*GetJobRecodeSizeFn)(int*);
typedef int (*AddJobInfoFn)(unsigned char*, unsigned int, int);
typedef int (*GetColumnArrayFn)(int*, int, int*);
typedef int (*GetInkColumnStringFn)(int, char*, int);
typedef int (*GetColumnStringFn)(const char*, int, char*, int);
typedef int (*GetInkInfoFn)(const char*, int, char*, int);
