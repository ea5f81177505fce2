// Files of a lesson run for the fuzz targets that call VNINT32's exported
// functions: PARAM.CMI in the Windows directory, naming an output file and
// an interactions file in the same folder.
#pragma once

#include <string>

#include "fuzz/fuzz_support.h"

namespace fuzz {

inline std::string OutputPath() { return PathInFolder("output.ini"); }
inline std::string InteractionsPath() { return PathInFolder("interactions.csv"); }

// Writes PARAM.CMI with the two output paths and the extra key lines given
// (each ended by CR LF), under [Core] unless they start a section.
inline void WriteParamFile(const std::string& coreLines, const std::string& moreSections = std::string()) {
    std::string text = "[Core]\r\nOutput_file=" + OutputPath() + "\r\n" + coreLines +
                       "[Evaluation]\r\nInteractions_File=" + InteractionsPath() + "\r\nCourse_ID=C7\r\n" +
                       moreSections;
    Check(WriteWholeFile(PathInFolder("PARAM.CMI"), text), "cannot write PARAM.CMI");
}

}  // namespace fuzz
