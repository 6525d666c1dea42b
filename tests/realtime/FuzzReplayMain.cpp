// Runs the processor fuzz harness without libFuzzer (for compilers that have none): every file of
// the corpus directories given on the command line, then a fixed number of inputs from a seeded
// generator, so that every run checks the same inputs.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
    void runFile (const std::filesystem::path& path)
    {
        std::ifstream file (path, std::ios::binary);
        const std::vector<uint8_t> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput (bytes.data(), bytes.size());
    }
}

int main (int argc, char** argv)
{
    int files = 0;
    int generated = 10000;

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];

        if (argument.rfind ("--generated=", 0) == 0)
        {
            generated = std::stoi (argument.substr (12));
            continue;
        }

        if (std::filesystem::is_directory (argument))
        {
            for (const auto& entry : std::filesystem::directory_iterator (argument))
                if (entry.is_regular_file())
                {
                    runFile (entry.path());
                    ++files;
                }
        }
        else
        {
            runFile (argument);
            ++files;
        }
    }

    std::mt19937 random (20240611);
    std::uniform_int_distribution<int> length (1, 160);
    std::uniform_int_distribution<int> byte (0, 255);

    for (int i = 0; i < generated; ++i)
    {
        std::vector<uint8_t> input (static_cast<size_t> (length (random)));
        for (auto& value : input)
            value = static_cast<uint8_t> (byte (random));
        LLVMFuzzerTestOneInput (input.data(), input.size());
    }

    std::printf ("processor fuzz replay: %d corpus files and %d generated inputs passed\n", files, generated);
    return files > 0 ? 0 : 1;
}
