// Setters of the next frame's items and of the header. A refused call changes nothing.
//
// Once the header is written (a new file after its first frame; always a file opened to append or
// update) nothing that shapes the frames may change: the flag word 2018, the switches 3002-3007,
// the atom list, or the atom count through a first coordinate triple. Later frames would carry
// records or coordinates that the written header does not announce, and every one would misread.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "trajectory/trj_handle.h"

namespace {

// The two widths of 80 and 8 repeat the fixed field sizes the header reader uses, so a change here
// must be matched there. Title lines and molecule names are padded to them, while the 80 of
// kMaxStringLength is only an upper limit on a text stored at its own length.
constexpr std::size_t kTitleLineLength = 80;
constexpr std::int32_t kMaxTitleLines = 10;
constexpr std::size_t kMoleculeNameLength = 8;
constexpr std::size_t kMaxStringLength = 80;

// Judged by the mode and not by headerWritten, because SetString sets headerWritten back to 0 in
// update mode although the file already holds frames. Guards that protect the frame shape
// therefore test both.
bool HeaderStays(const TrjHandle& handle) {
    return handle.mode == kTrjAppend || handle.mode == kTrjUpdate;
}

// The prologue of every setter.
std::int32_t FindWritable(std::int32_t identifier, TrjHandle*& handle) {
    std::int32_t status;
    TrjFindHandle(identifier, handle, status);
    // Every lookup failure becomes the one code kTrjNoSuchFile. The callers touch the handle only
    // after kTrjOk.
    if (status != kTrjOk) return kTrjNoSuchFile;
    if (handle->mode == kTrjRead) return kTrjReadOnly;
    return kTrjOk;
}

// Writes into handle.frame, the next frame's buffers, not the scratch buffers that reading fills.
// The values lie one after another at the place's width, already in the file's byte order. The
// caller must have checked that the place is present, since its record number is used as an index.
void StoreValues(TrjHandle& handle, const TrjPlace& place, const double* values, int count) {
    unsigned char* at = handle.frame.record[place.record].data() + place.offset;
    for (int i = 0; i < count; ++i, at += TrjWidthBytes(place.width))
        TrjStoreValue(at, place.width, values[i], handle.swap);
}

void StoreInteger(TrjHandle& handle, const TrjPlace& place, std::int32_t value) {
    TrjStoreInt32(handle.frame.record[place.record].data() + place.offset, value, handle.swap);
}

// Splits interleaved x, y, z input into one float64 array per axis. The first triple set while N
// is 0 also fixes N: 12 values give N = 4 and 32 bytes per axis, and values[5] lands in axis 2 at
// offset 8 as the z of atom 1.
std::int32_t SetTriple(TrjHandle& handle, int which, const double* values, std::int32_t count) {
    const std::int32_t atoms = handle.atomCount;
    // With N still 0, this call would give N a value that the written header does not carry.
    if (atoms == 0 && handle.headerWritten) return kTrjCannotSet;
    const TrjPlace* triplesSwitch = which == 1   ? &handle.layout.secondTripleSwitch
                                    : which == 2 ? &handle.layout.thirdTripleSwitch
                                                 : nullptr;
    // The first triple has no switch, so only the second and third can be missing from the layout.
    if (triplesSwitch && !triplesSwitch->Present()) return kTrjAbsent;
    // 3N values, checked before N is taken from them.
    if (count % 3 != 0 || (atoms != 0 && count != 3 * std::int64_t(atoms))) return kTrjAbsent;
    const std::int32_t newAtoms = atoms != 0 ? atoms : count / 3;
    TrjTriple& triple = handle.frame.triple[which];
    const std::size_t axisBytes = std::size_t(newAtoms) * 8;
    // The three axes are built aside and moved in together, so running out of memory leaves the
    // old triple and N untouched. That also makes the size of axis 0 stand for all three.
    if (!triple.exists || triple.axis[0].size() != axisBytes) {
        try {
            TrjTriple made;
            for (auto& axis : made.axis) axis.assign(axisBytes, 0);
            made.exists = true;
            triple = std::move(made);
        } catch (const std::bad_alloc&) {
            return kTrjNoTripleMemory;
        }
    }
    // N is stored only here, after the last step that can fail.
    handle.atomCount = newAtoms;
    for (std::int32_t atom = 0; atom < newAtoms; ++atom)
        for (int axis = 0; axis < 3; ++axis)
            TrjStoreValue(triple.axis[axis].data() + std::size_t(atom) * 8, TrjWidth::kFloat64,
                          values[3 * atom + axis], handle.swap);
    // A triple once set stays in every later frame.
    if (triplesSwitch) StoreInteger(handle, *triplesSwitch, 1);
    return kTrjOk;
}

std::int32_t SetFrameValue(TrjHandle& handle, std::int32_t item, const double* values,
                           std::int32_t count) {
    if (count < 1) return kTrjCapacity;
    // The range check must precede the two table lookups below, which take the item number as
    // given.
    if (item < kTrjFirstRealItem || item > kTrjLastRealItem) return kTrjItemOutOfRange;
    const int valueCount = TrjRealValueCount(item);
    // A value count of 0 marks a coordinate triple, and the distance from 1071 selects it: item
    // 1072 gives 1, the second triple.
    if (valueCount == 0) return SetTriple(handle, item - kTrjFirstTriple, values, count);
    const TrjPlace& place = TrjRealPlace(handle.layout, item);
    if (valueCount == 6 && count != 6) return kTrjCapacity;
    // Item 1103 is refused below version 3000 even where the layout has a place for it.
    if (!place.Present() || (item == kTrjRwp && handle.version < 3000)) return kTrjAbsent;
    StoreValues(handle, place, values, valueCount);
    return kTrjOk;
}

std::int32_t SetHeaderInt(TrjHandle& handle, std::int32_t item, const std::int32_t* values,
                          std::int32_t count) {
    if (count < 1) return kTrjCapacity;
    // The upper limit is 2020, so the frame count 2021 is reported as out of range, whereas
    // read-only items such as 2001 or 2019 reach the default case and give kTrjCannotSet.
    if (item < kTrjVersion || item > kTrjMoleculeSum) return kTrjItemOutOfRange;
    switch (item) {
        case kTrjAtomList:
            if (HeaderStays(handle) || handle.headerWritten) return kTrjCannotSet;
            // The header and the coordinate records use N: a list of another length would
            // misdescribe them.
            if (handle.atomCount != 0 && count != handle.atomCount) return kTrjCapacity;
            try {
                handle.atomList.assign(values, values + count);
            } catch (const std::bad_alloc&) {
                return kTrjFailed;
            }
            // The list and the triples bind each other through N. A list of 5 atoms set first
            // makes a later triple need 15 values; a triple set first makes the list need its N
            // entries.
            handle.atomCount = count;
            handle.atomListPresent = true;
            handle.atomListImplicit = false;
            return kTrjOk;
        case kTrjStepNumber:
            if (count != 1) return kTrjCapacity;
            StoreInteger(handle, handle.layout.integer[0], values[0]);
            return kTrjOk;
        case 2012:
        case 2013:
        case 2014:
        case kTrjLastMainInteger:
        case kTrjRecord6Integer: {
            // The places are indexed from the step number 2011, so 2012 uses entry 1 and 2016
            // entry 5.
            const TrjPlace& place = handle.layout.integer[item - kTrjStepNumber];
            if (!place.Present()) return kTrjAbsent;
            StoreInteger(handle, place, values[0]);
            return kTrjOk;
        }
        case kTrjHeaderFlag:
            if (HeaderStays(handle) || handle.headerWritten) return kTrjCannotSet;
            if (values[0] < 0 || values[0] > 3) return kTrjValueOutOfRange;
            // Both copies are set because the reader keeps them apart: the word as stored, and the
            // one adjusted for files below version 2000.
            handle.headerFlag = handle.storedHeaderFlag = values[0];
            return kTrjOk;
        case kTrjMoleculeSum:
            // After the first frame accepted and not written, as every other header item.
            if (HeaderStays(handle)) return kTrjCannotSet;
            if (count != 1) return kTrjCapacity;
            handle.moleculeSum = values[0];
            return kTrjOk;
        default:
            return kTrjCannotSet;  // read-only
    }
}

std::int32_t SetFlag(TrjHandle& handle, std::int32_t item, const std::int32_t* values,
                     std::int32_t count) {
    if (HeaderStays(handle)) return kTrjCannotSet;
    if (count < 1) return kTrjCapacity;
    if (item < kTrjFirstSwitch || item > kTrjThirdTripleSwitch) return kTrjItemOutOfRange;
    // 3008 and 3009 follow from setting the triples.
    if (item >= kTrjSecondTripleSwitch) return kTrjCannotSet;
    // Switch 3001 is exempt: in a newly created file it can still be set after the header is
    // written.
    if (item >= kTrjSwitch3002 && handle.headerWritten) return kTrjCannotSet;
    // Any nonzero input is kept as 1, so -5 turns the switch on, in both copies.
    const std::int32_t on = values[0] != 0 ? 1 : 0;
    handle.switches[item - kTrjFirstSwitch] = on;
    handle.storedSwitches[item - kTrjFirstSwitch] = on;
    return kTrjOk;
}

// Each case makes all its checks before it changes the handle, and leaves by break only on
// success. A refusal returns at once and so skips the header rewrite requested at the end.
std::int32_t SetString(TrjHandle& handle, std::int32_t item, const char* const* lines,
                       std::int32_t lineCount) {
    if (handle.mode == kTrjAppend) return kTrjCannotSet;
    const bool update = handle.mode == kTrjUpdate;
    // A header of several molecules cannot be written back.
    if (update && handle.moleculeCount > 1) return kTrjCannotSet;
    if (lineCount < 0) return kTrjCapacity;
    if (item < kTrjHdrField || item > kTrjString2) return kTrjItemOutOfRange;
    // A null array or a null entry counts as empty text: it becomes a blank title line or molecule
    // name, but is refused for the HDR field, which needs exactly 4 characters.
    auto line = [&](std::int32_t i) -> std::string {
        return lines && lines[i] ? std::string(lines[i]) : std::string();
    };
    switch (item) {
        case kTrjHdrField: {
            if (lineCount != 1) return kTrjCapacity;
            std::string hdr = line(0);
            if (hdr.size() != 4) return kTrjCapacity;
            std::memcpy(handle.hdr, hdr.data(), 4);
            break;
        }
        case kTrjTitle1:
        case kTrjTitle2: {
            TrjTitle& title = handle.titles[item - kTrjTitle1];
            if (lineCount > kMaxTitleLines) return kTrjCapacity;
            // In place, the header keeps its size: the same number of lines.
            if (update && std::size_t(lineCount) != title.lines.size()) return kTrjCapacity;
            // Lines are collected aside so that one overlong line leaves the old title whole.
            std::vector<std::string> padded;
            for (std::int32_t i = 0; i < lineCount; ++i) {
                std::string text = line(i);
                if (text.size() > kTitleLineLength) return kTrjCapacity;
                text.resize(kTitleLineLength, ' ');
                padded.push_back(std::move(text));
            }
            title.lines = std::move(padded);
            // A new file's record is exactly its count and lines, so 3 lines give 4 + 240 = 244
            // bytes. In update mode the extra bytes and the record length stay as read, which
            // keeps the first frame at its offset.
            if (!update) {
                title.extra.clear();
                title.recordLength = std::int32_t(4 + kTitleLineLength * title.lines.size());
            }
            break;
        }
        case kTrjMoleculeNames: {
            if (lineCount != 1) return kTrjCapacity;
            std::string name = line(0);
            if (name.size() > kMoleculeNameLength) return kTrjCapacity;
            name.resize(kMoleculeNameLength, ' ');
            handle.moleculeNames.assign(1, name);
            break;
        }
        // The range check leaves only 4005 and 4006 for this case. The text is stored unpadded, so
        // in update mode a 20-character string can be replaced only by another of 20; any other
        // length would shift the frames behind the header.
        default: {
            if (lineCount != 1) return kTrjCapacity;
            std::string text = line(0);
            std::string& stored = handle.strings[item - kTrjString1];
            if (text.size() > kMaxStringLength) return kTrjCapacity;
            if (update && text.size() != stored.size()) return kTrjCapacity;
            stored = std::move(text);
            break;
        }
    }
    // Written again, at offset 0, before the next frame.
    if (update) handle.headerWritten = 0;
    return kTrjOk;
}

// Turns an allocation failure into a status, as the library raises nothing. The triple and
// atom-list setters catch their own, the triple with a code of its own.
template <typename Body>
void Guarded(std::int32_t& status, Body body) {
    try {
        status = body();
    } catch (const std::bad_alloc&) {
        status = kTrjFailed;
    }
}

}  // namespace

