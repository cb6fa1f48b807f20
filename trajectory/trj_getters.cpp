// Getters of header and frame values by item. The count is set before the capacity is compared,
// so that a call refused for its capacity still tells how many values the item has. A refused
// call writes nothing into the caller's array (text getters leave empty lines).
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "trajectory/trj_handle.h"

namespace {

// Factor by which the second triple of files of version 2001 and below is scaled. No such file
// holds one (their main record has no place for item 3008), so it is never applied in practice.
constexpr double kOldSecondTripleScale = 20.45482824;

// Where the values of a frame item come from.
struct FrameItem {
    // After a successful lookup either this or the triple is set, and CopyFrameItem tells the two
    // cases apart by this pointer. Both point into the handle's frame data, so they hold only as
    // long as that frame stays loaded.
    const unsigned char* field = nullptr;  // one or six values in a record
    TrjWidth width = TrjWidth::kNone;
    // The number of doubles written in all: three per atom for a triple.
    int values = 0;
    const TrjTriple* triple = nullptr;  // or x1 y1 z1 x2 ... from a triple
    // Used with a triple only: 8 means doubles, anything else is read as 4-byte floats.
    int valueBytes = 0;
    // Applied to triples only; values from a record are copied unscaled.
    double scale = 1;
};

// A switch for which the layout has no place counts as off. Otherwise any value but 0 is on.
bool FrameSwitch(const TrjHandle& handle, const TrjPlace& place) {
    return place.Present() &&
           TrjLoadInt32(handle.frame.record[place.record].data() + place.offset, handle.swap) != 0;
}

// The second and third triple may be missing from a single frame, so their switches in the current
// frame are asked before the capacity: an absent triple gives kTrjAbsent even when the array is
// too small as well.
std::int32_t LocateTriple(const TrjHandle& handle, std::int32_t item, std::int32_t capacity,
                          std::int32_t& count, FrameItem& found) {
    // In 64 bits, because 800,000,000 atoms already give 2,400,000,000 values, more than an int32
    // holds.
    const std::int64_t values = 3 * std::int64_t(handle.atomCount);
    // No capacity an int32 can give holds more.
    count = static_cast<std::int32_t>(
        std::min<std::int64_t>(values, std::numeric_limits<std::int32_t>::max()));
    int which = item - kTrjFirstTriple;
    if (which == 1 && !FrameSwitch(handle, handle.layout.secondTripleSwitch)) return kTrjAbsent;
    if (which == 2 && !FrameSwitch(handle, handle.layout.thirdTripleSwitch)) return kTrjAbsent;
    // Compared with the full number, not with the limited count. Whatever passes fits an int32,
    // which makes the narrowing to int below lossless.
    if (values > capacity) return kTrjCapacity;
    const TrjTriple& triple = handle.frame.triple[which];
    if (!triple.exists) return kTrjAbsent;
    found.triple = &triple;
    found.values = static_cast<int>(values);
    // The third triple is read as doubles in each file, while the first two have the coordinate
    // size of the file's layout.
    found.valueBytes = which == 2 ? 8 : handle.layout.coordinateBytes;
    if (which == 1 && handle.version <= 2001) found.scale = kOldSecondTripleScale;
    return kTrjOk;
}

// Checks in the order of the interface: count, capacity, absence.
std::int32_t LocateFrameItem(const TrjHandle& handle, std::int32_t item, std::int32_t capacity,
                             std::int32_t& count, FrameItem& found) {
    // 0 stands for the triples, whose number of values depends on the atom count.
    const int values = TrjRealValueCount(item);
    if (values == 0) return LocateTriple(handle, item, capacity, count, found);
    const TrjPlace& place = TrjRealPlace(handle.layout, item);
    if (values == 6) {
        count = 6;
        // Items 1063 and 1065 want exactly six places.
        bool exact = item == 1063 || item == 1065;
        // With a capacity of 7, items 1063 and 1065 are refused, while other items of six values
        // are accepted. A single value needs no test here, since FindFrameItem has already refused
        // a capacity below 1.
        if (exact ? capacity != 6 : capacity < 6) return kTrjCapacity;
    }
    // For kTrjRwp a place in the layout is not enough: below version 3000 it is reported as absent
    // all the same.
    if (!place.Present() || (item == kTrjRwp && handle.version < 3000)) return kTrjAbsent;
    found.field = handle.frame.record[place.record].data() + place.offset;
    found.width = place.width;
    found.values = values;
    return kTrjOk;
}

// The output must have room for found.values doubles; the capacity was compared when the item was
// located and is not known here.
void CopyFrameItem(const TrjHandle& handle, const FrameItem& found, double* out) {
    if (found.field) {
        // The values of an item lie next to each other in the record: six doubles are at 0, 8, 16,
        // 24, 32 and 40 bytes from the field.
        const int step = TrjWidthBytes(found.width);
        for (int i = 0; i < found.values; ++i)
            out[i] = TrjLoadValue(found.field + i * step, found.width, handle.swap);
        return;
    }
    const TrjWidth width = found.valueBytes == 8 ? TrjWidth::kFloat64 : TrjWidth::kFloat32;
    const std::int64_t atoms = found.values / 3;
    // The file keeps each axis in an array of its own, and the caller gets them interleaved. For
    // atom 2 and axis 1, output 7 comes from the second axis array, 8 bytes in for floats or 16
    // for doubles.
    for (std::int64_t atom = 0; atom < atoms; ++atom)
        for (int axis = 0; axis < 3; ++axis)
            out[3 * atom + axis] = found.scale * TrjLoadValue(found.triple->axis[axis].data() +
                                                                  atom * found.valueBytes,
                                                              width, handle.swap);
}

// The prologue of both frame-value getters.
std::int32_t FindFrameItem(std::int32_t identifier, std::int32_t item, std::int32_t capacity,
                           std::int32_t& count, TrjHandle*& handle, FrameItem& found) {
    // The order of the checks decides which status a caller sees when several things are wrong. An
    // unknown identifier, a capacity below 1 and a missing frame all return before count is set,
    // so count then keeps its old value.
    std::int32_t status;
    TrjFindHandle(identifier, handle, status);
    if (status != kTrjOk) return kTrjNoSuchFile;
    if (capacity <= 0) return kTrjCapacity;
    // A current frame of 0 means that none is loaded, so the records hold no values to read.
    if (handle->currentFrame == 0) return kTrjNoFrame;
    // Right for items of a single value; LocateFrameItem replaces it for six values and for
    // triples.
    count = 1;
    if (item < kTrjFirstRealItem || item > kTrjLastRealItem) return kTrjItemOutOfRange;
    return LocateFrameItem(*handle, item, capacity, count, found);
}

// The item must lie in the range of layout.integer, as it is turned into an index without a check.
// On failure value is left unset.
std::int32_t MainInteger(const TrjHandle& handle, std::int32_t item, std::int32_t& value) {
    if (handle.currentFrame == 0) return kTrjNoFrame;
    const TrjPlace& place = handle.layout.integer[item - kTrjStepNumber];
    if (!place.Present()) return kTrjAbsent;
    value = TrjLoadInt32(handle.frame.record[place.record].data() + place.offset, handle.swap);
    return kTrjOk;
}

// Copies the whole vector without looking at the capacity, so the caller has to compare it first.
std::int32_t CopyInts(const std::vector<std::int32_t>& from, std::int32_t* values) {
    std::copy(from.begin(), from.end(), values);
    return kTrjOk;
}

// Entered with count 1 and a capacity of at least 1, so items of one value write values[0] without
// a further test. The others set their own count first.
std::int32_t HeaderInt(TrjHandle& handle, std::int32_t item, std::int32_t* values,
                       std::int32_t capacity, std::int32_t& count) {
    switch (item) {
        case kTrjVersion:
            values[0] = handle.version;
            return kTrjOk;
        case kTrjTitleLineCount1:
        case kTrjTitleLineCount2:
            // The item's distance from the first one is the index of the title, so the two item
            // numbers must stay consecutive. The string lengths below rely on the same.
            values[0] = std::int32_t(handle.titles[item - kTrjTitleLineCount1].lines.size());
            return kTrjOk;
        case kTrjMoleculeCount:
            values[0] = handle.moleculeCount;
            return kTrjOk;
        case kTrjMoleculeArray1:
        case kTrjMoleculeArray2:
            count = handle.moleculeCount;
            if (capacity < count) return kTrjCapacity;
            // Absence is tested after the capacity, so an array that is too small gives
            // kTrjCapacity even when the file has no such arrays.
            if (!handle.moleculeArraysPresent) return kTrjAbsent;
            return CopyInts(
                item == kTrjMoleculeArray1 ? handle.moleculeArray1 : handle.moleculeArray2, values);
        case kTrjAtomCount:
            values[0] = handle.atomCount;
            return kTrjOk;
        case kTrjAtomList:
            count = handle.atomCount;
            if (capacity < count) return kTrjCapacity;
            if (!handle.atomListPresent) return kTrjAbsent;
            // An implicit list is not stored but produced here: for 4 atoms the caller gets 0, 1,
            // 2, 3.
            if (handle.atomListImplicit) {
                for (std::int32_t i = 0; i < count; ++i) values[i] = i;
                return kTrjOk;
            }
            return CopyInts(handle.atomList, values);
        case kTrjStringLength1:
        case kTrjStringLength2:
            values[0] = std::int32_t(handle.strings[item - kTrjStringLength1].size());
            return kTrjOk;
        case kTrjControlBlockItem:
            count = 20;
            if (capacity < 20) return kTrjCapacity;
            std::copy(handle.control.begin(), handle.control.end(), values);
            return kTrjOk;
        case kTrjHeaderFlag:
            values[0] = handle.headerFlag;
            return kTrjOk;
        case kTrjCurrentFrame:
            values[0] = handle.currentFrame;
            return kTrjOk;
        case kTrjMoleculeSum:
            values[0] = handle.moleculeSum;
            return kTrjOk;
        case kTrjFrameCount: {
            std::int32_t status = kTrjOk;
            // A negative count means that the frames have not been counted yet. Reading through
            // the file is put off until someone asks, which is why the handle is not const here.
            if (handle.frameCount < 0) TrjCountFramesByReading(&handle, status);
            values[0] = handle.frameCount;
            return status;
        }
        default: {
            // 2011 to 2016: the integers of the current frame.
            std::int32_t value;
            // MainInteger needs a loaded frame, unlike the header items above, which can be had
            // without one.
            std::int32_t status = MainInteger(handle, item, value);
            // The value goes through a local variable so that a failed call leaves the caller's
            // array alone.
            if (status == kTrjOk) values[0] = value;
            return status;
        }
    }
}

// Copies at most `width` characters and a terminator.
void CopyLine(char* line, const char* text, std::size_t length, std::int32_t width) {
    // The line needs width + 1 characters: with a width of 4, "ABCDEF" becomes "ABCD" with the
    // terminator at index 4. The width must not be negative, as the cast would turn it into a huge
    // length; TrjGetString refuses such widths.
    std::size_t copied = std::min(length, std::size_t(width));
    std::memcpy(line, text, copied);
    line[copied] = '\0';
}

std::int32_t StringLines(const TrjHandle& handle, std::int32_t item, char* const* lines,
                         std::int32_t lineCount, std::int32_t width, std::int32_t& count) {
    switch (item) {
        case kTrjHdrField:
            // The four characters are given whole or not at all, while the other texts are cut to
            // the width.
            if (width < 4) return kTrjCapacity;
            CopyLine(lines[0], handle.hdr, 4, width);
            return kTrjOk;
        case kTrjTitle1:
        case kTrjTitle2: {
            const TrjTitle& title = handle.titles[item - kTrjTitle1];
            count = std::int32_t(title.lines.size());
            // Too few lines refuse the whole title instead of giving its beginning; count then
            // tells how many are needed.
            if (lineCount < count) return kTrjCapacity;
            for (std::int32_t i = 0; i < count; ++i)
                CopyLine(lines[i], title.lines[i].data(), title.lines[i].size(), width);
            return kTrjOk;
        }
        case kTrjMoleculeNames:
            count = handle.moleculeCount;
            if (lineCount < count) return kTrjCapacity;
            for (std::int32_t i = 0; i < count; ++i) {
                // The handle may hold fewer names than there are molecules, so each index is
                // tested before it is used.
                if (std::size_t(i) >= handle.moleculeNames.size()) return kTrjLineMissing;
                const std::string& name = handle.moleculeNames[i];
                CopyLine(lines[i], name.data(), name.size(), width);
            }
            return kTrjOk;
        // Only kTrjString1 and kTrjString2 are left, because TrjGetString has checked the range of
        // the item.
        default: {
            // An empty string is an empty line, as the writer stores it.
            const std::string& text = handle.strings[item - kTrjString1];
            CopyLine(lines[0], text.data(), text.size(), width);
            return kTrjOk;
        }
    }
}

}  // namespace

