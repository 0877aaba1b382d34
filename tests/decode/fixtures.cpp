// The decoder tests' own files: a folder made for this test program, removed when it ends.
#include "decode/fixtures.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

// The folder is made on first use and removed with everything in it when the test program ends.
struct OwnedFolder {
    std::string path;
    OwnedFolder() : path("/tmp/zorva-decode-tests-XXXXXX") {
        if (mkdtemp(path.data()) == nullptr) throw std::runtime_error("cannot make a test folder");
    }
    ~OwnedFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

std::string TestFolder() {
    static const OwnedFolder folder;
    return folder.path;
}

std::string WriteTestFile(const std::string& name, const Bytes& bytes) {
    std::string path = TestFolder() + "/" + name;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}
