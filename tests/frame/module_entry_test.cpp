// The loaded library as the host meets it: its exported names, the sixteen rows created through
// their class objects, and the XPCOM route with its type-library registrations.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/quarzel_ids.h"
#include "host/host_log.h"
#include "interfaces/hf_jobs.h"
#include "interfaces/hf_managers.h"
#include "qor/qor_types.h"
#include "qor/qor_unknown.h"
#include "support/loaded_module.h"
#include "xpcom/xpcom.h"

namespace {

// The names of the defined global and weak symbols in the dynamic symbol table of an ELF64 file.
std::vector<std::string> DefinedDynamicSymbols(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot open " + path);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    // The test subtracts instead of adding, so a huge offset from the file cannot wrap around. In
    // a file of 100 bytes, reading 8 at offset 96 compares 8 with the 4 that remain and throws.
    // The copy by memcpy allows offsets that are not aligned for the type.
    auto read = [&](std::uint64_t offset, auto* value) {
        if (offset > bytes.size() || sizeof *value > bytes.size() - offset)
            throw std::runtime_error("truncated ELF file");
        std::memcpy(value, bytes.data() + offset, sizeof *value);
    };
    Elf64_Ehdr header;
    read(0, &header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        throw std::runtime_error("not an ELF64 file");
    // Steps by the entry size stated in the header and not by the size of the local struct. With a
    // table at 1000 and entries of 64 bytes, section 3 starts at 1192.
    auto section = [&](std::uint64_t index) {
        Elf64_Shdr found;
        read(header.e_shoff + index * header.e_shentsize, &found);
        return found;
    };
    std::vector<std::string> names;
    for (std::uint64_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr symbols = section(i);
        // Only the dynamic table counts, because it holds what a loader can resolve. The ordinary
        // symbol table may also list internal names and would make the export check fail.
        if (symbols.sh_type != SHT_DYNSYM) continue;
        // For a symbol table, sh_link is the index of the section that holds its names.
        const Elf64_Shdr strings = section(symbols.sh_link);
        // The end of each entry is tested, so an incomplete entry at the end is ignored: with
        // entries of 24 bytes and a size of 60, those at 0 and 24 are read.
        for (std::uint64_t at = 0; at + sizeof(Elf64_Sym) <= symbols.sh_size;
             at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            read(symbols.sh_offset + at, &symbol);
            const int binding = ELF64_ST_BIND(symbol.st_info);
            // Undefined symbols are what the library imports, and local ones cannot be bound from
            // outside. The reserved first entry is undefined too and drops out here.
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK))
                continue;
            std::string name;
            // The name has no stored length, so it is read up to its terminator. Both limits are
            // needed: the end of the file keeps the access inside the buffer, and the end of the
            // string table keeps a name from running on into other data.
            for (std::uint64_t c = strings.sh_offset + symbol.st_name;; ++c) {
                if (c >= bytes.size() || c >= strings.sh_offset + strings.sh_size)
                    throw std::runtime_error("symbol name runs past its string table");
                if (bytes[c] == '\0') break;
                name.push_back(bytes[c]);
            }
            names.push_back(name);
        }
    }
    // The order inside a symbol table is not fixed, so sorting is what allows a plain comparison
    // with a sorted list.
    std::sort(names.begin(), names.end());
    return names;
}

// Throws on malformed text, so a mistyped identifier in a table stops the test instead of being
// compared as an empty GUID.
GUID Guid(const char* text) {
    GUID guid{};
    if (!GuidFromString(text, &guid))
        throw std::invalid_argument(std::string("bad GUID text ") + text);
    return guid;
}

// One identifier of a component's interface map; the faces marked main must be one pointer.
struct Listed {
    // Points at the identifier and does not copy it, so it must refer to a constant that lives as
    // long as the table.
    const IID* iid;
    bool mainFace;
};

// The progId is written without a version; the tests append ".1" where the versioned form is
// expected. The order of the rows matters too, since the registrations are compared with them by
// position.
struct Row {
    const char* clsid;
    const char* description;
    const char* progId;
    std::vector<Listed> map;
};

