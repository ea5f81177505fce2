// ne_writer: writes an NE module from a linked ELF file, a module
// description and, optionally, a compiled resource file.
//   ne_writer <description> <linked.elf> <resources.res | -> <output>
// The output is written to a new file beside it and renamed over the old
// one, so that a failed run leaves the old module whole.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "ne_writer.h"

namespace {

bool ReadWhole(const std::string& path, ne::Bytes& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

int Fail(const std::string& what) {
    std::fprintf(stderr, "ne_writer: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return Fail("usage: ne_writer <description> <linked.elf> <resources.res | -> <output>");
    ne::Bytes specText, elf, res, out;
    std::string error;
    if (!ReadWhole(argv[1], specText)) return Fail(std::string("cannot read ") + argv[1]);
    if (!ReadWhole(argv[2], elf)) return Fail(std::string("cannot read ") + argv[2]);
    if (std::string(argv[3]) != "-" && !ReadWhole(argv[3], res)) return Fail(std::string("cannot read ") + argv[3]);
    ne::ModuleSpec definition;
    ne::Image image;
    std::vector<ne::Resource> resources;
    if (!ne::ParseModuleSpec(std::string(specText.begin(), specText.end()), definition, error))
        return Fail(std::string(argv[1]) + ": " + error);
    if (!ne::ReadElfImage(elf, image, error)) return Fail(std::string(argv[2]) + ": " + error);
    if (!res.empty() && !ne::ReadResFile(res, resources, error)) return Fail(std::string(argv[3]) + ": " + error);
    if (!ne::WriteNe(definition, image, resources, out, error)) return Fail(error);

    std::string target = argv[4];
    std::string temporary = target + ".new" + std::to_string(getpid());
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
        file.close();
        if (!file) {
            std::remove(temporary.c_str());
            return Fail("cannot write " + temporary);
        }
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::remove(temporary.c_str());
        return Fail("cannot rename " + temporary + " to " + target);
    }
    return 0;
}
