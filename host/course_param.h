// The PARAM.CMI that lessonhost session writes, as a course system writes
// it: the first one from the options, and each next one from the previous
// one and what the course system recorded of the launch, objectives matched
// by J_ID with one spelling per key number.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/cmi_reader.h"
#include "host/session.h"

namespace host {

// The value of a key, the empty text when it is missing.
std::string GetKey(const IniFile& file, const std::string& section, const std::string& key);
// The file's bytes: CR LF line ends, a blank line between sections.
std::string Serialize(const IniFile& file);
// Every occurrence of from in text replaced by to.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);

// The first launch's PARAM.CMI, with every AICC group.
IniFile FirstParam(const SessionOptions& options, const std::string& vendor, const std::string& outputPath,
                   const std::string& interactionsPath);

// An objective's place in [Objectives_Status]: its key number, so that
// J_ID.1 and J_ID.01 are one place; a suffix that is not a number sorts
// after the numbers by its spelling.
using ObjectiveKey = std::pair<long long, std::string>;
ObjectiveKey KeyOf(const std::string& number);

// The objectives of an [Objectives_Status] body by key number, each with the
// spelling of its first key; with warnings, two spellings of one number in
// the section are warned about, naming `where`.
std::map<ObjectiveKey, ObjectiveRecord> ObjectivesOf(const IniSection* section, const std::string& where,
                                                     std::vector<std::string>* warnings);

// The next launch's PARAM.CMI: the previous one with what the course system
// recorded of the launch. Adds to the launch's warnings where the lesson's
// objectives disagree with PARAM.CMI's numbers or spellings.
IniFile NextParam(const IniFile& previous, const IniFile& output, LaunchRecord* launch);

}  // namespace host
