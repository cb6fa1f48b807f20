// The trajectory-file library: plain functions over files named by integer identifiers. Every
// operation reports through its trailing status (0 for success, else a code of TrjStatus) and
// raises nothing; callers provide the arrays and their capacities. One thread at a time: the list
// of open files and the identifier counter are process-wide and unsynchronised.
#pragma once

#include <cstddef>
#include <cstdint>

enum TrjStatus : std::int32_t {
    kTrjOk = 0,
    kTrjFailed = 1,  // read, write or positioning error, unreadable header, wrong record length
    kTrjNoSuchFile = 50501,
    kTrjBadMode = 50502,
    kTrjOpenFailed = 50503,
    kTrjHeaderUnreadable = 50504,
    kTrjVersionNotWritable = 50505,
    kTrjHeaderWriteFailed = 50506,
    kTrjFrameWriteFailed = 50507,
    kTrjModeCannotRead = 50508,
    kTrjPositioningFailed = 50509,
    kTrjFrameReadFailed = 50510,
    kTrjCapacity = 50511,
    kTrjAbsent = 50512,
    kTrjNoTripleMemory = 50513,
    kTrjItemOutOfRange = 50514,
    kTrjCannotSet = 50515,
    kTrjValueOutOfRange = 50516,
    kTrjNoFrame = 50517,
    kTrjLineMissing = 50518,
    kTrjEndOfFile = 50519,
    kTrjReadOnly = 50520,
};

enum TrjOpenMode : std::int32_t {
    kTrjRead = 100,
    kTrjCreate = 200,
    kTrjAppend = 300,
    kTrjUpdate = 400,
};

// Every value in a trajectory file is addressed by one of these numbers: 1000-1103 real frame
// items (read as float64 whatever their width in the file), 2001-2021 integers, 3001-3009
// switches, 4001-4006 texts. Only the items that the library or its callers name have names.
enum TrjItemId : std::int32_t {
    kTrjFirstRealItem = 1000,
    kTrjTemperature = 1001,
    kTrjEnergy = 1032,
    kTrjFirstTriple = 1071,
    kTrjSecondTriple = 1072,
    kTrjThirdTriple = 1073,
    kTrjRwp = 1103,
    kTrjLastRealItem = 1103,

    kTrjVersion = 2001,
    kTrjTitleLineCount1 = 2002,
    kTrjTitleLineCount2 = 2003,
    kTrjMoleculeCount = 2004,
    kTrjMoleculeArray1 = 2005,
    kTrjMoleculeArray2 = 2006,
    kTrjAtomCount = 2007,
    kTrjAtomList = 2008,
    kTrjStringLength1 = 2009,
    kTrjStringLength2 = 2010,
    kTrjStepNumber = 2011,
    kTrjLastMainInteger = 2015,
    kTrjRecord6Integer = 2016,
    kTrjControlBlockItem = 2017,
    kTrjHeaderFlag = 2018,
    kTrjCurrentFrame = 2019,
    kTrjMoleculeSum = 2020,
    kTrjFrameCount = 2021,

    kTrjFirstSwitch = 3001,
    kTrjSwitch3002 = 3002,
    kTrjSwitch3003 = 3003,
    kTrjSwitch3004 = 3004,
    kTrjSwitch3005 = 3005,
    kTrjSwitch3006 = 3006,
    kTrjSwitch3007 = 3007,
    kTrjSecondTripleSwitch = 3008,
    kTrjThirdTripleSwitch = 3009,

    kTrjHdrField = 4001,
    kTrjTitle1 = 4002,
    kTrjTitle2 = 4003,
    kTrjMoleculeNames = 4004,
    kTrjString1 = 4005,
    kTrjString2 = 4006,
};

// Opening and closing. Mode 100 reads; 200 creates (version 3000, or the given one), 300 appends
// to and 400 updates a file of version 2010 or 3000.
void TrjOpen(const char* fileName, std::int32_t mode, std::int32_t& identifier,
             std::int32_t& status);
void TrjOpenVersion(const char* fileName, std::int32_t mode, std::int32_t version,
                    std::int32_t& identifier, std::int32_t& status);
void TrjOpenRead(const char* fileName, std::int32_t& identifier, std::int32_t& status);
void TrjOpenWrite(const char* fileName, std::int32_t mode, std::int32_t& identifier,
                  std::int32_t& status);
void TrjOpenWriteVersion(const char* fileName, std::int32_t mode, std::int32_t version,
                         std::int32_t& identifier, std::int32_t& status);
void TrjClose(std::int32_t identifier, std::int32_t& status);
void TrjFlush(std::int32_t identifier, std::int32_t& status);

// Moving between frames (numbered from 1).
void TrjGoToFrame(std::int32_t identifier, std::int32_t frame, std::int32_t& status);
void TrjSeekFrameById(std::int32_t identifier, std::int32_t frame, std::int32_t& status);
void TrjTell(std::int32_t identifier, std::int64_t& position, std::int32_t& status);

