// Stand-in for libFuzzer where the compiler has none: replays every seed file named on the command line (files
// or folders), then a fixed series of pseudo-random inputs and mutations of the seeds. Deterministic, so a
// failure is repeatable; a crash or sanitizer report fails the test.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void collect(const std::filesystem::path& path, std::vector<std::vector<uint8_t>>& seeds)
{
    if (std::filesystem::is_directory(path)) {
        for (const auto& entry : std::filesystem::directory_iterator(path))
            if (entry.is_regular_file())
                seeds.push_back(readAll(entry.path()));
    } else if (std::filesystem::is_regular_file(path)) {
        seeds.push_back(readAll(path));
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::vector<uint8_t>> seeds;
    for (int i = 1; i < argc; ++i)
        collect(argv[i], seeds);
    for (const auto& seed : seeds)
        LLVMFuzzerTestOneInput(seed.data(), seed.size());

    std::mt19937 random(12345);
    for (int round = 0; round < 20000; ++round) {
        std::vector<uint8_t> input;
        if (!seeds.empty() && round % 2 == 0) {
            input = seeds[random() % seeds.size()];
            const int edits = 1 + static_cast<int>(random() % 8);
            for (int e = 0; e < edits && !input.empty(); ++e) {
                const size_t at = random() % input.size();
                switch (random() % 3) {
                case 0: input[at] = static_cast<uint8_t>(random()); break;
                case 1: input.erase(input.begin() + static_cast<std::ptrdiff_t>(at)); break;
                default: input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(random()));
                }
            }
        } else {
            input.resize(random() % 600);
            for (auto& byte : input)
                byte = static_cast<uint8_t>(random());
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    return 0;
}