// The map of a component that also listens to its state. Pass only an identifier with static
// lifetime, because its address is kept in the result. The component's own interface comes first,
// and the constructor test asks for that first entry.
std::vector<Listed> StateFollowing(const IID& own) {
    return {{&own, true},
            {&IID_ISupportErrorInfo, false},
            {&IID_IHFStateChangeEvents, false},
            {&IID_IHFLogic, true},
            {&IID_IDispatch, true},
            {&IID_IHFContainerRootConsumer, false}};
}
// The same map without IHFStateChangeEvents. Leaving it out is a check in itself: the table test
// demands that such a row refuses the interface.
std::vector<Listed> PlainDispatch(const IID& own) {
    return {{&own, true},
            {&IID_ISupportErrorInfo, false},
            {&IID_IHFLogic, true},
            {&IID_IDispatch, true},
            {&IID_IHFContainerRootConsumer, false}};
}
// Must stand above the row table, which copies it while the globals of this file are initialised
// in order of definition. No face is marked main, so the pointers of these interfaces are not
// compared with each other.
const std::vector<Listed> kImporterMap = {{&IID_IHFImporter, false},
                                          {&IID_ISupportErrorInfo, false}};

// The component table as the host relies on it, row by row, with each class's interface map.
const std::vector<Row> kRows = {
    {"{D84EA0D2-7DF8-29BA-A7FA-A0E8C51091F8}", "Corvane: Powder Diffraction component",
     "KTXQuarzel.PowderDiffraction", StateFollowing(IID_IKTPowderDiffraction)},
    {"{D84EA0D3-7DF8-29BA-A7FA-A0E8C51091F8}", "Corvane: Powder Refinement Client component",
     "KTXQuarzel.PowderRefinement", StateFollowing(IID_IKTPowderRefinement)},
    {"{283BA3A3-8718-43DA-A433-177D147E8DDE}", "Corvane: Quarzel State Holder component",
     "KTXQuarzel.QuarzelStateHolder", StateFollowing(IID_IKTQuarzelStateHolder)},
    {"{D84EA0D5-7DF8-29BA-A7FA-A0E8C51091F8}", "Corvane: Powder Indexing component",
     "KTXQuarzel.PowderIndexing", StateFollowing(IID_IKTPowderIndexing)},
    {"{3CD15630-A2C2-11D5-AB29-00D0B76B469C}", "Corvane: Quellan component", "KTXQuarzel.Quellan",
     StateFollowing(IID_IKTQuellan)},
    {"{D84EA0D7-7DF8-29BA-A7FA-A0E8C51091F8}",
     "Corvane: Quellan Job component",
     "KTXQuarzel.QuellanJob",
     {{&IID_ISupportErrorInfo, false},
      {&IID_IHFManagedJobEvents, true},
      {&IID_IHFLogic, false},
      {&IID_IHFContainerRootConsumer, false},
      {&IID_IHFDocumentManagerEventsEx, false},
      {&IID_IHFDocumentManagerEventsEx2, false}}},
    {"{D84EA0D9-7DF8-29BA-A7FA-A0E8C51091F8}",
     "Corvane: Powder Indexing Treor90 results import component", "KTXQuarzel.QuarzelTreor90Import",
     kImporterMap},
    {"{D84EA0DA-7DF8-29BA-A7FA-A0E8C51091F8}",
     "Corvane: Powder Indexing Dicvol91 results import component",
     "KTXQuarzel.QuarzelDicvol91Import", kImporterMap},
    {"{5A4A75A0-D1D1-11D4-94F4-00D0B70B0EFE}",
     "Corvane: Powder Indexing Ito15 results import component", "KTXQuarzel.QuarzelIto15Import",
     kImporterMap},
    {"{C7020124-5570-41A5-BB27-37BAE016E965}",
     "Corvane: Powder Indexing Vormix results import component", "KTXQuarzel.QuarzelVormixImport",
     kImporterMap},
    {"{D84EA0DB-7DF8-29BA-A7FA-A0E8C51091F8}",
     "Corvane: DiffractionJobTemplate Object",
     "KTXQuarzel.DiffractionJobTemplate",
     {{&IID_ISupportErrorInfo, false},
      {&IID_IDispatch, true},
      {&IID_IHFLogic, true},
      {&IID_IKTDiffractionJobTemplate, true},
      {&IID_IHFContainerRootConsumer, false}}},
    {"{D84EA0D8-7DF8-29BA-A7FA-A0E8C51091F8}", "Corvane: TRJAnalysis Object",
     "KTXQuarzel.TRJAnalysis", PlainDispatch(IID_IHFTRJAnalysis)},
    {"{D53AA370-E4EB-11D5-9BA6-00C04F266E9F}",
     "Corvane: Quarzel doc handler component",
     "KTXQuarzel.QuarzelEventHandler",
     {{&IID_IHFDocEventHandler, false},
      {&IID_ISupportErrorInfo, false},
      {&IID_IHFContainerRootConsumer, false}}},
    {"{A6556A62-ABC2-11D7-AB81-00D0B76B469C}", "Corvane: Quarzel Powder Diffraction Server",
     "KTXQuarzel.PowderDiffractionServer", PlainDispatch(IID_IKTPowderDiffractionServer)},
    {"{96ECC3FA-BA33-4ADC-BE19-32D78B21FB89}", "Corvane: Quarzel Powder Refinement Job Launcher",
     "KTXQuarzel.PowderRefinementJobLauncher", PlainDispatch(IID_IKTPowderRefinementJobLauncher)},
    {"{D571460A-B0C5-4003-90A6-7C2F0C28922E}",
     "Corvane: Quarzel Powder Refinement Job Handler",
     "KTXQuarzel.PowderRefinementJobHandler",
     {{&IID_ISupportErrorInfo, false},
      {&IID_IHFManagedJobEvents, true},
      {&IID_IHFLogic, false},
      {&IID_IHFContainerRootConsumer, false}}},
};

