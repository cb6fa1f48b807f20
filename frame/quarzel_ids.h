// Identifiers of the module: its type library, its components and its dispatch interfaces.
#pragma once

#include "wemu/wemu_guid.h"

// Fixes the identities under which the module's type library, components and interfaces are known
// outside it. They are a binary contract: a changed value cuts off clients and registrations that
// hold the old one. Being inline, each constant is a single object across all including sources,
// so tables such as the interface maps can store its address. Many ids share everything but the
// last two digits of the first group, running here from C8 to DB, so a copying slip is easy to
// miss.
inline constexpr GUID LIBID_KTXQuarzel = MakeGuid("{D84EA0D1-7DF8-29BA-A7FA-A0E8C51091F8}");

inline constexpr CLSID CLSID_PowderDiffraction = MakeGuid("{D84EA0D2-7DF8-29BA-A7FA-A0E8C51091F8}");
inline constexpr CLSID CLSID_PowderRefinement = MakeGuid("{D84EA0D3-7DF8-29BA-A7FA-A0E8C51091F8}");
// Lies outside the shared run, so it cannot be worked out by counting on from its neighbours.
inline constexpr CLSID CLSID_QuarzelStateHolder =
    MakeGuid("{283BA3A3-8718-43DA-A433-177D147E8DDE}");
inline constexpr CLSID CLSID_PowderIndexing = MakeGuid("{D84EA0D5-7DF8-29BA-A7FA-A0E8C51091F8}");
// The three Quellan classes have separate ids, and this one does not belong to the shared run.
inline constexpr CLSID CLSID_QuellanExe = MakeGuid("{3CD15630-A2C2-11D5-AB29-00D0B76B469C}");
inline constexpr CLSID CLSID_QuellanJob = MakeGuid("{D84EA0D7-7DF8-29BA-A7FA-A0E8C51091F8}");
// The in-process structure solution: a class id, but no row in the component table.
inline constexpr CLSID CLSID_Quellan = MakeGuid("{D84EA0D6-7DF8-29BA-A7FA-A0E8C51091F8}");
inline constexpr CLSID CLSID_QuarzelTreor90Import =
    MakeGuid("{D84EA0D9-7DF8-29BA-A7FA-A0E8C51091F8}");
inline constexpr CLSID CLSID_QuarzelDicvol91Import =
    MakeGuid("{D84EA0DA-7DF8-29BA-A7FA-A0E8C51091F8}");
inline constexpr CLSID CLSID_QuarzelIto15Import =
    MakeGuid("{5A4A75A0-D1D1-11D4-94F4-00D0B70B0EFE}");
inline constexpr CLSID CLSID_QuarzelVormixImport =
    MakeGuid("{C7020124-5570-41A5-BB27-37BAE016E965}");
// FinalActivation passes this id, together with the template's interface id, to CaughtToResult.
inline constexpr CLSID CLSID_DiffractionJobTemplate =
    MakeGuid("{D84EA0DB-7DF8-29BA-A7FA-A0E8C51091F8}");
inline constexpr CLSID CLSID_TRJAnalysis = MakeGuid("{D84EA0D8-7DF8-29BA-A7FA-A0E8C51091F8}");
// RegisterQuarzelEventHandler names the handler by ProgID text and not by this id, so both must
// keep leading to the same component.
inline constexpr CLSID CLSID_QuarzelEventHandler =
    MakeGuid("{D53AA370-E4EB-11D5-9BA6-00C04F266E9F}");
// One digit separates this class from its interface: A6556A62 here, A6556A61 for
// IID_IKTPowderDiffractionServer.
inline constexpr CLSID CLSID_PowderDiffractionServer =
    MakeGuid("{A6556A62-ABC2-11D7-AB81-00D0B76B469C}");
inline constexpr CLSID CLSID_PowderRefinementJobLauncher =
    MakeGuid("{96ECC3FA-BA33-4ADC-BE19-32D78B21FB89}");
inline constexpr CLSID CLSID_PowderRefinementJobHandler =
    MakeGuid("{D571460A-B0C5-4003-90A6-7C2F0C28922E}");

// From here on the ids name interfaces. The kIid members in the interface declarations take their
// values from these constants.
inline constexpr IID IID_IHFTRJAnalysis = MakeGuid("{D84EA0CF-7DF8-29BA-A7FA-A0E8C51091F8}");
inline constexpr IID IID_IKTDiffractionJobTemplate =
    MakeGuid("{D84EA0D0-7DF8-29BA-A7FA-A0E8C51091F8}");
inline constexpr IID IID_IKTPowderDiffraction = MakeGuid("{D84EA0CA-7DF8-29BA-A7FA-A0E8C51091F8}");
inline constexpr IID IID_IKTPowderDiffractionServer =
    MakeGuid("{A6556A61-ABC2-11D7-AB81-00D0B76B469C}");
inline constexpr IID IID_IKTPowderIndexing = MakeGuid("{D84EA0CD-7DF8-29BA-A7FA-A0E8C51091F8}");
// Not part of the shared run either, although CLSID_PowderRefinement is.
inline constexpr IID IID_IKTPowderRefinement = MakeGuid("{0D772C9C-EC44-475D-8B44-131D2A515085}");
inline constexpr IID IID_IKTPowderRefinementJobLauncher =
    MakeGuid("{D0FD45E4-060D-4855-B84D-DDE98FE29365}");
inline constexpr IID IID_IKTQuellan = MakeGuid("{D84EA0CE-7DF8-29BA-A7FA-A0E8C51091F8}");
inline constexpr IID IID_IKTQuarzelStateHolder = MakeGuid("{D84EA0CC-7DF8-29BA-A7FA-A0E8C51091F8}");
// The two bases of the indexing interface, not answered on their own; chosen here.
inline constexpr IID IID_IKTDiffractionJobContributor =
    MakeGuid("{D84EA0C8-7DF8-29BA-A7FA-A0E8C51091F8}");
// Has no matching kIid, and the same holds for the contributor id above.
inline constexpr IID IID_IKTDiffractionJobDefinition =
    MakeGuid("{D84EA0C9-7DF8-29BA-A7FA-A0E8C51091F8}");
