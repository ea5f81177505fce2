// Pieces of the lesson files that both benchmark programs write (the native
// one and the Windows build's under Wine), so that both time the same files.
#pragma once

#include <cstdio>
#include <string>

namespace bench {

// Key lines of at least `bytes` bytes in all, each name `prefix` and a
// four-digit number.
inline std::string Padding(const char* prefix, size_t bytes) {
    std::string lines;
    for (int n = 1; lines.size() < bytes; ++n) {
        char line[128];
        std::snprintf(line, sizeof line, "%s%04d=page %d of the unit on fractions; visited, answered, %d tries\r\n",
                      prefix, n, n % 37, n % 5);
        lines += line;
    }
    return lines;
}

// [Objectives_Status] with `count` objectives: an identifier, a score and a
// status each.
inline std::string ObjectivesSection(int count) {
    std::string section = "[Objectives_Status]\r\n";
    for (int key = 0; key < count; ++key) {
        char lines[160];
        std::snprintf(lines, sizeof lines, "J_ID.%02d=OBJ-FRACTIONS-%02d\r\nJ_Score.%02d=%d\r\nJ_Status.%02d=%s\r\n",
                      key, key, key, (key * 7) % 100, key, key % 3 ? "C" : "I");
        section += lines;
    }
    return section;
}

}  // namespace bench
