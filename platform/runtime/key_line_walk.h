// The two halves of the walk behind profile::NextKeyLines, declared apart
// so that the tests can run each against a plain loop of ParseLine: the
// portable one, eight bytes a word, is built everywhere; the vector one
// (SSE2, sixteen bytes at a time) where the compiler has the instructions.
// The libraries call NextKeyLines, which takes the vector one where it is
// built.
#pragma once

#include "platform/runtime/profile_parser.h"

namespace profile {

size_t NextKeyLinesPortable(Text text, size_t end, size_t* position, KeyLine* out, size_t room);
#if defined(__SSE2__)
size_t NextKeyLinesVector(Text text, size_t end, size_t* position, KeyLine* out, size_t room);
#endif

}  // namespace profile
