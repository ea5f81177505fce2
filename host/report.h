// The report of a lessonhost session: a summary for people and JSON for
// scripts. Neither names the work folder unless it was kept, so that the
// report of a lesson is the same on every machine and both builds.
#pragma once

#include <string>

#include "host/session.h"

namespace host {

std::string SummaryReport(const SessionResult& result);
std::string JsonReport(const SessionResult& result);

}  // namespace host
