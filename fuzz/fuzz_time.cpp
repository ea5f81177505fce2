// The lesson time: VNSetTime's text and VNGetTime's reading of it.
//
// Input: four bytes of seconds (little-endian), then a time text.
//
// Invariants: VNSetTime writes "%02ld:%02ld:%02ld" of the hours, minutes and
// seconds truncated toward zero; VNGetTime reads that text back as the same
// number of seconds, for every 32-bit value; any other text reads as
// (hours * 60 + minutes) * 60 + seconds modulo 2^32, each part read as atol
// reads it after the colons.
#include <stdio.h>
#include <string.h>

#include <string>

#include "cmi/core_data.h"
#include "fuzz/fuzz_support_cmi.h"

namespace {

// atol modulo 2^32: blanks, one sign, digits.
uint32_t ModelDecimal(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + static_cast<uint32_t>(*text - '0');
    return negative ? 0u - value : value;
}

int32_t ModelSeconds(const std::string& text) {
    const char* hours = text.c_str();
    const char* minutes = strchr(hours, ':');
    const char* seconds = minutes ? strchr(minutes + 1, ':') : nullptr;
    uint32_t total = (ModelDecimal(hours) * 60u + (minutes ? ModelDecimal(minutes + 1) : 0u)) * 60u +
                     (seconds ? ModelDecimal(seconds + 1) : 0u);
    int32_t result;
    memcpy(&result, &total, sizeof result);
    return result;
}

std::string ReadKey(const std::string& path, const char* section, const char* key) {
    char value[70000];
    GetPrivateProfileStringA(section, key, "", value, sizeof value, path.c_str());
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 10000) return 0;
    int32_t seconds;
    memcpy(&seconds, data, sizeof seconds);
    std::string text(reinterpret_cast<const char*>(data) + 4, size - 4);
    text = text.substr(0, text.find_first_of(std::string("\r\n\0", 3)));

    fuzz::WriteParamFile("");
    fuzz::RemoveFile(fuzz::OutputPath());
    VNSetTime(seconds);
    std::string written = ReadKey(fuzz::OutputPath(), "Core", "Time");
    char expected[64];
    snprintf(expected, sizeof expected, "%02ld:%02ld:%02ld", static_cast<long>(seconds / 3600),
             static_cast<long>((seconds / 60) % 60), static_cast<long>(seconds % 60));
    fuzz::CheckEqual(expected, written, "VNSetTime writes hours, minutes and seconds");

    fuzz::WriteParamFile("Time=" + written + "\r\n");
    fuzz::Check(VNGetTime() == seconds, "VNGetTime reads back what VNSetTime wrote");

    fuzz::WriteParamFile("Time=" + text + "\r\n");
    std::string stored = ReadKey(fuzz::PathInFolder("PARAM.CMI"), "Core", "Time");
    fuzz::Check(VNGetTime() == ModelSeconds(stored), "VNGetTime reads any text as atol reads its parts");
    return 0;
}