void TrjGetFrameValue(std::int32_t identifier, std::int32_t item, double* values,
                      std::int32_t capacity, std::int32_t& count, std::int32_t& status) {
    TrjHandle* handle;
    FrameItem found;
    // The handle and the found item are filled by this call and may be used only when the status
    // is kTrjOk.
    status = FindFrameItem(identifier, item, capacity, count, handle, found);
    if (status == kTrjOk) CopyFrameItem(*handle, found, values);
}

// Through a working array as long as the item's values, not the caller's capacity.
void TrjGetFrameValueFloat(std::int32_t identifier, std::int32_t item, float* values,
                           std::int32_t capacity, std::int32_t& count, std::int32_t& status) {
    TrjHandle* handle;
    FrameItem found;
    status = FindFrameItem(identifier, item, capacity, count, handle, found);
    if (status != kTrjOk) return;
    // The values are located before this allocation, so when it fails count is already set while
    // the caller's array is untouched.
    try {
        std::vector<double> working(std::size_t(found.values));
        CopyFrameItem(*handle, found, working.data());
        std::transform(working.begin(), working.end(), values,
                       [](double value) { return static_cast<float>(value); });
    } catch (const std::bad_alloc&) {
        status = kTrjFailed;
    }
}

void TrjGetHeaderInt(std::int32_t identifier, std::int32_t item, std::int32_t* values,
                     std::int32_t capacity, std::int32_t& count, std::int32_t& status) {
    TrjHandle* handle;
    // Whatever status the lookup gives, the caller sees kTrjNoSuchFile for each failure.
    TrjFindHandle(identifier, handle, status);
    if (status != kTrjOk) {
        status = kTrjNoSuchFile;
        return;
    }
    if (capacity <= 0) {
        status = kTrjCapacity;
        return;
    }
    count = 1;
    // HeaderInt relies on this range: what its cases do not name is used as an index into the
    // integers of the frame.
    if (item < kTrjVersion || item > kTrjFrameCount) {
        status = kTrjItemOutOfRange;
        return;
    }
    status = HeaderInt(*handle, item, values, capacity, count);
}