// Every identifier some map lists, plus IUnknown: a row must refuse all that its own map lacks.
std::vector<IID> EveryIdentifier() {
    // IUnknown is added by hand because no map lists it. Each object answers it, yet must not
    // claim error information for it, and the table test checks both.
    std::vector<IID> all = {IID_IUnknown};
    for (const Row& row : kRows)
        for (const Listed& listed : row.map)
            if (std::find(all.begin(), all.end(), *listed.iid) == all.end())
                all.push_back(*listed.iid);
    return all;
}

// Compares the identifiers by value, so two constants at different addresses still match.
bool Lists(const Row& row, const IID& iid) {
    return std::any_of(row.map.begin(), row.map.end(),
                       [&](const Listed& listed) { return *listed.iid == iid; });
}

TEST(ModuleExports, TheLibraryExportsExactlyTheSevenEntryPoints) {
    // Keep this list in byte order, since the names found in the library are sorted before the
    // comparison. An extra export fails the test just as a missing one does.
    const std::vector<std::string> expected = {
        "DllCanUnloadNow",     "DllGetClassObject", "DllMain",    "DllRegisterServer",
        "DllUnregisterServer", "ID2MessageString",  "NSGetModule"};
    EXPECT_EQ(DefinedDynamicSymbols(QUARZEL_MODULE_PATH), expected);
}

// Three create functions keep the system's spelling "Coulld". Their message is raised only when
// construction yields no object, which a throwing allocation never does, so the library's own
// bytes are what pins it: a well-meant correction of the text fails here.
TEST(ModuleLibrary, CreateMessagesKeepTheSystemsSpelling) {
    std::ifstream file(QUARZEL_MODULE_PATH, std::ios::binary);
    ASSERT_TRUE(file);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    // The terminator is part of the search, so the message must end exactly here; a longer text
    // that merely begins the same way does not match.
    for (const char* message : {"Coulld not create an instance of PowderIndexing",
                                "Coulld not create an instance of QuellanExe",
                                "Coulld not create an instance of QuellanJob"})
        EXPECT_NE(bytes.find(std::string(message) + '\0'), std::string::npos) << message;
}

TEST(ModuleExports, MessageLookupAnswersNullForEveryNumber) {
    LoadedModule& module = LoadedModule::Registered();
    EXPECT_EQ(module.id2MessageString(0), nullptr);
    EXPECT_EQ(module.id2MessageString(-1), nullptr);
}

