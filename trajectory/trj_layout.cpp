// The frame layout of every version: which records a frame holds, how long each is, and where each
// item sits. Versions differ only here.
//
// Record sizes by version (a record is in the frame when its size is not 0):
//   main   272 up to 2001, 492 from 2002 to 2010, 500 from 2011
//   2      from 155: 48 up to 1999, 96 from 2000
//   3      3002 and 3005, from 300: 24 up to 2009, 32 from 2010
//   4      3002 and not 3005: 20 below 300, 24 up to 2009, 32 from 2010
//   5      3003 below 220, 2018 from 220: 20 below 220, 128 for 2000 and 2001, 56 otherwise
//          below 2010, 176 from 2010
//   6      2018: 52 below 300 except 210, 60 for 210 and from 300 to 1999, 116 from 2000
//   7      2018 and 3006, from 300: 20 up to 2009, 24 from 2010
//   8      3007, from 300: 4 up to 2009, 8 from 2010
//   9      3004: 56
// Coordinates are float32 below 2010 and float64 from 2010; the third triple is always float64.
#include <algorithm>

#include "trajectory/trj_handle.h"

namespace {

constexpr auto kF64 = TrjWidth::kFloat64;
constexpr auto kF32 = TrjWidth::kFloat32;

// Fills the places of one record.
class Placer {
public:
    Placer(TrjFrameLayout& layout, int recordNumber)
        : m_layout(layout), m_record(static_cast<std::int8_t>(TrjRecordIndex(recordNumber))) {}

    void Real(int item, int offset, TrjWidth width) {
        m_layout.real[item - kTrjFirstRealItem] = Place(offset, width);
    }
    // Consecutive one-value items.
    void Reals(int first, int last, int offset, TrjWidth width) {
        for (int item = first; item <= last; ++item, offset += TrjWidthBytes(width))
            Real(item, offset, width);
    }
    void Integer(int item, int offset) {
        m_layout.integer[item - kTrjStepNumber] = Place(offset, TrjWidth::kInt32);
    }
    void Integers(std::initializer_list<int> items, int offset) {
        for (int item : items) {
            if (item == kTrjSecondTripleSwitch)
                m_layout.secondTripleSwitch = Place(offset, TrjWidth::kInt32);
            else if (item == kTrjThirdTripleSwitch)
                m_layout.thirdTripleSwitch = Place(offset, TrjWidth::kInt32);
            else
                Integer(item, offset);
            offset += 4;
        }
    }

private:
    TrjPlace Place(int offset, TrjWidth width) const {
        TrjPlace place;
        place.record = m_record;
        place.width = width;
        place.offset = static_cast<std::uint16_t>(offset);
        return place;
    }

