#pragma once
// The reader's path for arrays of bytes, the bulk of what vocaria-ipc sends (a recording is a million
// of them): an array whose elements are all integers from 0 to 255 is read straight into the bytes of
// a binary value, with no value built per element. Inside the JSON folder only.

#include <cstddef>
#include <string_view>

#include "host/json/tree.h"

namespace vocaria::json {

struct ByteArray {
    enum Outcome {
        Bytes,      // a byte array: `count` bytes were written, and `end` is just past its bracket
        General,    // something else (or nothing): the general path reads it and says what it is
        EndOfText,  // elements that were all bytes, then the text ended: "EOF while parsing a list"
    };
    Outcome outcome;
    std::size_t end = 0;
    std::size_t count = 0;
};

// The array whose opening bracket is at `open`, read as bytes into `tape` from `offset` on (the room
// after the tape's size, which grows as it is written). The tape's size is left as it was: the caller
// keeps the bytes or drops them.
ByteArray read_byte_array(std::string_view text, std::size_t open, Tape& tape, std::size_t offset);

}  // namespace vocaria::json
