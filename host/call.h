// Calling a catalogue function as the lesson host does, and checking the
// contract that the host relies on.
#pragma once

#include <string>
#include <vector>

#include "host/catalogue.h"
#include "host/value.h"

namespace host {

// Calls the function with the given values, one for each argument letter:
// L an integer of 32 bits, W an integer from 0 to 65535, S a string (the
// null value passes the empty string). On the PE build the call goes through
// a thunk that checks that the callee removed four bytes per argument. A
// string result must come back unlocked and NUL-terminated inside its block;
// the handle is freed in any case. Any breach or wrong argument returns
// false with a message; *result then is not set.
bool CallFunction(const CatalogueEntry& entry, const std::vector<Value>& arguments, Value* result, std::string* error);

// Reads the string of a handle that a function returned, checks that it came
// back unlocked and frees it. Null gives the null value.
bool TakeStringHandle(HGLOBAL handle, Value* result, std::string* error);

}  // namespace host