    TrjFrameLayout& m_layout;
    std::int8_t m_record;
};

void PlaceMainRecord(TrjFrameLayout& layout, int version) {
    Placer main(layout, 1);
    if (version <= 2001) {
        // The 272-byte record ends with item 2012: it has no place for 2013 to 2015 and 3008,
        // so these files carry no second triple.
        main.Real(1000, 0, kF32);
        main.Integer(2011, 4);
        main.Reals(1001, 1005, 8, kF32);
        main.Reals(1006, 1014, 28, kF64);
        main.Real(1074, 100, kF64);
        main.Real(1015, 108, kF64);
        main.Reals(1017, 1027, 116, kF64);
        main.Real(1075, 204, kF64);
        main.Real(1028, 212, kF64);
        main.Reals(1030, 1032, 220, kF64);
        main.Real(1034, 244, kF64);
        main.Real(1033, 252, kF64);
        main.Real(1035, 260, kF64);
        main.Integer(2012, 268);
        return;
    }
    if (version <= 2009) {
        // Bytes +312 to the end of the 492 are read and ignored.
        main.Real(1000, 0, kF64);
        main.Integer(2011, 8);
        main.Reals(1001, 1014, 12, kF64);
        main.Real(1074, 124, kF64);
        main.Real(1015, 132, kF64);
        main.Reals(1017, 1027, 140, kF64);
        main.Real(1075, 228, kF64);
        main.Real(1028, 236, kF64);
        main.Reals(1030, 1032, 244, kF64);
        main.Real(1034, 268, kF64);
        main.Real(1033, 276, kF64);
        main.Real(1035, 284, kF64);
        main.Integers({2012, 2013, kTrjSecondTripleSwitch, 2014, 2015}, 292);
        return;
    }
    main.Real(1000, 0, kF64);
    main.Integer(2011, 8);
    main.Reals(1001, 1014, 12, kF64);
    main.Real(1074, 124, kF64);
    main.Real(1016, 132, kF64);
    main.Real(1101, 140, kF64);
    main.Real(1085, 148, kF64);
    main.Reals(1083, 1084, 156, kF64);
    main.Real(1086, 172, kF64);
    main.Reals(1088, 1090, 180, kF64);
    main.Real(1087, 204, kF64);
    main.Real(1091, 212, kF64);
    main.Real(1015, 220, kF64);
    main.Reals(1017, 1027, 228, kF64);
    main.Real(1075, 316, kF64);
    main.Real(1029, 324, kF64);
    main.Real(1102, 332, kF64);
    main.Real(1094, 340, kF64);
    main.Reals(1092, 1093, 348, kF64);
    main.Real(1095, 364, kF64);
    main.Reals(1097, 1099, 372, kF64);
    main.Real(1096, 396, kF64);
    main.Real(1100, 404, kF64);
    main.Real(1028, 412, kF64);
    main.Reals(1030, 1032, 420, kF64);
    main.Real(1034, 444, kF64);
    main.Real(1033, 452, kF64);
    main.Real(1035, 460, kF64);
    const auto integers = {2012, 2013, int(kTrjSecondTripleSwitch), int(kTrjThirdTripleSwitch),
                           2014, 2015};
    if (version == 2010) {
        main.Integers(integers, 468);
        return;
    }
    // 2011 to 2999 (500 bytes, places left unsaid) are read with the places of 3000; item 1103
    // belongs to 3000 and later only.
    if (version >= 3000) main.Real(kTrjRwp, 468, kF64);
    main.Integers(integers, 476);
}

void PlaceOtherRecords(TrjFrameLayout& layout, int version) {
    Placer two(layout, 2);
    if (version >= 2000)
        two.Reals(1036, 1047, 0, kF64);
    else
        two.Reals(1042, 1047, 0, kF64);

    Placer three(layout, 3);
    three.Reals(1048, 1049, 0, kF64);
    three.Reals(1050, 1051, 16, version >= 2010 ? kF64 : kF32);

    Placer four(layout, 4);
    four.Reals(1052, 1053, 0, kF64);
    if (version >= 2010)
        four.Reals(1054, 1055, 16, kF64);
    else if (version >= 300)
        four.Reals(1054, 1055, 16, kF32);
    else
        four.Real(1054, 16, kF32);

    // Six-value items take their first value's place; the other five follow it.
    Placer five(layout, 5);
    if (version >= 2010) {
        five.Reals(1056, 1057, 0, kF64);
        five.Real(1058, 16, kF64);
        five.Real(1059, 64, kF64);
        five.Reals(1060, 1061, 112, kF64);
        five.Real(1062, 128, kF64);
    } else if (version == 2000 || version == 2001) {
        five.Reals(1056, 1057, 0, kF64);
        five.Real(1058, 16, kF32);
        five.Real(1059, 40, kF32);
        five.Reals(1060, 1061, 64, kF64);
        five.Real(1062, 80, kF64);
    } else if (version >= 220) {
        five.Real(1057, 0, kF64);
        five.Real(1058, 8, kF32);
        five.Real(1059, 32, kF32);
    } else {
        // The 20-byte record holds item 1057 and only 12 of item 1058's 24 bytes: 1058 is absent.
        five.Real(1057, 0, kF64);
    }

    Placer six(layout, 6);
    six.Integer(kTrjRecord6Integer, 0);
    if (version >= 2000) {
        six.Real(1063, 4, kF64);
        six.Real(1064, 52, kF64);
        six.Real(1065, 60, kF64);
        six.Real(1066, 108, kF64);
    } else {
        six.Real(1065, 4, kF64);
        if (version == 210 || version >= 300) six.Real(1066, 52, kF64);
    }

    Placer seven(layout, 7);
    seven.Reals(1067, 1068, 0, kF64);
    seven.Real(1069, 16, version >= 2010 ? kF64 : kF32);

    Placer eight(layout, 8);
    eight.Real(1070, 0, version >= 2010 ? kF64 : kF32);

    Placer nine(layout, 9);
    nine.Reals(1076, 1082, 0, kF64);
}

// Sizes of the main record and records 2 to 9 for a version and the header flags.
std::array<std::int32_t, kTrjRecordCount> RecordSizes(int v, std::int32_t word,
                                                      const std::array<std::int32_t, 7>& on) {
    const bool s3002 = on[1] != 0, s3003 = on[2] != 0, s3004 = on[3] != 0, s3005 = on[4] != 0;
    const bool s3006 = on[5] != 0, s3007 = on[6] != 0, flagged = word != 0;
    std::array<std::int32_t, kTrjRecordCount> size{};
    size[0] = v <= 2001 ? 272 : v <= 2010 ? 492 : 500;
    if (v >= 155) size[1] = v < 2000 ? 48 : 96;
    if (s3002 && s3005 && v >= 300) size[2] = v < 2010 ? 24 : 32;
    if (s3002 && !s3005) size[3] = v < 300 ? 20 : v < 2010 ? 24 : 32;
    if (v < 220 ? s3003 : flagged) {
        if (v < 220)
            size[4] = 20;
        else if (v == 2000 || v == 2001)
            size[4] = 128;
        else
            size[4] = v < 2010 ? 56 : 176;
    }
    if (flagged) size[5] = v >= 2000 ? 116 : (v == 210 || v >= 300) ? 60 : 52;
    if (flagged && s3006 && v >= 300) size[6] = v < 2010 ? 20 : 24;
    if (s3007 && v >= 300) size[7] = v < 2010 ? 4 : 8;
    if (s3004) size[8] = 56;
    return size;
}

// Items of records that the frame does not hold are absent.
void DropAbsentRecords(TrjFrameLayout& layout) {
    auto drop = [&](TrjPlace& place) {
        if (place.Present() && layout.recordSize[place.record] == 0) place = TrjPlace();
    };
    for (TrjPlace& place : layout.real) drop(place);
    for (TrjPlace& place : layout.integer) drop(place);
}

TrjFrameLayout PlacedLayout(int version, const std::array<std::int32_t, kTrjRecordCount>& sizes) {
    TrjFrameLayout layout;
    layout.recordSize = sizes;
    PlaceMainRecord(layout, version);
    PlaceOtherRecords(layout, version);
    DropAbsentRecords(layout);
    layout.coordinateBytes = version >= 2010 ? 8 : 4;
    return layout;
}

// Record buffers of both frames, sized by the layout. The coordinate arrays are sized when a
// frame first needs them (a read once its record is in the file, a setter once N is known).
void SizeFrameBuffers(TrjHandle& handle) {
    for (TrjFrameBuffers* frame : {&handle.frame, &handle.scratch}) {
        for (int r = 0; r < kTrjRecordCount; ++r)
            frame->record[r].assign(std::size_t(handle.layout.recordSize[r]), 0);
        for (TrjTriple& triple : frame->triple) triple = TrjTriple();
        frame->bytes = 0;
    }
}

template <typename Body>
void GuardMemory(std::int32_t& status, Body body) {
    try {
        body();
        status = kTrjOk;
    } catch (const std::bad_alloc&) {
        status = kTrjFailed;
    }
}

}  // namespace

