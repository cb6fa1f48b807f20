// The operations for callers that pass every argument by address and text as fields of a fixed
// length padded with blanks (the field's length follows all other arguments). An incoming field
// is cut after its last non-blank character; an outgoing one gets at most its length in
// characters, padded with blanks.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "trajectory/trj_library.h"

namespace {

// Only blanks at the end are dropped: a field of 6 holding "ab c" and two blanks gives "ab c", and
// a field of nothing but blanks gives an empty string. A null field also gives an empty string,
// whatever its length.
std::string CutField(const char* field, std::size_t length) {
    if (!field) return std::string();
    while (length > 0 && field[length - 1] == ' ') --length;
    return std::string(field, length);
}

}  // namespace

// The numbers are read through their addresses without a null check, here and in the operations
// below, so each must point to a valid value.
void TrjOpenByRef(const char* nameField, const std::int32_t* mode, std::int32_t* identifier,
                  std::int32_t* status, std::size_t nameLength) {
    try {
        // The cut name is a temporary that lives until the call returns, so its characters can be
        // read only during TrjOpen.
        TrjOpen(CutField(nameField, nameLength).c_str(), *mode, *identifier, *status);
    } catch (const std::bad_alloc&) {
        *status = kTrjOpenFailed;
    }
}

void TrjOpenVersionByRef(const char* nameField, const std::int32_t* mode,
                         const std::int32_t* version, std::int32_t* identifier,
                         std::int32_t* status, std::size_t nameLength) {
    // The cut name needs memory here as well, so this has the same guard as TrjOpenByRef.
    try {
        TrjOpenVersion(CutField(nameField, nameLength).c_str(), *mode, *version, *identifier,
                       *status);
    } catch (const std::bad_alloc&) {
        *status = kTrjOpenFailed;
    }
}

void TrjCloseByRef(const std::int32_t* identifier, std::int32_t* status) {
    TrjClose(*identifier, *status);
}

void TrjFlushByRef(const std::int32_t* identifier, std::int32_t* status) {
    TrjFlush(*identifier, *status);
}

// The frame number is passed on unchecked; the status comes from TrjGoToFrame.
void TrjGoToFrameByRef(const std::int32_t* identifier, const std::int32_t* frame,
                       std::int32_t* status) {
    TrjGoToFrame(*identifier, *frame, *status);
}

void TrjSeekFrameByRef(const std::int32_t* identifier, const std::int32_t* frame,
                       std::int32_t* status) {
    TrjSeekFrameById(*identifier, *frame, *status);
}

void TrjWriteNextFrameByRef(const std::int32_t* identifier, std::int32_t* status) {
    TrjWriteNextFrame(*identifier, *status);
}

void TrjTellByRef(const std::int32_t* identifier, std::int64_t* position, std::int32_t* status) {
    TrjTell(*identifier, *position, *status);
}

// The array is already an address and is passed on as it is; only the scalars are read through
// theirs. A capacity of zero or less is refused by TrjGetFrameValue before it touches the array.
void TrjGetFrameValueByRef(const std::int32_t* identifier, const std::int32_t* item, double* values,
                           const std::int32_t* capacity, std::int32_t* count,
                           std::int32_t* status) {
    TrjGetFrameValue(*identifier, *item, values, *capacity, *count, *status);
}

void TrjGetFrameValueFloatByRef(const std::int32_t* identifier, const std::int32_t* item,
                                float* values, const std::int32_t* capacity, std::int32_t* count,
                                std::int32_t* status) {
    TrjGetFrameValueFloat(*identifier, *item, values, *capacity, *count, *status);
}

// Count and status are bound by reference to the caller's variables, so a call refused for its
// capacity still leaves the item's number of values in count.
void TrjGetHeaderIntByRef(const std::int32_t* identifier, const std::int32_t* item,
                          std::int32_t* values, const std::int32_t* capacity, std::int32_t* count,
                          std::int32_t* status) {
    TrjGetHeaderInt(*identifier, *item, values, *capacity, *count, *status);
}

void TrjGetFlagByRef(const std::int32_t* identifier, const std::int32_t* item, std::int32_t* values,
                     const std::int32_t* capacity, std::int32_t* count, std::int32_t* status) {
    TrjGetFlag(*identifier, *item, values, *capacity, *count, *status);
}