void TrjGetFlag(std::int32_t identifier, std::int32_t item, std::int32_t* values,
                std::int32_t capacity, std::int32_t& count, std::int32_t& status) {
    TrjHandle* handle;
    TrjFindHandle(identifier, handle, status);
    if (status != kTrjOk) {
        status = kTrjNoSuchFile;
        return;
    }
    if (capacity <= 0) {
        status = kTrjCapacity;
        return;
    }
    count = 1;
    if (item < kTrjFirstSwitch || item > kTrjThirdTripleSwitch) {
        status = kTrjItemOutOfRange;
        return;
    }
    // Switches below this item belong to the file and are answered without a frame. The last two
    // belong to the current frame and need one.
    if (item < kTrjSecondTripleSwitch) {
        values[0] = handle->switches[item - kTrjFirstSwitch];
        status = kTrjOk;
        return;
    }
    if (handle->currentFrame == 0) {
        status = kTrjNoFrame;
        return;
    }
    const TrjPlace& place = item == kTrjSecondTripleSwitch ? handle->layout.secondTripleSwitch
                                                           : handle->layout.thirdTripleSwitch;
    // A layout without a place for the switch gives 0 and kTrjOk, not kTrjAbsent: the triple is
    // simply off. Otherwise the stored number is returned as it is, not reduced to 0 or 1.
    values[0] =
        place.Present()
            ? TrjLoadInt32(handle->frame.record[place.record].data() + place.offset, handle->swap)
            : 0;
    status = kTrjOk;
}

// Each line needs room for width + 1 characters. The lines are emptied before the identifier is
// looked up, so even a call with an unknown identifier leaves them readable as empty text.
void TrjGetString(std::int32_t identifier, std::int32_t item, char* const* lines,
                  std::int32_t lineCount, std::int32_t width, std::int32_t& count,
                  std::int32_t& status) {
    // A failing call leaves empty lines (a buffer of a negative width holds nothing).
    if (lines && width >= 0)
        for (std::int32_t i = 0; i < lineCount; ++i)
            if (lines[i]) lines[i][0] = '\0';
    TrjHandle* handle;
    TrjFindHandle(identifier, handle, status);
    if (status != kTrjOk) {
        status = kTrjNoSuchFile;
        return;
    }
    // A width of 0 is allowed and gives empty lines, though kTrjHdrField refuses it for being
    // under 4.
    if (lineCount <= 0 || !lines || width < 0) {
        status = kTrjCapacity;
        return;
    }
    // The default for items of one line; titles and molecule names set their own count.
    count = 1;
    if (item < kTrjHdrField || item > kTrjString2) {
        status = kTrjItemOutOfRange;
        return;
    }
    status = StringLines(*handle, item, lines, lineCount, width, count);
}