// Getters: count tells how many values the item has (also when the capacity is refused).
void TrjGetFrameValue(std::int32_t identifier, std::int32_t item, double* values,
                      std::int32_t capacity, std::int32_t& count, std::int32_t& status);
void TrjGetFrameValueFloat(std::int32_t identifier, std::int32_t item, float* values,
                           std::int32_t capacity, std::int32_t& count, std::int32_t& status);
void TrjGetHeaderInt(std::int32_t identifier, std::int32_t item, std::int32_t* values,
                     std::int32_t capacity, std::int32_t& count, std::int32_t& status);
void TrjGetFlag(std::int32_t identifier, std::int32_t item, std::int32_t* values,
                std::int32_t capacity, std::int32_t& count, std::int32_t& status);
// Each of the lines buffers holds width + 1 bytes; lines end with a terminator.
void TrjGetString(std::int32_t identifier, std::int32_t item, char* const* lines,
                  std::int32_t lineCount, std::int32_t width, std::int32_t& count,
                  std::int32_t& status);

// Writing: set the items of the next frame (and, before the first frame, of the header), then
// write it.
void TrjWriteNextFrame(std::int32_t identifier, std::int32_t& status);
void TrjSetFrameValue(std::int32_t identifier, std::int32_t item, const double* values,
                      std::int32_t count, std::int32_t& status);
void TrjSetFrameValueFloat(std::int32_t identifier, std::int32_t item, const float* values,
                           std::int32_t count, std::int32_t& status);
void TrjSetHeaderInt(std::int32_t identifier, std::int32_t item, const std::int32_t* values,
                     std::int32_t count, std::int32_t& status);
void TrjSetFlag(std::int32_t identifier, std::int32_t item, const std::int32_t* values,
                std::int32_t count, std::int32_t& status);
void TrjSetString(std::int32_t identifier, std::int32_t item, const char* const* lines,
                  std::int32_t lineCount, std::int32_t& status);

// The same operations for callers that pass every argument by address and text as fixed-length
// fields padded with blanks; a field's length follows all other arguments.
void TrjOpenByRef(const char* nameField, const std::int32_t* mode, std::int32_t* identifier,
                  std::int32_t* status, std::size_t nameLength);
void TrjOpenVersionByRef(const char* nameField, const std::int32_t* mode,
                         const std::int32_t* version, std::int32_t* identifier,
                         std::int32_t* status, std::size_t nameLength);
void TrjCloseByRef(const std::int32_t* identifier, std::int32_t* status);
void TrjFlushByRef(const std::int32_t* identifier, std::int32_t* status);
void TrjGoToFrameByRef(const std::int32_t* identifier, const std::int32_t* frame,
                       std::int32_t* status);
void TrjSeekFrameByRef(const std::int32_t* identifier, const std::int32_t* frame,
                       std::int32_t* status);
void TrjWriteNextFrameByRef(const std::int32_t* identifier, std::int32_t* status);
void TrjTellByRef(const std::int32_t* identifier, std::int64_t* position, std::int32_t* status);
void TrjGetFrameValueByRef(const std::int32_t* identifier, const std::int32_t* item, double* values,
                           const std::int32_t* capacity, std::int32_t* count, std::int32_t* status);
void TrjGetFrameValueFloatByRef(const std::int32_t* identifier, const std::int32_t* item,
                                float* values, const std::int32_t* capacity, std::int32_t* count,
                                std::int32_t* status);
void TrjGetHeaderIntByRef(const std::int32_t* identifier, const std::int32_t* item,
                          std::int32_t* values, const std::int32_t* capacity, std::int32_t* count,
                          std::int32_t* status);
void TrjGetFlagByRef(const std::int32_t* identifier, const std::int32_t* item, std::int32_t* values,
                     const std::int32_t* capacity, std::int32_t* count, std::int32_t* status);
void TrjGetStringByRef(const std::int32_t* identifier, const std::int32_t* item, char* fields,
                       const std::int32_t* lineCount, const std::int32_t* width,
                       std::int32_t* count, std::int32_t* status, std::size_t fieldLength);
void TrjSetFrameValueByRef(const std::int32_t* identifier, const std::int32_t* item,
                           const double* values, const std::int32_t* count, std::int32_t* status);
void TrjSetFrameValueFloatByRef(const std::int32_t* identifier, const std::int32_t* item,
                                const float* values, const std::int32_t* count,
                                std::int32_t* status);
void TrjSetHeaderIntByRef(const std::int32_t* identifier, const std::int32_t* item,
                          const std::int32_t* values, const std::int32_t* count,
                          std::int32_t* status);
void TrjSetFlagByRef(const std::int32_t* identifier, const std::int32_t* item,
                     const std::int32_t* values, const std::int32_t* count, std::int32_t* status);
void TrjSetStringByRef(const std::int32_t* identifier, const std::int32_t* item, const char* fields,
                       const std::int32_t* lineCount, std::int32_t* status,
                       std::size_t fieldLength);