// Line i goes to field i, never more characters than the field holds, padded with blanks to the
// smaller of the width and the field's length.
void TrjGetStringByRef(const std::int32_t* identifier, const std::int32_t* item, char* fields,
                       const std::int32_t* lineCount, const std::int32_t* width,
                       std::int32_t* count, std::int32_t* status, std::size_t fieldLength) {
    // A negative line count is passed on as it is, so that TrjGetString refuses it; only the
    // buffers below take it as none.
    const std::int32_t lines = *lineCount;
    // With a width of 80 and fields of 72 this is 72, and with a width of 60 it is 60. A negative
    // width becomes 0, which TrjGetString accepts and answers with empty lines. The comparison is
    // made in 64 bits because the field's length may not fit an int32.
    const std::int32_t shown = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        std::min<std::int64_t>(*width, std::int64_t(fieldLength)), 0, std::int64_t(INT32_MAX)));
    try {
        const std::size_t used = lines > 0 ? std::size_t(lines) : 0;
        // The library ends each line with a terminator, for which the caller's field has no place.
        // The lines therefore go through buffers one character longer than what is shown.
        std::vector<std::vector<char>> buffers(used, std::vector<char>(std::size_t(shown) + 1));
        std::vector<char*> pointers(used);
        for (std::size_t i = 0; i < used; ++i) pointers[i] = buffers[i].data();
        TrjGetString(*identifier, *item, pointers.data(), lines, shown, *count, *status);
        // This runs whatever the status, because TrjGetString empties the lines before it checks
        // anything: a refused call leaves the fields blank rather than with their old contents.
        for (std::size_t i = 0; i < used && fields; ++i) {
            // Fields follow each other at the distance of their full length, not of the width:
            // with a length of 80, field 2 starts at character 160.
            char* field = fields + i * fieldLength;
            const std::size_t length = std::strlen(buffers[i].data());
            std::memcpy(field, buffers[i].data(), length);
            // The terminator is not copied. A text of 5 characters with 20 shown gets 15 blanks,
            // and characters of the field from 20 on keep what they had.
            std::fill(field + length, field + shown, ' ');
        }
    } catch (const std::bad_alloc&) {
        *status = kTrjFailed;
    }
}

void TrjSetFrameValueByRef(const std::int32_t* identifier, const std::int32_t* item,
                           const double* values, const std::int32_t* count, std::int32_t* status) {
    TrjSetFrameValue(*identifier, *item, values, *count, *status);
}

void TrjSetFrameValueFloatByRef(const std::int32_t* identifier, const std::int32_t* item,
                                const float* values, const std::int32_t* count,
                                std::int32_t* status) {
    TrjSetFrameValueFloat(*identifier, *item, values, *count, *status);
}

void TrjSetHeaderIntByRef(const std::int32_t* identifier, const std::int32_t* item,
                          const std::int32_t* values, const std::int32_t* count,
                          std::int32_t* status) {
    TrjSetHeaderInt(*identifier, *item, values, *count, *status);
}

void TrjSetFlagByRef(const std::int32_t* identifier, const std::int32_t* item,
                     const std::int32_t* values, const std::int32_t* count, std::int32_t* status) {
    TrjSetFlag(*identifier, *item, values, *count, *status);
}

void TrjSetStringByRef(const std::int32_t* identifier, const std::int32_t* item, const char* fields,
                       const std::int32_t* lineCount, std::int32_t* status,
                       std::size_t fieldLength) {
    try {
        // A negative line count gives no texts here but reaches TrjSetString unchanged.
        const std::size_t used = *lineCount > 0 ? std::size_t(*lineCount) : 0;
        std::vector<std::string> texts;
        // A null block of fields is read as that many empty lines.
        for (std::size_t i = 0; i < used; ++i)
            texts.push_back(CutField(fields ? fields + i * fieldLength : nullptr, fieldLength));
        // The pointers are taken only when all texts are in place. Taking them in the loop above
        // would leave them dangling as soon as push_back moved the strings. The texts must also
        // stay alive until TrjSetString returns.
        std::vector<const char*> pointers;
        for (const std::string& text : texts) pointers.push_back(text.c_str());
        TrjSetString(*identifier, *item, pointers.data(), *lineCount, *status);
    } catch (const std::bad_alloc&) {
        *status = kTrjFailed;
    }
}
