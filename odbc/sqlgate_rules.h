// SQLGATE's rules that do not depend on the ODBC binding or on the memory
// model: the limits, the error texts, the table of connection ids and the
// growth of the result block. The 32-bit library (odbc/) and the 16-bit one
// (odbc16/sqlgate/) both compile them, so that they cannot drift apart.
// Only the compiler's own headers are used here.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Connections open at once, and the room for the error variable's name
// with its NUL.
const int kConnectionLimit = 100;
const size_t kErrorVariableSize = 64;
// The longest assignment that is sent to the host, its NUL included.
const size_t kHostExpressionLimit = 542;
// The diagnostic message buffer of SQLError.
const size_t kDiagnosticMessageSize = 512;

// ODBCExecute: the field buffer, the most bytes one value is read with
// (so a value keeps at most kFieldReadBytes - 1 = 29,998 characters), the
// first piece of a value read in pieces, the first result block and the
// limit of the result text with its NUL.
const uint32_t kFieldBufferBytes = 30000;
const uint32_t kFieldReadBytes = 29999;
const uint32_t kFirstPieceBytes = 256;
const uint32_t kFirstResultBlockBytes = 1024;
const uint32_t kResultTextLimit = 32000;

inline constexpr char kRecordAllocationMessage[] = "Couldn't allocate space to store database info.";
inline constexpr char kEnvironmentMessage[] = "Couldn't get ODBC environment.";
inline constexpr char kLongErrorVariableMessage[] =
    "Couldn't store the name of the error variable, which is longer than 63 characters.";
inline constexpr char kNoDiagnosticMessage[] = "The ODBC call failed without a diagnostic message.";
inline constexpr char kFieldBufferMessage[] = "Couldn't allocate temporary space to store results.";
inline constexpr char kResultBlockMessage[] = "Couldn't allocate space to store the results.";

// The host knows a connection by a 16-bit id (never 0, unique among the
// open connections); a slot of the table holds the id beside the record.
// Slot is any type with a field `id`.
template <typename Slot>
int FindConnectionSlot(const Slot* table, int count, uint16_t id) {
    if (id == 0) return -1;
    for (int slot = 0; slot < count; ++slot)
        if (table[slot].id == id) return slot;
    return -1;
}

// The next id after *last: ids count up from 1 and wrap, skipping 0 and
// every id still open. The table has fewer than 65,535 slots, so one is
// always free.
template <typename Slot>
uint16_t NewConnectionId(uint16_t* last, const Slot* table, int count) {
    do {
        ++*last;
    } while (*last == 0 || FindConnectionSlot(table, count, *last) >= 0);
    return *last;
}

// Takes slot `slot` out of the table, the later ones moving down by one so
// that they keep their order; gives the new count.
template <typename Slot>
int RemoveConnectionSlot(Slot* table, int count, int slot) {
    for (int at = slot; at + 1 < count; ++at) table[at] = table[at + 1];
    return count - 1;
}

// The size that a result block of `size` bytes grows to when a piece of
// `pieceLength` bytes makes the text need `needed` bytes (needed > size):
// its size plus the piece and a byte, but at least double, so that a text
// of many small pieces is not copied once per piece; never past the limit
// of the text, and never less than needed (also where the size could not
// be had and is 0).
inline uint32_t GrownResultBlockSize(uint32_t size, uint32_t pieceLength, uint32_t needed) {
    uint32_t grown = size + pieceLength + 1;
    if (grown < 2 * size) grown = 2 * size;
    if (grown > kResultTextLimit) grown = kResultTextLimit;
    if (grown < needed) grown = needed;
    return grown;
}

// The length of the text without its trailing blanks (0x20 only; other
// white space stays).
inline size_t LengthWithoutTrailingBlanks(const char* text, size_t length) {
    while (length > 0 && text[length - 1] == ' ') --length;
    return length;
}

// Whether the driver cut a diagnostic message: it said so (with
// information), or the message fills the buffer, which not every driver
// reports (PostgreSQL's gives the cut length and success).
inline bool DiagnosticWasCut(bool withInformation, long messageLength, size_t textLength) {
    return withInformation || messageLength >= static_cast<long>(kDiagnosticMessageSize) ||
           textLength >= kDiagnosticMessageSize - 1;
}
