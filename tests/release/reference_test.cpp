// docs/reference.md against the catalogues of the built libraries, read
// from their resources as the lesson host reads them: every function of
// each catalogue has one entry, under its library's heading, with the help
// text exactly as the catalogue holds it (its first line is the call
// syntax) and the catalogue's type letters; the reference names no function
// that a catalogue lacks.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/catalogue.h"
#include "support/module_resources.h"
#include "support/test_files.h"

namespace {

// One function entry of the reference: a heading "### `Name`" under the
// library's heading "## NAME.U32", then a ```text block with the help text,
// then the line "Catalogue letters: result `R`, arguments `A`."
struct ReferenceEntry {
    std::string library;
    std::string help;     // lines joined by LF
    std::string letters;  // the letters line, as it stands
    int count = 0;        // how many headings name the function
};

std::string WithLineFeeds(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

std::map<std::string, ReferenceEntry> ReadReference(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::map<std::string, ReferenceEntry> entries;
    std::string line, library, current;
    bool inHelp = false, helpDone = false;
    std::vector<std::string> help;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (inHelp) {
            if (line == "```") {
                inHelp = false;
                helpDone = true;
                std::string joined;
                for (std::size_t i = 0; i < help.size(); ++i) joined += (i ? "\n" : "") + help[i];
                entries[current].help = joined;
            } else {
                help.push_back(line);
            }
            continue;
        }
        if (line.compare(0, 3, "## ") == 0) {
            library = line.substr(3);
            current.clear();
        } else if (line.compare(0, 5, "### `") == 0 && line.size() > 6 && line.back() == '`') {
            current = line.substr(5, line.size() - 6);
            ReferenceEntry& entry = entries[current];
            entry.library = library;
            ++entry.count;
            helpDone = false;
        } else if (!current.empty() && !helpDone && line == "```text") {
            inHelp = true;
            help.clear();
        } else if (!current.empty() && line.compare(0, 19, "Catalogue letters: ") == 0) {
            entries[current].letters = line;
        }
    }
    return entries;
}

struct Library {
    const char* file;
    const char* heading;
};

const Library kLibraries[] = {{"VNINT32.U32", "VNINT32.U32"}, {"SQLGATE.U32", "SQLGATE.U32"}};

TEST(Reference, DescribesEveryCatalogueFunctionAsTheCatalogueHoldsItAndNoOther) {
    std::map<std::string, ReferenceEntry> reference = ReadReference(test::SourceFile("docs/reference.md"));
    ASSERT_FALSE(reference.empty()) << "docs/reference.md has no function entries";

    std::map<std::string, bool> inCatalogue;
    for (const Library& library : kLibraries) {
        SCOPED_TRACE(library.file);
        test::LoadedLibrary module{test::BuiltFile(library.file)};
        ASSERT_NE(module.get(), nullptr);
        std::vector<host::CatalogueEntry> catalogue;
        std::string error;
        ASSERT_TRUE(host::ReadCatalogue(module.get(), &catalogue, &error)) << error;
        for (const host::CatalogueEntry& function : catalogue) {
            inCatalogue[function.name] = true;
            auto found = reference.find(function.name);
            if (found == reference.end()) {
                ADD_FAILURE() << function.name << " of " << library.file << " has no entry \"### `" << function.name
                              << "`\"";
                continue;
            }
            const ReferenceEntry& entry = found->second;
            EXPECT_EQ(entry.count, 1) << function.name << " has " << entry.count << " entries";
            EXPECT_EQ(entry.library, library.heading) << function.name << " stands under the wrong heading";
            EXPECT_EQ(entry.help, WithLineFeeds(function.help)) << "the help text of " << function.name;
            std::string letters = std::string("Catalogue letters: result `") + function.result + "`, arguments `" +
                                  function.arguments + "`.";
            EXPECT_EQ(entry.letters, letters) << "the type letters of " << function.name;
        }
    }
    EXPECT_EQ(inCatalogue.size(), 52u);
    for (const auto& entry : reference)
        EXPECT_TRUE(inCatalogue.count(entry.first))
            << "the reference describes " << entry.first << ", which no catalogue holds";
}

}  // namespace
