// A communication library of our own for tests: every answer comes from a script that the test fills in
// through ScriptedLumoScript() (found with dlsym on the same file), and every call is recorded there.
#pragma once

#include <cstdint>

extern "C" {

struct ScriptedLumoChunk {
    int result;    // what LumoReceive answers
    int sizeAfter; // what it leaves in *size; -1 leaves it unchanged
    int length;    // how many bytes of data it writes (at most the *size it was given)
    uint8_t data[600];
};

struct ScriptedLumoScript {
    // Answers.
    int initializeResult;
    int releaseResult;
    int sizeQuestionResult; // LumoGetAvailableChannel with no buffer
    int sizeQuestionSize;   // the size it reports
    int listResult;         // LumoGetAvailableChannel with a buffer
    int listLength;
    uint8_t list[256];
    int openResult;
    int sendResult;
    int statusResult;
    int statusLength;
    uint8_t status[512];
    int deviceIdResult;
    char deviceId[600]; // copied up to the size given, without a terminating zero when it is that long
    int chunkCount;     // LumoReceive answers these in turn, then -1
    ScriptedLumoChunk chunks[8];

    // Record of the calls.
    int initializeCalls;
    int releaseCalls;
    int openCalls;
    int openedKind;
    int closeCalls;
    int closedChannel;
    int sendCalls;
    int sentLength;
    uint8_t sent[512];
    int receiveCalls;
    int receiveSizes[8]; // the *size each LumoReceive call was given
    int lastTimeout;
    int statusSizeGiven;

    // When not 0, LumoReceive answers the last chunk again once the chunks have run out (a printer that keeps
    // sending), for at most 10000 calls in all.
    int repeatLastChunk;
};

__attribute__((visibility("default"))) ScriptedLumoScript* ScriptedLumoControl();
}