int TrjRealValueCount(std::int32_t item) {
    switch (item) {
        case 1058:
        case 1059:
        case 1062:
        case 1063:
        case 1065:
            return 6;
        case kTrjFirstTriple:
        case kTrjSecondTriple:
        case kTrjThirdTriple:
            return 0;
        default:
            return 1;
    }
}

const TrjPlace& TrjRealPlace(const TrjFrameLayout& layout, std::int32_t item) {
    return layout.real[item - kTrjFirstRealItem];
}

void TrjComputeFrameLayout(TrjHandle& handle, std::int32_t& status) {
    GuardMemory(status, [&] {
        handle.layout = PlacedLayout(
            handle.version, RecordSizes(handle.version, handle.headerFlag, handle.switches));
        SizeFrameBuffers(handle);
    });
}

// A new file holds every record whatever the flags, with the sizes from version 2010 on; which of
// them a frame carries is decided by the flags when it is written.
void TrjPrepareWrite(TrjHandle& handle, std::int32_t& status) {
    const int placesOf = handle.version >= 3000 ? 3000 : 2010;
    GuardMemory(status, [&] {
        std::array<std::int32_t, kTrjRecordCount> sizes = {
            placesOf >= 3000 ? 500 : 492, 96, 32, 32, 176, 116, 24, 8, 56};
        handle.layout = PlacedLayout(placesOf, sizes);
        SizeFrameBuffers(handle);
    });
    if (status == kTrjOk) TrjClearFrame(handle, status);
}

void TrjClearFrame(TrjHandle& handle, std::int32_t& status) {
    for (auto& record : handle.frame.record) std::fill(record.begin(), record.end(), 0);
    for (TrjTriple& triple : handle.frame.triple)
        if (triple.exists)
            for (auto& axis : triple.axis) std::fill(axis.begin(), axis.end(), 0);
    status = kTrjOk;
}