TEST(ComponentTable, EveryRowIsCreatedThroughItsClassObjectAnswersItsMapAndReleasesToZero) {
    LoadedModule& module = LoadedModule::Registered();
    const std::vector<IID> everyIdentifier = EveryIdentifier();
    // The exact counts below assume that nothing is alive at the start, so a component still held
    // by an earlier test shows up here and not as a puzzling failure in some row.
    ASSERT_EQ(CQorUnknown::LiveObjectCount(), 0);
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.progId);
        const CLSID clsid = Guid(row.clsid);
        // The plain and the versioned name must both lead to the same class.
        for (const std::string& progId :
             {std::string(row.progId), std::string(row.progId) + ".1"}) {
            CLSID registered = GUID_NULL;
            EXPECT_EQ(WemuExports::CLSIDFromProgIDUtf8(progId, &registered), S_OK) << progId;
            EXPECT_EQ(registered, clsid) << progId;
        }

        QorComPtr<IClassFactory> factory;
        ASSERT_EQ(module.dllGetClassObject(clsid, IID_IClassFactory, factory.OutVoid()), S_OK);
        QorComPtr<IUnknown> object;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, object.OutVoid()), S_OK);
        ASSERT_TRUE(object);
        // One and not two: the class object held by the factory pointer is not part of this count.
        EXPECT_EQ(CQorUnknown::LiveObjectCount(), 1);
        EXPECT_EQ(module.dllCanUnloadNow(), S_FALSE);

        // Takes the first face marked main as the reference for the others. It holds no reference
        // of its own and is only compared as an address, while the object pointer keeps the
        // component alive.
        IUnknown* mainFace = nullptr;
        for (const Listed& listed : row.map) {
            SCOPED_TRACE(GuidToString(*listed.iid));
            QorComPtr<IUnknown> face;
            ASSERT_EQ(object->QueryInterface(*listed.iid, face.OutVoid()), S_OK);
            ASSERT_TRUE(face);
            QorComPtr<IUnknown> identity;
            EXPECT_EQ(face->QueryInterface(IID_IUnknown, identity.OutVoid()), S_OK);
            // The COM identity rule: asked for IUnknown, each face must give the same pointer, or
            // clients could not tell that two interfaces belong to one object.
            EXPECT_EQ(identity.Get(), object.Get());
            if (listed.mainFace) {
                if (!mainFace) mainFace = face.Get();
                EXPECT_EQ(face.Get(), mainFace);
            }
        }

        // Held outside the loop above, so it is one more reference to the component and has to be
        // released before the count can return to zero.
        QorComPtr<ISupportErrorInfo> errorInfo(object.Get(), IID_ISupportErrorInfo, false);
        ASSERT_TRUE(errorInfo);
        for (const IID& iid : everyIdentifier) {
            SCOPED_TRACE(GuidToString(iid));
            const bool listed = Lists(row, iid);
            // The error information must follow the map exactly: S_OK for each listed interface
            // and S_FALSE for the rest, IUnknown included.
            EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(iid), listed ? S_OK : S_FALSE);
            // IUnknown is unlisted but still answered, so it cannot take part in the refusal
            // check.
            if (listed || iid == IID_IUnknown) continue;
            // Starts as a non-null address, so finding null afterwards proves that the refusing
            // QueryInterface cleared the out pointer.
            void* refused = &errorInfo;
            EXPECT_EQ(object->QueryInterface(iid, &refused), E_NOINTERFACE);
            EXPECT_EQ(refused, nullptr);
        }

        errorInfo.Release();
        // The last reference: the faces and identities were released when their loop steps ended.
        // The factory is still held, yet the count must now be zero.
        object.Release();
        EXPECT_EQ(CQorUnknown::LiveObjectCount(), 0);
    }
    // Asked after the loop, when the last factory has been released as well, so neither an object
    // nor a class object holds the module.
    EXPECT_EQ(module.dllCanUnloadNow(), S_OK);
}

class XpcomRoute : public ::testing::Test {
protected:
    void SetUp() override {
        m_module = &LoadedModule::Registered();
        Host::ResetObservations();
        // The tests compare the entire log with the expected list, so entries from earlier
        // registrations would make them fail.
        WemuExports::ClearTypeLibInterfaceLog();
    }
    void TearDown() override { Host::ResetObservations(); }

    // A fresh recording manager and the module registered into it.
    QorComPtr<nsIComponentManager> Register(nsresult expected = NS_OK) {
        // Adopt takes over the reference the new manager arrives with and adds none, so the
        // manager goes away with the returned pointer.
        auto manager = QorComPtr<nsIComponentManager>::Adopt(NewRecordingComponentManager());
        nsIModule* made = nullptr;
        // Reports a mismatch without stopping, and the manager is returned in either case, so a
        // failing call can still be checked for having registered nothing.
        EXPECT_EQ(m_module->nsGetModule(manager.Get(), nullptr, &made), expected);
        // Keeps the modules alive until the test ends. Two live objects cannot share an address,
        // which makes the comparison of two modules meaningful.
        if (made) m_modules.push_back(QorComPtr<nsIModule>::Adopt(made));
        return manager;
    }

