// The scripted communication library. Built twice: complete, and without LumoReceiveCancel
// (SCRIPTED_LUMO_INCOMPLETE) for the library that lacks a name.
#include "ScriptedLumo.h"

#include <algorithm>
#include <cstring>

// extern "C" keeps the names unmangled, so dlsym and the loader find them by their plain names;
// default visibility exports them even when the build hides symbols by default.
#define SCRIPTED_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// One script per loaded copy of the library; every function below answers from it and records into
// it.
ScriptedLumoScript script;
}

SCRIPTED_EXPORT ScriptedLumoScript* ScriptedLumoControl()
{
    return &script;
}

SCRIPTED_EXPORT int LumoInitialize()
{
    ++script.initializeCalls;
    return script.initializeResult;
}

SCRIPTED_EXPORT int LumoRelease()
{
    ++script.releaseCalls;
    return script.releaseResult;
}

// Copies only on a 0 result, at most *size bytes and no terminating zero; *size itself is left
// unchanged.
SCRIPTED_EXPORT int LumoGetDeviceID(int, const char*, char* buffer, int* size)
{
    if (script.deviceIdResult == 0 && buffer && size && *size > 0)
        std::memcpy(buffer, script.deviceId,
                    std::min<size_t>(static_cast<size_t>(*size), std::strlen(script.deviceId)));
    return script.deviceIdResult;
}

// A null buffer is the size question: it reports sizeQuestionSize and returns sizeQuestionResult.
// With a buffer, it copies min(listLength, *size) bytes.
SCRIPTED_EXPORT int LumoGetAvailableChannel(int, const char*, void* buffer, int* size)
{
    if (!buffer) {
        *size = script.sizeQuestionSize;
        return script.sizeQuestionResult;
    }
    std::memcpy(buffer, script.list, static_cast<size_t>(std::min(script.listLength, *size)));
    return script.listResult;
}

SCRIPTED_EXPORT int LumoOpenChannel(int, const char*, int kind)
{
    ++script.openCalls;
    script.openedKind = kind;
    return script.openResult;
}

SCRIPTED_EXPORT int LumoCloseChannel(int channel)
{
    ++script.closeCalls;
    script.closedChannel = channel;
    return 0;
}

SCRIPTED_EXPORT int LumoSetOption()
{
    return 0;
}
SCRIPTED_EXPORT int LumoGetOption()
{
    return 0;
}
#ifndef SCRIPTED_LUMO_INCOMPLETE
// Left out of the incomplete build, so a loader looking up this name finds it missing.
SCRIPTED_EXPORT int LumoReceiveCancel()
{
    return 0;
}
#endif

// Records the size it was offered before copying at most that many status bytes.
SCRIPTED_EXPORT int LumoGetStatus(int, void* buffer, int* size)
{
    script.statusSizeGiven = *size;
    std::memcpy(buffer, script.status, static_cast<size_t>(std::min(script.statusLength, *size)));
    return script.statusResult;
}

SCRIPTED_EXPORT int LumoSend(int, const void* bytes, int count)
{
    ++script.sendCalls;
    // The full count is recorded even when it is larger than the 512-byte sent buffer; at most 512
    // bytes are copied.
    script.sentLength = count;
    std::memcpy(script.sent, bytes,
                static_cast<size_t>(std::min(count, static_cast<int>(sizeof script.sent))));
    return script.sendResult;
}

SCRIPTED_EXPORT int LumoReceive(int, void* buffer, int* size, int timeoutMs)
{
    // The call number is taken before the increment, so the first call is 0 and answers chunks[0].
    const int call = script.receiveCalls++;
    script.lastTimeout = timeoutMs;
    // Only the first 8 calls have their sizes recorded.
    if (call < 8)
        script.receiveSizes[call] = *size;
    int index = call;
    // With repeat on and 2 chunks, call 5 answers chunk index 1. From call 10000 onward the index
    // stays past the end, so the answer becomes -1.
    if (script.repeatLastChunk && script.chunkCount > 0 && call >= script.chunkCount && call < 10000)
        index = std::min(script.chunkCount, 8) - 1;
    if (index >= script.chunkCount || index >= 8)
        return -1;
    const ScriptedLumoChunk& chunk = script.chunks[index];
    // Copies min(length, *size), clamped to 0..600, so a negative *size copies nothing.
    std::memcpy(buffer, chunk.data, static_cast<size_t>(std::clamp(std::min(chunk.length, *size), 0, 600)));
    // A sizeAfter of -1 leaves *size as the caller set it.
    if (chunk.sizeAfter >= 0)
        *size = chunk.sizeAfter;
    return chunk.result;
}
