// Seed replay: runs a fuzz target over committed inputs without libFuzzer.
//
// Compilers without libFuzzer (GCC) link each target with this main(), which
// feeds it every file named on the command line or found in a directory
// named there, in name order. Registered as a test, it checks the seeds and
// the past crashes kept among them on every build, under that build's
// sanitizers. No input at all is a failure: a missing corpus must not pass.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

namespace fs = std::filesystem;

void Collect(const fs::path &path, std::vector<fs::path> &inputs)
{
    std::error_code error;
    if (!fs::is_directory(path, error)) {
        inputs.push_back(path);
        return;
    }
    std::vector<fs::path> files;
    for (const fs::directory_entry &entry : fs::directory_iterator(path, error)) {
        if (entry.is_regular_file(error))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    inputs.insert(inputs.end(), files.begin(), files.end());
}

bool Replay(const fs::path &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file),
                                  std::istreambuf_iterator<char>()};
    // An exact-size copy: a read one byte past the input is an overflow.
    std::vector<uint8_t> input(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(input.data(), input.size());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i)
        Collect(argv[i], inputs);
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: %s SEED_DIR_OR_FILE...: no input found\n", argv[0]);
        return 2;
    }
    for (const fs::path &path : inputs) {
        if (!Replay(path))
            return 1;
    }
    std::printf("%zu inputs replayed\n", inputs.size());
    return 0;
}