    LoadedModule* m_module = nullptr;
    std::vector<QorComPtr<nsIModule>> m_modules;
};

// Each entry is the library name followed by an interface identifier, in registration order. The
// list is compared as a whole, so a missing, added or moved entry fails.
const std::vector<std::string> kTypeLibInterfaces = {
    "KTXQuarzel {887E4C85-D840-4056-A01D-1E616FE0D673}",
    "KTXQuarzel {B40912A0-0C0D-11D5-89E7-00010255134A}",
    "KTXQuarzel {D4620F89-E556-93B1-20F6-5CE115B0DC0A}",
    "KTXQuarzel {2A3D85EF-0C31-F2FC-F0F7-49EEBF134F8D}",
    "KTXQuarzel {966BB1A8-00C6-4976-E3CE-C3BC7D2E4486}",
    "KTXQuarzel {D84EA0CF-7DF8-29BA-A7FA-A0E8C51091F8}",
    "KTXQuarzel {D84EA0D0-7DF8-29BA-A7FA-A0E8C51091F8}",
    "KTXQuarzel {D84EA0CA-7DF8-29BA-A7FA-A0E8C51091F8}",
    "KTXQuarzel {A6556A61-ABC2-11D7-AB81-00D0B76B469C}",
    "KTXQuarzel {D84EA0CD-7DF8-29BA-A7FA-A0E8C51091F8}",
    "KTXQuarzel {0D772C9C-EC44-475D-8B44-131D2A515085}",
    "KTXQuarzel {D0FD45E4-060D-4855-B84D-DDE98FE29365}",
    "KTXQuarzel {D84EA0CE-7DF8-29BA-A7FA-A0E8C51091F8}",
    "KTXQuarzel {D84EA0CC-7DF8-29BA-A7FA-A0E8C51091F8}",
};

void ExpectTheSixteenRows(const std::vector<XpcomRegistration>& registrations) {
    // Guards the indexing below against a shorter list. A failed assertion leaves only this
    // helper, and the calling test goes on.
    ASSERT_EQ(registrations.size(), kRows.size());
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        SCOPED_TRACE(kRows[i].progId);
        // Matched by position, so the module must register its rows in the order of the table, not
        // merely the same set.
        EXPECT_EQ(registrations[i].cid, Guid(kRows[i].clsid));
        EXPECT_EQ(registrations[i].contractId, std::string(kRows[i].progId) + ".1");
        EXPECT_EQ(registrations[i].description, kRows[i].description);
        EXPECT_EQ(registrations[i].moduleName, "KTXQuarzel");
        EXPECT_NE(registrations[i].constructor, nullptr);
    }
}

TEST_F(XpcomRoute, RegistersTheSixteenRowsAndTheFourteenInterfacesInOrder) {
    QorComPtr<nsIComponentManager> manager = Register();
    ExpectTheSixteenRows(manager->Registrations());
    EXPECT_EQ(WemuExports::TypeLibInterfaceLog(), kTypeLibInterfaces);
    // A single entry, so one call to the module entry point registers the module once and does not
    // leave that to the caller.
    EXPECT_EQ(Host::CallLog::EntriesOf("nsIModule::RegisterSelf"),
              std::vector<std::string>{"nsIModule::RegisterSelf KTXQuarzel"});
}

TEST_F(XpcomRoute, EveryCallMakesAndRegistersANewModuleFromTheSameRecords) {
    QorComPtr<nsIComponentManager> first = Register();
    QorComPtr<nsIComponentManager> second = Register();
    ASSERT_EQ(m_modules.size(), 2u);
    // Both modules are still held by the fixture, so differing pointers mean that a second module
    // was made and not the first one handed out again.
    EXPECT_NE(m_modules[0].Get(), m_modules[1].Get());
    ExpectTheSixteenRows(second->Registrations());
    for (std::size_t i = 0; i < kRows.size(); ++i)
        EXPECT_EQ(first->Registrations()[i].constructor, second->Registrations()[i].constructor);

    // The first module still reads valid records after the second call refilled them.
    auto again = QorComPtr<nsIComponentManager>::Adopt(NewRecordingComponentManager());
    // Registers the first module directly, without going through the entry point, so only what
    // that module still refers to is read.
    EXPECT_EQ(m_modules[0]->RegisterSelf(again.Get(), nullptr, nullptr, nullptr), NS_OK);
    ExpectTheSixteenRows(again->Registrations());

    // The log holds the 14 interfaces twice, 28 entries from the two entry point calls. The direct
    // registration above adds none, so the interfaces are registered by the entry point and not by
    // the module.
    std::vector<std::string> twice = kTypeLibInterfaces;
    twice.insert(twice.end(), kTypeLibInterfaces.begin(), kTypeLibInterfaces.end());
    EXPECT_EQ(WemuExports::TypeLibInterfaceLog(), twice);
}

