#pragma once
// The JSON reader and writer of the native side, one header for all of it. The parts, in src/host/json/:
//   value.h     Value, the handle on a read value's compact tree, and its nlohmann counterpart Json
//   reader.h    parse, parse_document and leading_member: strict reading with the error texts pages see
//   writer.h    write, write_byte_array and quote: compact text
//   describe.h  at, describe, invalid_type and invalid_value: the texts that name a fault
// and, inside the folder only: tree.h (the tree's format, and the tape and writer that make one),
// byte_array.h (the reader's path for arrays of bytes) and syntax.h (what counts as whitespace).

#include "host/json/describe.h"
#include "host/json/reader.h"
#include "host/json/value.h"
#include "host/json/writer.h"
