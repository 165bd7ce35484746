// Fuzz target for the simulator's agent: any datagram goes through the BER decoder and the agent's answer,
// and any byte string through the command processor, without a crash or a read out of bounds.
#include <cstddef>
#include <cstdint>

#include "tools/printer-sim/SimPrinter.h"
#include "tools/printer-sim/SnmpCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tallywick::tools;
    static SimPrinter* printer = [] {
        PrinterConfig config;
        config.family = "Morvi";
        config.randomJobs = 3;
        config.serial = "FZ0001";
        config.seed = 1;
        return new SimPrinter(config, {});
    }();
    SnmpRequest request;
    if (SnmpCodec::DecodeRequest(data, size, &request)) {
        // What decodes must encode again without trouble.
        const std::vector<uint8_t> again = SnmpCodec::EncodeResponse(request, SnmpCodec::NoSuchName, 1, {});
        if (again.empty())
            __builtin_trap();
    }
    printer->AnswerDatagram(data, size);
    printer->Answer(data, size);
    return 0;
}