TEST_F(XpcomRoute, EachConstructorCreatesOneComponentOfItsRowAndRefusesAnOuterObject) {
    QorComPtr<nsIComponentManager> manager = Register();
    // Protects the loop, which reads the registrations by row number.
    ASSERT_EQ(manager->Registrations().size(), kRows.size());
    // Aggregation is refused whatever the outer object is, so any non-null one will do.
    auto outer = QorComPtr<nsIComponentManager>::Adopt(NewRecordingComponentManager());
    // A baseline in place of a fixed zero: the test measures only what the constructors add and
    // take away.
    const long before = CQorUnknown::LiveObjectCount();
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        SCOPED_TRACE(kRows[i].progId);
        const NSConstructorProcPtr constructor = manager->Registrations()[i].constructor;
        QorComPtr<IUnknown> made;
        // Asks for the first interface of the row's own map, so a constructor paired with the
        // wrong component is likely to fail here for rows that begin with an interface of their
        // own.
        ASSERT_EQ(constructor(nullptr, *kRows[i].map.front().iid, made.OutVoid()), NS_OK);
        ASSERT_TRUE(made);
        EXPECT_EQ(CQorUnknown::LiveObjectCount(), before + 1);
        made.Release();
        EXPECT_EQ(CQorUnknown::LiveObjectCount(), before);

        // Drops any earlier description, so the aggregation text checked below must come from this
        // refusal in this row.
        TakeErrorDescription();
        void* refused = &outer;
        EXPECT_EQ(constructor(outer.Get(), IID_IUnknown, &refused), 0x80040110u);
        EXPECT_EQ(refused, nullptr);
        // A refused outer object must leave no component behind, whether it is turned away before
        // or after construction.
        EXPECT_EQ(CQorUnknown::LiveObjectCount(), before);
        EXPECT_EQ(TakeErrorDescription(),
                  "Class does not support aggregation (or class object is remote).");
    }
}

TEST_F(XpcomRoute, AConstructorAskedForAnUnlistedInterfaceDestroysWhatItMade) {
    QorComPtr<nsIComponentManager> manager = Register();
    const long before = CQorUnknown::LiveObjectCount();
    void* refused = nullptr;
    // The map of QuellanJob has no IDispatch, so the request reaches a real constructor and fails
    // only on the interface.
    EXPECT_EQ(manager->CreateInstanceByContractID("KTXQuarzel.QuellanJob.1", nullptr, IID_IDispatch,
                                                  &refused),
              static_cast<nsresult>(E_NOINTERFACE));
    EXPECT_EQ(refused, nullptr);
    // The count is back at its baseline, so the component does not outlive the failed request, for
    // which the caller has no pointer to release.
    EXPECT_EQ(CQorUnknown::LiveObjectCount(), before);
}

TEST_F(XpcomRoute, AFailingGenericModuleIsReturnedAndNothingRegisters) {
    // Must be planned before Register, which calls the entry point at once.
    Host::PlanFault("NS_NewGenericModule2", E_FAIL);
    // The planned status has to come back unchanged, unlike the connection failures of the
    // components, which are replaced by a status of their own.
    QorComPtr<nsIComponentManager> manager = Register(static_cast<nsresult>(E_FAIL));
    // The out pointer stayed null, so the fixture had no module to keep.
    EXPECT_TRUE(m_modules.empty());
    EXPECT_TRUE(manager->Registrations().empty());
    EXPECT_TRUE(Host::CallLog::EntriesOf("nsIModule::RegisterSelf").empty());
    // The interfaces were registered before the module was asked for.
    EXPECT_EQ(WemuExports::TypeLibInterfaceLog(), kTypeLibInterfaces);
}

}  // namespace
