// What SQLGATE sends to the lesson host's window: an assignment expression,
// travelling in a HostExpressionRecord whose address is the lParam of
// HostExpressionMessage. The host evaluates it before SendMessage returns.
#pragma once

#include <stddef.h>

#include "odbc/sqlgate_rules.h"
#include "windows_api.h"

const UINT HostExpressionMessage = 0x6009;

// On the 32-bit build the record is the host's 24-byte layout: the text
// pointer in bytes 0-3 (a flat pointer), bytes 4-13 not set, the word at
// bytes 14-15 always 1, bytes 16-23 not set. Natively the pointer takes
// 8 bytes; the fields keep their order with natural alignment (pointer at
// 0-7, the word at 18-19, 32 bytes in all).
struct HostExpressionRecord {
    const char* text;
    BYTE notSetBeforeWord[10];
    WORD alwaysOne;
    BYTE notSetAfterWord[8];
};

static_assert(sizeof(void*) != 4 || sizeof(HostExpressionRecord) == 24, "the host's 24-byte record");
static_assert(sizeof(void*) != 4 || offsetof(HostExpressionRecord, alwaysOne) == 14, "the word at 14-15");
static_assert(sizeof(void*) != 8 || offsetof(HostExpressionRecord, alwaysOne) == 18, "natural alignment");