void TrjSetFrameValue(std::int32_t identifier, std::int32_t item, const double* values,
                      std::int32_t count, std::int32_t& status) {
    TrjHandle* handle;
    status = FindWritable(identifier, handle);
    if (status == kTrjOk) status = SetFrameValue(*handle, item, values, count);
}

// Widens to double and takes the float64 path, so both entry points share the same checks. A count
// below 1 leaves the vector empty and is refused before any value is read.
void TrjSetFrameValueFloat(std::int32_t identifier, std::int32_t item, const float* values,
                           std::int32_t count, std::int32_t& status) {
    Guarded(status, [&] {
        std::vector<double> widened;
        if (count > 0) widened.assign(values, values + count);
        std::int32_t result;
        TrjSetFrameValue(identifier, item, widened.data(), count, result);
        return result;
    });
}

void TrjSetHeaderInt(std::int32_t identifier, std::int32_t item, const std::int32_t* values,
                     std::int32_t count, std::int32_t& status) {
    TrjHandle* handle;
    status = FindWritable(identifier, handle);
    if (status == kTrjOk) status = SetHeaderInt(*handle, item, values, count);
}

void TrjSetFlag(std::int32_t identifier, std::int32_t item, const std::int32_t* values,
                std::int32_t count, std::int32_t& status) {
    TrjHandle* handle;
    status = FindWritable(identifier, handle);
    if (status == kTrjOk) status = SetFlag(*handle, item, values, count);
}

void TrjSetString(std::int32_t identifier, std::int32_t item, const char* const* lines,
                  std::int32_t lineCount, std::int32_t& status) {
    TrjHandle* handle;
    status = FindWritable(identifier, handle);
    if (status == kTrjOk)
        Guarded(status, [&] { return SetString(*handle, item, lines, lineCount); });
}
